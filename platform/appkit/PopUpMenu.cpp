// The open menu of a pop-up button: placed under the pop-up in its window, chosen by a click.
#include "appkit/PopUpMenu.h"

#include <algorithm>

#include "ui/Window.h"

namespace appkit {

PopUpMenuView* PopUpMenuView::open(NSPopUpButton& popup) {
  ui::Window* w = popup.window();
  if (!w) return nullptr;
  ui::View& root = w->contentView();
  auto* menu = dynamic_cast<PopUpMenuView*>(root.find("popUpMenu"));
  if (!menu) menu = static_cast<PopUpMenuView*>(root.addSubview(std::make_unique<PopUpMenuView>()));
  root.moveSubview(menu, root.subviews().size());  // over every other view
  const ui::Rect content = root.frameInWindow(), at = popup.frameInWindow();
  menu->setFrame({0, 0, content.width, content.height});
  menu->m_popup = &popup;
  double height = 2 * kPadding;
  for (int i = menu->firstItem(); i < popup.numberOfItems(); ++i)
    height += popup.popUpMenu().itemAt(i)->isSeparatorItem() ? kSeparatorHeight : kRowHeight;
  double y = at.y + at.height;
  if (y + height > content.height) y = std::max(0.0, at.y - height);
  menu->m_list = {at.x, y, std::max(at.width, 120.0), height};
  menu->setHidden(false);
  return menu;
}

int PopUpMenuView::firstItem() const { return m_popup && m_popup->pullsDown() ? 1 : 0; }

void PopUpMenuView::close() {
  m_popup = nullptr;
  setHidden(true);
}

int PopUpMenuView::itemAt(double x, double y) const {
  if (!m_popup || x < m_list.x || x >= m_list.x + m_list.width) return -1;
  double top = m_list.y + kPadding;
  for (int i = firstItem(); i < m_popup->numberOfItems(); ++i) {
    const bool separator = m_popup->popUpMenu().itemAt(i)->isSeparatorItem();
    const double h = separator ? kSeparatorHeight : kRowHeight;
    if (y >= top && y < top + h) return separator ? -1 : i;
    top += h;
  }
  return -1;
}

bool PopUpMenuView::mouseUp(const ui::InputEvent& e) {
  NSPopUpButton* popup = m_popup;
  const int index = itemAt(e.x, e.y);
  close();
  NSMenuItem* item = popup && index >= 0 ? popup->popUpMenu().itemAt(index) : nullptr;
  // Choosing may replace the pop-up (a new printer's panes): nothing of it is used after this.
  if (item) popup->chooseItem(item->title());
  return true;
}

}  // namespace appkit
