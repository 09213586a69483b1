// The "Customize View" dialog: moves column identifiers between the available and the displayed list.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "TableView.h"
#include "appkit/Controls.h"
#include "appkit/Window.h"

namespace bookvane {

// The column chooser's dialog over the column store; OK stores the displayed list.
class CustomizeViewDialog : public appkit::NSWindowController,
                            public appkit::NSTableViewDataSource,
                            public appkit::NSTableViewDelegate,
                            public TableViewMouseDownDelegate {
 public:
  // The type a drag between the two lists carries.
  static constexpr const char* kDragType = "CustomizeTableViewDataType";

  CustomizeViewDialog();
  void awakeFromNib() override;
  // Runs the dialog; YES after OK (the choice stored), NO after Cancel.
  bool customizeView();
  const std::vector<std::string>& itemsForSelect() const { return m_itemsForSelect; }
  const std::vector<std::string>& itemsForDisplay() const { return m_itemsForDisplay; }
  // Moves rows of one list to the end of the other, the last row first; NO for the same list or none.
  bool moveItems(std::set<int> rows, appkit::NSTableView* from, appkit::NSTableView* to);

  int numberOfRowsInTableView(appkit::NSTableView& tv) override;
  core::Value tableView(appkit::NSTableView& tv, appkit::NSTableColumn* column, int row) override;
  void tableViewSelectionDidChange(appkit::NSTableView& tv) override;
  bool tableViewWriteRows(appkit::NSTableView& tv, const std::set<int>& rows, ui::Pasteboard& pb) override;
  appkit::NSDragOperation tableViewValidateDrop(appkit::NSTableView&, const ui::Pasteboard&, int,
                                                appkit::NSTableViewDropOperation) override {
    return appkit::NSDragOperationEvery;
  }
  bool tableViewAcceptDrop(appkit::NSTableView& tv, const ui::Pasteboard& pb, int row) override;
  void tableViewMouseDown(TableView& table, const appkit::NSEvent& event) override;

  TableView *tableOfSelectItems = nullptr, *tableOfDisplayItems = nullptr;
  appkit::NSButton *addButton = nullptr, *deleteButton = nullptr, *upButton = nullptr, *downButton = nullptr,
                   *btnReset = nullptr, *btnOK = nullptr, *btnCancel = nullptr;
  appkit::NSTextField *textSelectItem = nullptr, *textItemsToDispaly = nullptr;

 private:
  std::vector<std::string>& itemsOf(const appkit::NSTableView* tv) {
    return tv == tableOfSelectItems ? m_itemsForSelect : m_itemsForDisplay;
  }
  // Fills both lists from a displayed list ("Type" left out) and the store's available columns.
  void fillLists(const std::vector<std::string>& displayed);
  void updateButtons();
  void move(int step);  // Up (-1) and Down (+1) of the displayed list's selected block
  void finish(bool result);

  std::vector<std::string> m_itemsForSelect, m_itemsForDisplay;
  bool closeWindow = false, response = false;
};

// The main window's Customize View command: after OK the table's columns are rebuilt.
class MainWindowController;
bool customizeView(MainWindowController& window);

}  // namespace bookvane
