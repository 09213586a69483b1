// Bookvane's table view.
#include "TableView.h"

namespace bookvane {

// Offers double clicks, Return and Enter to the delegate if it implements the matching interface;
// the base table still gets every click, but not the keys a delegate took.
void TableView::handleMouseDown(const appkit::NSEvent& e) {
  if (e.type == appkit::NSEvent::Type::LeftMouseDown && e.clickCount >= 2)
    if (auto* d = dynamic_cast<TableViewMouseDownDelegate*>(delegate())) d->tableViewMouseDown(*this, e);
  NSTableView::handleMouseDown(e);
}

appkit::NSMenu* TableView::menuForRow(int row) {
  // The row is selected before the menu opens, so its commands act on the clicked row.
  if (row >= 0 && row < numberOfRows()) selectRow(row);
  return m_contextMenu ? m_contextMenu : menu();
}

bool TableView::handleKeyDown(const appkit::NSEvent& e) {
  if (e.key == ui::Key::Return || e.key == ui::Key::Enter) {
    if (auto* d = dynamic_cast<TableViewKeyDownDelegate*>(delegate())) {
      d->tableViewKeyDown(*this, e);
      return true;
    }
  }
  return NSTableView::handleKeyDown(e);
}

}  // namespace bookvane
