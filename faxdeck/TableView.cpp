// faxdeck's table view.
#include "faxdeck/TableView.h"

#include "appkit/Workspace.h"

namespace faxdeck {

// Each action looks up the delegate when it fires, so a delegate set or replaced after
// construction is honoured. The casts give null for no delegate or one without that interface, and
// the command then ends here.
TableView::TableView() {
  addAction("copy:", [this](appkit::NSObject* sender) {
    if (auto* d = dynamic_cast<TableViewCopyDelegate*>(delegate())) d->tableViewCopy(*this, sender);
  });
  addAction("editRecord:", [this](appkit::NSObject* sender) {
    if (auto* d = dynamic_cast<TableViewEditRecordDelegate*>(delegate()))
      d->tableViewEditRecord(*this, sender);
  });
  addAction("deleteRecords:", [this](appkit::NSObject* sender) {
    if (auto* d = dynamic_cast<TableViewDeleteRecordsDelegate*>(delegate()))
      d->tableViewDeleteRecords(*this, sender);
  });
}

void TableView::bind(const std::string& binding, appkit::NSObject* object, const std::string& keyPath) {
  bookvane::TableView::bind(binding, object, keyPath);  // which first forgets an earlier binding
  // The fields are set after the base call, so its removal of an earlier binding cannot wipe the
  // new values. The object is kept as a plain pointer and must outlive the binding.
  if (binding == "content") {
    m_tableContentController = object;
    m_tableContentKey = keyPath;
  }
}

void TableView::unbind(const std::string& binding) {
  bookvane::TableView::unbind(binding);
  if (binding == "content") {
    m_tableContentController = nullptr;
    m_tableContentKey.clear();
  }
}

namespace {
// Whether the table has a rule of its own for the action.
bool isRecordCommand(const std::string& action) {
  return action == "editRecord:" || action == "deleteRecords:" || action == "copy:" || action == "cut:";
}
}  // namespace

bool TableView::validateUserInterfaceItem(const std::string& action) const {
  // Tested before the general rule, since isRecordCommand() covers editRecord: too. With two rows
  // selected, copy: is enabled and editRecord: is not.
  if (action == "editRecord:") return numberOfSelectedRows() == 1;
  if (isRecordCommand(action)) return numberOfSelectedRows() >= 1;
  return true;
}

// Only the record commands use the selection rules above; other actions keep the answer of
// Bookvane's table, not the plain YES of validateUserInterfaceItem().
bool TableView::validateMenuItem(appkit::NSMenuItem& item) {
  return isRecordCommand(item.action()) ? validateUserInterfaceItem(item.action())
                                        : bookvane::TableView::validateMenuItem(item);
}

bool TableView::validateToolbarItem(appkit::NSToolbarItem& item) {
  return isRecordCommand(item.action()) ? validateUserInterfaceItem(item.action())
                                        : bookvane::TableView::validateToolbarItem(item);
}

void TableView::drawRow(int row, ui::Rect rect, appkit::NSRowCanvas& canvas) const {
  bookvane::TableView::drawRow(row, rect, canvas);  // the fill only: the engine draws the cells after it
}

// Delete works on the array controller bound to "content", not through the deleteRecords:
// delegate, so that delegate is not asked on this path.
bool TableView::handleKeyDown(const appkit::NSEvent& e) {
  if (e.key == ui::Key::Delete && e.modifiers == 0) {
    auto* controller = dynamic_cast<appkit::NSArrayController*>(m_tableContentController);
    if (!controller) return false;  // nothing bound: the key is not the table's
    if (selectedRowIndexes().empty()) {
      appkit::NSBeep();
      return true;
    }
    // Copied before deselectAll() empties the selection. The numbers refer to the arrangement
    // before removal and go to the controller in one call: removing rows 1 and 3 one at a time
    // would shift row 3 to 2 after the first.
    std::set<int> rows = selectedRowIndexes();
    deselectAll();
    controller->removeObjectsAtArrangedObjectIndexes(rows);
    return true;
  }
  return appkit::NSTableView::handleKeyDown(e);  // not Bookvane's: Return and Enter stay here
}

// The caller must keep the result for as long as interface files naming "TableView" may be loaded.
std::unique_ptr<appkit::ScopedClassRegistration> registerTableViewClass() {
  return std::make_unique<appkit::ScopedClassRegistration>("TableView",
                                                           [] { return std::make_unique<TableView>(); });
}

}  // namespace faxdeck
