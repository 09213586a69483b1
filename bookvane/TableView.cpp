// Bookvane's table view.
#include "TableView.h"

#include "appkit/Application.h"

namespace bookvane {

void TableView::handleMouseDown(const appkit::NSEvent& e) {
  if (e.type == appkit::NSEvent::Type::LeftMouseDown && e.clickCount >= 2)
    if (auto* d = dynamic_cast<TableViewMouseDownDelegate*>(delegate())) d->tableViewMouseDown(*this, e);
  NSTableView::handleMouseDown(e);
}

appkit::NSMenu* TableView::menuForRow(int row) {
  if (row >= 0 && row < numberOfRows()) selectRow(row);
  return m_contextMenu ? m_contextMenu : menu();
}

void TableView::drawRow(int row, ui::Rect rect, appkit::NSRowCanvas& canvas) const {
  auto* source = dynamic_cast<TableViewModifiedRowDataSource*>(dataSource());
  if (source && !isRowSelected(row) && source->tableViewIsModifiedRow(const_cast<TableView&>(*this), row))
    canvas.fillRect(rect, {1, 1, 0, 1, true});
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

bool TableView::keyEquivalent(const std::string& ch, unsigned modifiers) {
  if (!(modifiers & ui::kCommand) || (ch != "c" && ch != "v"))
    return NSTableView::keyEquivalent(ch, modifiers);
  // A nil target: the first responder's chain, up to the window's controller.
  appkit::NSApp().sendAction(ch == "c" ? "copy:" : "paste:", nullptr, this);
  return true;
}

}  // namespace bookvane
