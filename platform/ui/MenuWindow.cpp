// The open menu of a pop-up button: its window, its list view, and the modal session a pick ends.
#include "MenuWindow.h"

#include <algorithm>
#include <memory>

#include "Engine.h"
#include "Input.h"
#include "View.h"
#include "Window.h"

namespace ui {

namespace {

// Shows entries in a borderless window and returns the index of the picked one, or -1. runMenu
// lends the address of its local answer to the list view and blocks in a modal session; pointer
// and key events move the highlight, and a pick or Escape writes the answer and stops that
// session. The row heights that size the window also turn a pointer position into an entry, so
// both sums must stay alike.
constexpr double kMenuBottom = 6;

bool IsSeparator(const MenuEntry& e) { return e.text.empty() || e.text == "-"; }

// The list: value (from 1) the highlighted item, as the renderer's "menu" painter reads it.
class MenuList : public View {
 public:
  MenuList(const std::vector<MenuEntry>& items, int* answer)
      : View("menu"), m_items(items), m_answer(answer) {}

  bool acceptsFirstResponder() const override { return true; }
  // The list takes pointer events itself and finds the row from y; its item views are never hit.
  bool hitsSubviews() const override { return false; }

  bool mouseDown(const InputEvent& e) override {
    highlight(itemAt(e.y));
    return true;
  }
  bool mouseDragged(const InputEvent& e) override {
    highlight(itemAt(e.y));
    return true;
  }
  bool mouseMoved(const InputEvent& e) override {
    highlight(itemAt(e.y));
    return true;
  }
  bool mouseUp(const InputEvent& e) override {
    int item = itemAt(e.y);
    // Releasing over a separator, a disabled item or the margins leaves the menu open.
    if (item >= 0) finish(item);
    return true;
  }
  bool keyDown(Key k, unsigned) override {
    // The value counts from 1, so with nothing highlighted current is -1.
    int current = intValue() - 1;
    switch (k) {
      case Key::Escape:
        finish(-1);
        return true;
      case Key::Return:
      case Key::Enter:
        if (current >= 0) finish(current);
        return true;
      case Key::Down:
      case Key::Up:
        // Skips separators and disabled items and does not wrap: past either end the highlight
        // stays. From -1, Down starts at item 0, while Up starts at -2 and does nothing.
        for (int i = current + (k == Key::Down ? 1 : -1); i >= 0 && i < int(m_items.size());
             i += k == Key::Down ? 1 : -1)
          if (!IsSeparator(m_items[size_t(i)]) && m_items[size_t(i)].enabled) {
            highlight(i);
            break;
          }
        return true;
      default:
        return true;  // the open menu keeps every key
    }
  }

 private:
  // The enabled item under a point of the content, or -1.
  int itemAt(double y) const {
    double top = frame().y + kMenuTop;
    for (size_t i = 0; i < m_items.size(); ++i) {
      double h = IsSeparator(m_items[i]) ? kMenuSeparatorHeight : kMenuItemHeight;
      if (y >= top && y < top + h) return IsSeparator(m_items[i]) || !m_items[i].enabled ? -1 : int(i);
      top += h;
    }
    return -1;
  }
  void highlight(int item) {
    // An item of -1 stores 0, which clears the highlight; moves within one row store nothing.
    if (item + 1 != intValue()) setDoubleValue(item + 1);
  }
  void finish(int item) {
    *m_answer = item;
    // stopModal ends the innermost session, so it is called only when that one belongs to this
    // menu.
    if (ModalSession* s = engine().currentSession(); s && s->window == window()) engine().stopModal();
  }

  std::vector<MenuEntry> m_items;
  int* m_answer;
};

}  // namespace

int runMenu(Window& owner, Rect anchor, const std::vector<MenuEntry>& items, int checked) {
  if (items.empty()) return -1;
  double height = kMenuTop + kMenuBottom;
  for (const MenuEntry& e : items) height += IsSeparator(e) ? kMenuSeparatorHeight : kMenuItemHeight;
  // Stays -1 when the session ends without a pick.
  int answer = -1;
  Window menu;
  menu.setName("menu");
  menu.setTitle(owner.title() + " menu");
  menu.setStyle("borderless");
  menu.setModality("application");
  double width = std::max(anchor.width, kMenuMinWidth);
  // Opens right below the anchor: an owner at (100, 50) with an anchor at (20, 30), 20 high, puts
  // the menu at (120, 100).
  menu.setFrame({owner.frame().x + anchor.x, owner.frame().y + anchor.y + anchor.height, width, height});
  auto list = std::make_unique<MenuList>(items, &answer);
  list->setIdentifier("menu");
  list->setFrame({0, 0, width, height});
  for (size_t i = 0; i < items.size(); ++i) {
    auto item = std::make_unique<View>("menuitem");
    item->setTitle(items[i].text);
    item->setDoubleValue(int(i) == checked ? 1 : 0);
    item->setEnabled(items[i].enabled);
    list->addSubview(std::move(item));
  }
  list->setDoubleValue(checked + 1);
  // Taken before the move below, which leaves list empty.
  View* listView = list.get();
  menu.contentView().addSubview(std::move(list));
  menu.makeKeyAndOrderFront();
  menu.makeFirstResponder(listView);
  engine().runModalForWindow(&menu);
  menu.close();
  return answer;
}

}  // namespace ui
