// The two-list chooser of an entry's groups or a group's members, with buttons, double clicks and drags.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "ListSorting.h"
#include "TableView.h"
#include "appkit/Controls.h"
#include "appkit/Window.h"
#include "model/AddressBookManager.h"

namespace bookvane {

// Chooses items among those a related type offers; the caller writes the chosen list into the book.
class MemberRelationshipEditController : public appkit::NSWindowController,
                                         public appkit::NSTableViewDataSource,
                                         public appkit::NSTableViewDelegate,
                                         public TableViewMouseDownDelegate {
 public:
  // The type a drag between the two lists carries.
  static constexpr const char* kDragType = "MemberRelationshipTableViewDataType";
  // The most members a group holds.
  static constexpr int kMaxMembers = 50;

  // nibName: "Membership" (an entry's groups) or "Member" (a group's members).
  explicit MemberRelationshipEditController(const std::string& nibName);

  void awakeFromNib() override;
  // Runs the chooser on the current choice; YES after OK.
  bool editMemberRelationshipWithSelectedArray(const std::vector<model::EntryRef>& selected,
                                               int relatedEntryType, const std::string& wndTitle,
                                               model::AddressBookManager& manager);
  // The chosen list, after a YES.
  const std::vector<model::EntryRef>& itemsOfSeleted() const { return m_itemsOfSeleted; }
  const std::vector<model::EntryRef>& itemsOfSelectable() const { return m_itemsOfSelectable; }

  // Whether rows of the selectable list may be chosen; a refusal shows its alert.
  bool checkCanAddItems(const std::set<int>& rows);
  // Moves rows from one list to the other; NO for the same list, no rows or none that moved.
  bool moveItems(std::set<int> rows, appkit::NSTableView* from, appkit::NSTableView* to);
  // Sorts a list again by its last sort column.
  void resortTableView(appkit::NSTableView* table);

  int numberOfRowsInTableView(appkit::NSTableView& tv) override;
  core::Value tableView(appkit::NSTableView& tv, appkit::NSTableColumn* column, int row) override;
  void tableViewSelectionDidChange(appkit::NSTableView& tv) override;
  void tableViewWillDisplayCell(appkit::NSTableView& tv, appkit::NSCell& cell, appkit::NSTableColumn* column,
                                int row) override;
  void tableViewDidClickTableColumn(appkit::NSTableView& tv, appkit::NSTableColumn& column) override;
  bool tableViewWriteRows(appkit::NSTableView& tv, const std::set<int>& rows, ui::Pasteboard& pb) override;
  appkit::NSDragOperation tableViewValidateDrop(appkit::NSTableView&, const ui::Pasteboard&, int,
                                                appkit::NSTableViewDropOperation) override {
    return appkit::NSDragOperationEvery;
  }
  bool tableViewAcceptDrop(appkit::NSTableView& tv, const ui::Pasteboard& pb, int row) override;
  void tableViewMouseDown(TableView& table, const appkit::NSEvent& event) override;
  // The icon of a list's row, by the item's catalog.
  std::string iconForRow(appkit::NSTableView& tv, int row);

  TableView* tableViewForSelectableList = nullptr;
  TableView* tableViewForSeletedList = nullptr;
  appkit::NSButton* addButton = nullptr;
  appkit::NSButton* deleteButton = nullptr;
  appkit::NSButton* btnOK = nullptr;
  appkit::NSButton* btnClose = nullptr;
  appkit::NSTextField* textListOf = nullptr;
  appkit::NSTextField* textMemberOf = nullptr;

 private:
  std::vector<model::EntryRef>& itemsOf(const appkit::NSTableView* tv) {
    return tv == tableViewForSelectableList ? m_itemsOfSelectable : m_itemsOfSeleted;
  }
  int listIndex(const appkit::NSTableView* tv) const { return tv == tableViewForSelectableList ? 0 : 1; }
  void addItem();
  void deleteItem();
  void help();

  std::vector<model::EntryRef> m_itemsOfSelectable, m_itemsOfSeleted;
  int relatedEntryType = 0;
  ListSortState m_sort[2];
  bool closeWindow = false, response = false;
};

}  // namespace bookvane
