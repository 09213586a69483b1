// The membership chooser: two lists, the capacity rules, moves by button, double click and drag.
#include "MemberRelationshipEditController.h"

#include <algorithm>

#include "Cells.h"
#include "EditorDialogs.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "appkit/Workspace.h"
#include "core/bundle.h"
#include "core/format.h"
#include "model/GroupEntry.h"

namespace bookvane {

namespace {
// The walk from the last row stops at a row outside the list: when the last one is, nothing would move,
// and the move answers NO with both lists left as they were (say, a drop of rows the list no longer has).
bool movesNothing(const std::set<int>& rows, const std::vector<model::EntryRef>& source) {
  // Rows must hold at least one index, since rbegin() of an empty set may not be read; callers
  // test for that first. The set is ordered, so this is the largest index: with 3 entries, rows
  // {1, 3} give true because 3 is outside, while {0, 2} give false.
  return *rows.rbegin() < 0 || *rows.rbegin() >= static_cast<int>(source.size());
}
}  // namespace

MemberRelationshipEditController::MemberRelationshipEditController(const std::string& nibName)
    : NSWindowController(nibName) {
  // Outlets and actions are bound by these strings, so a name, the spelling "Seleted" included,
  // can only change together with the interface file.
  outlet("tableViewForSelectableList", tableViewForSelectableList);
  outlet("tableViewForSeletedList", tableViewForSeletedList);
  outlet("addButton", addButton);
  outlet("deleteButton", deleteButton);
  outlet("btnOK", btnOK);
  outlet("btnClose", btnClose);
  outlet("textListOf", textListOf);
  outlet("textMemberOf", textMemberOf);
  addAction("ok:", [this](appkit::NSObject*) {
    // Both flags are set before the modal loop is stopped, because
    // editMemberRelationshipWithSelectedArray returns response as soon as the loop ends.
    closeWindow = response = true;
    appkit::NSApp().stopModal();
  });
  addAction("cancel:", [this](appkit::NSObject*) {
    closeWindow = true;
    response = false;
    appkit::NSApp().stopModal();
  });
  addAction("addItem:", [this](appkit::NSObject*) { addItem(); });
  addAction("deleteItem:", [this](appkit::NSObject*) { deleteItem(); });
  addAction("help:", [this](appkit::NSObject*) { help(); });
}

void MemberRelationshipEditController::awakeFromNib() {
  // Both tables accept the same type, so a drag works in either direction; tableViewAcceptDrop
  // sorts out which list the rows came from.
  tableViewForSelectableList->registerForDraggedTypes({kDragType});
  tableViewForSeletedList->registerForDraggedTypes({kDragType});
  addButton->setTitle(core::localized("Add >>"));
  deleteButton->setTitle(core::localized("<< Delete"));
  btnOK->setTitle(core::localized("OK"));
  btnClose->setTitle(core::localized("Cancel"));
  // Only the nib name tells the two uses apart here; any name other than "Membership" gets the
  // labels for a group's members.
  if (windowNibName() == "Membership") {
    textListOf->setStringValue(core::format("%@ :", {core::localized("List of selectable Groups")}));
    textMemberOf->setStringValue(core::localized("A Member of :"));
  } else {
    textListOf->setStringValue(core::format("%@ ", {core::localized("List of Selectable Members:")}));
    textMemberOf->setStringValue(core::localized("Members in Group:"));
  }
  window()->center();
}

bool MemberRelationshipEditController::editMemberRelationshipWithSelectedArray(
    const std::vector<model::EntryRef>& selected, int relatedType, const std::string& wndTitle,
    model::AddressBookManager& manager) {
  // Cleared on every run, so an OK from an earlier run cannot be returned by this one, not even
  // when there is no window.
  closeWindow = response = false;
  appkit::NSWindow* w = window();
  if (!w) return false;
  w->setTitle(wndTitle);
  relatedEntryType = relatedType;
  if (relatedEntryType & model::kCatalogLocalPersonal)
    for (TableView* tv : {tableViewForSelectableList, tableViewForSeletedList})
      if (auto columns = tv->tableColumns(); !columns.empty()) tv->removeSubview(columns.front());
  // The selectable list starts with everything on offer and the loop moves the current choice out
  // of it, so an entry stands in one list only. With A, B, C offered and C, X chosen, the lists
  // become A, B and C.
  m_itemsOfSelectable = manager.addressEntriesOfType(relatedEntryType);
  m_itemsOfSeleted.clear();
  // Items of the choice that are not offered drop out: neither shown nor in the result.
  for (const model::EntryRef& item : selected) {
    // Entries are shared pointers and compare by identity, so a chosen item must be the very
    // object the manager returned. A duplicate in the choice is no longer found the second time
    // and is dropped as well.
    auto it = std::find(m_itemsOfSelectable.begin(), m_itemsOfSelectable.end(), item);
    if (it == m_itemsOfSelectable.end()) continue;
    m_itemsOfSelectable.erase(it);
    m_itemsOfSeleted.push_back(item);
  }
  tableViewForSelectableList->reloadData();
  tableViewForSeletedList->reloadData();
  if (!m_itemsOfSelectable.empty()) tableViewForSelectableList->selectRow(0);
  // Called directly so that both buttons get their state even when a list is empty and no row was
  // selected.
  tableViewSelectionDidChange(*tableViewForSelectableList);
  tableViewSelectionDidChange(*tableViewForSeletedList);
  runDialogModally(w, closeWindow);
  w->close();
  // Cancel does not put moved rows back; the lists keep their last state, so the chosen list
  // counts only after true.
  return response;
}

bool MemberRelationshipEditController::checkCanAddItems(const std::set<int>& rows) {
  bool refused = false;
  // When people are picked, they all join one group, so the total is limited: 48 chosen plus 2
  // rows makes 50 and passes, plus 3 makes 51 and is refused.
  if (relatedEntryType & (model::kCatalogPersonal | model::kCatalogLocalPersonal)) {
    refused = static_cast<int>(m_itemsOfSeleted.size() + rows.size()) > kMaxMembers;
  } else {
    // When groups are picked, each would gain a member, so one group already holding 50 refuses
    // the whole request. The number of groups itself has no limit, and rows outside the list are
    // skipped.
    for (auto it = rows.rbegin(); it != rows.rend() && !refused; ++it) {
      if (*it < 0 || *it >= static_cast<int>(m_itemsOfSelectable.size())) continue;
      auto group =
          std::dynamic_pointer_cast<model::GroupEntry>(m_itemsOfSelectable[static_cast<size_t>(*it)]);
      refused = group && group->getMemberCount() >= kMaxMembers;
    }
  }
  if (!refused) return true;
  // The wording follows the number of rows asked for, not the rule that refused them.
  appkit::runAlertPanel(core::localized("Cannot add."),
                        core::localized(rows.size() > 1 ? "Exceeds the available number of registration."
                                                        : "Reached to the maximum number of members."));
  return false;
}

bool MemberRelationshipEditController::moveItems(std::set<int> rows, appkit::NSTableView* from,
                                                 appkit::NSTableView* to) {
  // The empty test has to precede movesNothing, which reads the last row. Capacity is not checked
  // here; callers moving rows into the chosen list run checkCanAddItems first.
  if (from == to || rows.empty() || !from || !to) return false;
  std::vector<model::EntryRef>& source = itemsOf(from);
  if (movesNothing(rows, source)) return false;
  std::vector<model::EntryRef>& destination = itemsOf(to);
  moveTableRows(rows, source, destination, *from, *to, PastEndRow::stop);
  // Only the receiving list needs sorting, as taking rows out leaves the others in order. Both
  // buttons are then updated, since the move can change either selection.
  resortTableView(to);
  tableViewSelectionDidChange(*from);
  tableViewSelectionDidChange(*to);
  return true;
}

void MemberRelationshipEditController::resortTableView(appkit::NSTableView* table) {
  // Each list has its own sort state, so sorting one leaves the other's column and direction
  // alone.
  m_sort[listIndex(table)].resortTableView(*table, itemsOf(table));
}

void MemberRelationshipEditController::addItem() {
  std::set<int> rows = tableViewForSelectableList->selectedRowIndexes();
  if (!rows.empty() && checkCanAddItems(rows))
    moveItems(rows, tableViewForSelectableList, tableViewForSeletedList);
}

void MemberRelationshipEditController::deleteItem() {
  // Taking entries out has no capacity limit, and an empty selection is turned away by moveItems.
  moveItems(tableViewForSeletedList->selectedRowIndexes(), tableViewForSeletedList,
            tableViewForSelectableList);
}

void MemberRelationshipEditController::help() {
  std::shared_ptr<core::Bundle> bundle = core::Bundle::main();
  std::optional<std::string> page =
      bundle ? bundle->pathForResource("welcome", "htm", "WebHelp") : std::nullopt;
  // Without a bundle or the help page the button does nothing.
  if (page) appkit::openFile(*page);
}

int MemberRelationshipEditController::numberOfRowsInTableView(appkit::NSTableView& tv) {
  return static_cast<int>(itemsOf(&tv).size());
}

core::Value MemberRelationshipEditController::tableView(appkit::NSTableView& tv,
                                                        appkit::NSTableColumn* column, int row) {
  const auto& items = itemsOf(&tv);
  // A row outside the list gives an empty text instead of reading past the end.
  if (row < 0 || row >= static_cast<int>(items.size())) return core::Value(std::string());
  return entryCellValue(items[static_cast<size_t>(row)], column);
}

std::string MemberRelationshipEditController::iconForRow(appkit::NSTableView& tv, int row) {
  const auto& items = itemsOf(&tv);
  if (row < 0 || row >= static_cast<int>(items.size())) return {};
  return iconForCatalog(items[static_cast<size_t>(row)]->typeOfCatalog());
}

void MemberRelationshipEditController::tableViewWillDisplayCell(appkit::NSTableView& tv, appkit::NSCell& cell,
                                                                appkit::NSTableColumn*, int row) {
  setListRowIcon(cell, iconForRow(tv, row));
}

void MemberRelationshipEditController::tableViewSelectionDidChange(appkit::NSTableView& tv) {
  if (&tv == tableViewForSelectableList)
    addButton->setEnabled(tv.numberOfSelectedRows() > 0);
  else if (&tv == tableViewForSeletedList)
    deleteButton->setEnabled(tv.numberOfSelectedRows() > 0);
}

void MemberRelationshipEditController::tableViewDidClickTableColumn(appkit::NSTableView& tv,
                                                                    appkit::NSTableColumn& column) {
  m_sort[listIndex(&tv)].sortTableView(tv, &column, itemsOf(&tv), true);
}

void MemberRelationshipEditController::tableViewMouseDown(TableView& table, const appkit::NSEvent& event) {
  // The move takes the list's whole selection, not just the row under the pointer, and a third
  // quick click acts again.
  if (event.type != appkit::NSEvent::Type::LeftMouseDown || event.clickCount < 2) return;
  if (&table == tableViewForSelectableList)
    addItem();
  else
    deleteItem();
}

// The payload names the list by its tag and the rows by index; only this chooser's own lists read it.
bool MemberRelationshipEditController::tableViewWriteRows(appkit::NSTableView& tv, const std::set<int>& rows,
                                                          ui::Pasteboard& pb) {
  writeDraggedRows(tv, rows, pb, this, kDragType);
  return true;
}

bool MemberRelationshipEditController::tableViewAcceptDrop(appkit::NSTableView& tv, const ui::Pasteboard& pb,
                                                           int) {
  std::optional<DraggedRows> drag = readDraggedRows(pb, this, kDragType);
  if (!drag) return false;
  // Tag 0 means the selectable list and any other value the chosen one, so the tables' tags must
  // agree with this.
  appkit::NSTableView* from = drag->fromTag == 0 ? tableViewForSelectableList : tableViewForSeletedList;
  if (from == &tv || drag->rows.empty()) return false;
  // Tested ahead of the capacity check, so that a drop that would move nothing does not raise the
  // alert.
  if (movesNothing(drag->rows, itemsOf(from))) return false;
  if (&tv == tableViewForSeletedList && !checkCanAddItems(drag->rows)) return false;
  return moveItems(drag->rows, from, &tv);
}

}  // namespace bookvane
