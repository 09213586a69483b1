// faxdeck's table view.
#include "faxdeck/TableView.h"

#include "appkit/Workspace.h"

namespace faxdeck {

void TableView::bind(const std::string& binding, appkit::NSObject* object, const std::string& keyPath) {
  bookvane::TableView::bind(binding, object, keyPath);  // which first forgets an earlier binding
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

bool TableView::handleKeyDown(const appkit::NSEvent& e) {
  if (e.key == ui::Key::Delete && e.modifiers == 0) {
    auto* controller = dynamic_cast<appkit::NSArrayController*>(m_tableContentController);
    if (!controller) return false;  // nothing bound: the key is not the table's
    if (selectedRowIndexes().empty()) {
      appkit::NSBeep();
      return true;
    }
    std::set<int> rows = selectedRowIndexes();
    deselectAll();
    controller->removeObjectsAtArrangedObjectIndexes(rows);
    return true;
  }
  return appkit::NSTableView::handleKeyDown(e);  // not Bookvane's: Return and Enter stay here
}

std::unique_ptr<appkit::ScopedClassRegistration> registerTableViewClass() {
  return std::make_unique<appkit::ScopedClassRegistration>("TableView",
                                                           [] { return std::make_unique<TableView>(); });
}

}  // namespace faxdeck
