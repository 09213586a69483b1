// Tab views of the AppKit façade.
#include "appkit/TabView.h"

#include <algorithm>

#include "ui/Window.h"

namespace appkit {

// Shows one pane at a time out of a row of tabs. The items are the tab view's own subviews, and
// the selection lives only in the control's value as index plus 1, so the methods convert between
// the two. Presses and label choices both end in selectTabViewItemAtIndex, which asks the
// delegate, drops focus from a pane about to hide, stores the value and lets tile switch the
// panes.
NSTabView* NSTabViewItem::tabView() const { return dynamic_cast<NSTabView*>(superview()); }

std::vector<NSTabViewItem*> NSTabView::tabViewItems() const {
  std::vector<NSTabViewItem*> out;
  for (const auto& v : subviews())
    if (auto* item = dynamic_cast<NSTabViewItem*>(v.get())) out.push_back(item);
  return out;
}

NSTabViewItem* NSTabView::tabViewItemAtIndex(int i) const {
  std::vector<NSTabViewItem*> items = tabViewItems();
  return i >= 0 && i < static_cast<int>(items.size()) ? items[static_cast<size_t>(i)] : nullptr;
}

int NSTabView::indexOfTabViewItem(const NSTabViewItem* item) const {
  std::vector<NSTabViewItem*> items = tabViewItems();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == item) return static_cast<int>(i);
  return -1;
}

// Repairs the value first: with three items, 0 or 4 becomes 1, so one pane is shown whenever there
// are items. The delegate is not told of this.
void NSTabView::tile() {
  std::vector<NSTabViewItem*> items = tabViewItems();
  if (items.empty()) return;
  if (intValue() < 1 || intValue() > static_cast<int>(items.size())) setIntValue(1);
  for (size_t i = 0; i < items.size(); ++i) items[i]->setHidden(static_cast<int>(i) != intValue() - 1);
  setNeedsDisplay();
}

void NSTabView::selectTabViewItemAtIndex(int i) {
  NSTabViewItem* item = tabViewItemAtIndex(i);
  if (!item || i == intValue() - 1) return;
  if (m_delegate && !m_delegate->tabViewShouldSelectTabViewItem(*this, *item)) return;
  // Focus in the pane that goes out of sight leaves it.
  if (ui::Window* w = window(); w && w->firstResponder()) {
    // Only items directly under this tab view count, so an item of a tab view nested inside the
    // chosen pane does not cost that pane its focus.
    for (ui::View* v = w->firstResponder(); v; v = v->superview())
      if (v != item && dynamic_cast<NSTabViewItem*>(v) && v->superview() == this) {
        w->makeFirstResponder(nullptr);
        break;
      }
  }
  setIntValue(i + 1);
  tile();
  if (m_delegate) m_delegate->tabViewDidSelectTabViewItem(*this, *item);
}

bool NSTabView::mouseDown(const ui::InputEvent& e) {
  ui::Rect f = frameInWindow();
  int n = numberOfTabViewItems();
  if (n == 0 || f.width <= 0 || e.y >= f.y + kTabStripHeight || !isReachable()) return true;
  // Tabs share the width equally: with three tabs across 300 points, a press 150 points in gives
  // 150 * 3 / 300 = 1. A press on the right edge gives n, hence the clamp.
  int i = static_cast<int>((e.x - f.x) * n / f.width);
  selectTabViewItemAtIndex(std::clamp(i, 0, n - 1));
  return true;
}

bool NSTabView::chooseItem(const std::string& label) {
  for (NSTabViewItem* item : tabViewItems())
    if (item->label() == label) {
      selectTabViewItem(item);
      return true;
    }
  return false;
}

bool NSTabView::pointForTab(int index, double* x, double* y) const {
  int n = numberOfTabViewItems();
  if (index < 0 || index >= n) return false;
  ui::Rect f = frameInWindow();
  *x = f.x + f.width * (index + 0.5) / n;
  *y = f.y + kTabStripHeight / 2;
  return true;
}

}  // namespace appkit
