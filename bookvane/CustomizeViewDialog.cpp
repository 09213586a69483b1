// The column chooser's dialog: the two lists, moves by button, double click and drag, Up, Down, Reset.
#include "CustomizeViewDialog.h"

#include <algorithm>

#include "CustomizeViewController.h"
#include "EditorDialogs.h"
#include "MainWindowController.h"
#include "PersonalEditController.h"
#include "appkit/Application.h"
#include "core/bundle.h"

namespace bookvane {

namespace {

// fillLists() drops this identifier from both lists, and moves only shift items between them, so
// the list that OK stores lacks it too.
constexpr const char* kTypeColumn = "Type";  // the icon column, always shown, never offered

// Whether the rows form one block without gaps.
bool contiguous(const std::set<int>& rows) {
  // A set holds distinct, sorted rows, so the span equals the count only without gaps: {2,3,4}
  // gives 4-2+1 = 3 for 3 rows, {2,4} gives 3 for 2 rows. The empty test comes first because an
  // empty set has no first element to read.
  return !rows.empty() && *rows.rbegin() - *rows.begin() + 1 == static_cast<int>(rows.size());
}

}  // namespace

// Ties the named outlets and actions to this object. The action lambdas capture this, so they may
// run only while the dialog exists.
CustomizeViewDialog::CustomizeViewDialog() : NSWindowController("CustomizeView") {
  outlet("tableOfSelectItems", tableOfSelectItems);
  outlet("tableOfDisplayItems", tableOfDisplayItems);
  outlet("addButton", addButton);
  outlet("deleteButton", deleteButton);
  outlet("upButton", upButton);
  outlet("downButton", downButton);
  outlet("btnReset", btnReset);
  outlet("btnOK", btnOK);
  outlet("btnCancel", btnCancel);
  outlet("textSelectItem", textSelectItem);
  outlet("textItemsToDispaly", textItemsToDispaly);
  addAction("ok:", [this](appkit::NSObject*) {
    // Stored before finish(), so the new choice is already in the store when customizeView()
    // returns and the main window rebuilds its columns.
    CustomizeViewController::updateSelectedItemsForDisplay(m_itemsForDisplay);
    finish(true);
  });
  addAction("cancel:", [this](appkit::NSObject*) { finish(false); });
  addAction("addColumn:", [this](appkit::NSObject*) {
    moveItems(tableOfSelectItems->selectedRowIndexes(), tableOfSelectItems, tableOfDisplayItems);
  });
  addAction("deleteColumn:", [this](appkit::NSObject*) {
    moveItems(tableOfDisplayItems->selectedRowIndexes(), tableOfDisplayItems, tableOfSelectItems);
  });
  addAction("up:", [this](appkit::NSObject*) { move(-1); });
  addAction("down:", [this](appkit::NSObject*) { move(1); });
  addAction("reset:", [this](appkit::NSObject*) {
    // Reset refills the lists only. The store keeps the old choice until OK, so Cancel after Reset
    // changes nothing.
    fillLists(CustomizeViewController::defaultItemsForDisplay().value_or(std::vector<std::string>{}));
  });
}

void CustomizeViewDialog::awakeFromNib() {
  tableOfSelectItems->registerForDraggedTypes({kDragType});
  tableOfDisplayItems->registerForDraggedTypes({kDragType});
  // Needs the table outlets to be connected already, since fillLists() reloads and selects through
  // them.
  fillLists(CustomizeViewController::selectedItemsForDisplay().value_or(std::vector<std::string>{}));
  addButton->setTitle(core::localized("Add >>"));
  deleteButton->setTitle(core::localized("<< Delete"));
  upButton->setTitle(core::localized("Up"));
  downButton->setTitle(core::localized("Down"));
  btnReset->setTitle(core::localized("Reset"));
  btnCancel->setTitle(core::localized("Cancel"));
  btnOK->setTitle(core::localized("OK"));
  textSelectItem->setStringValue(core::localized("Select Items"));
  textItemsToDispaly->setStringValue(core::localized("Items to Display"));
  window()->setTitle(core::localized("Customize View"));
  window()->center();
}

// Splits the columns in two: the displayed ones in the given order, and the available ones not
// among them. With Type, Name and Fax displayed out of Type, Name, Fax and Email, the lists become
// Name, Fax and Email. A displayed identifier that the store does not know stays in the displayed
// list.
void CustomizeViewDialog::fillLists(const std::vector<std::string>& displayed) {
  m_itemsForDisplay.clear();
  for (const std::string& id : displayed)
    if (id != kTypeColumn) m_itemsForDisplay.push_back(id);
  m_itemsForSelect.clear();
  // The store's key order (the file's), not sorted.
  if (std::optional<core::Dict> available = CustomizeViewController::availableItemsForSelect())
    for (const auto& [id, column] : *available)
      if (id != kTypeColumn &&
          std::find(m_itemsForDisplay.begin(), m_itemsForDisplay.end(), id) == m_itemsForDisplay.end())
        m_itemsForSelect.push_back(id);
  // The selected row numbers belong to the old lists, so they are dropped before the tables
  // reload.
  tableOfSelectItems->deselectAll();
  tableOfDisplayItems->deselectAll();
  tableOfSelectItems->reloadData();
  tableOfDisplayItems->reloadData();
  if (!m_itemsForSelect.empty()) tableOfSelectItems->selectRow(0);
  updateButtons();
}

bool CustomizeViewDialog::customizeView() {
  appkit::NSWindow* w = window();
  if (!w) return false;
  // Both flags are cleared before each run, so a dialog run a second time does not start with the
  // earlier close request or answer.
  closeWindow = response = false;
  w->makeKeyAndOrderFront();
  runDialogModally(w, closeWindow);
  w->close();
  return response;
}

void CustomizeViewDialog::finish(bool result) { finishDialog(closeWindow, response, result); }

bool CustomizeViewDialog::moveItems(std::set<int> rows, appkit::NSTableView* from, appkit::NSTableView* to) {
  // Null must be stopped here because itemsOf() takes every table other than tableOfSelectItems
  // for the displayed list.
  if (rows.empty() || from == to || !from || !to) return false;
  std::vector<std::string>& source = itemsOf(from);
  std::vector<std::string>& destination = itemsOf(to);
  moveTableRows(rows, source, destination, *from, *to, PastEndRow::skip);
  updateButtons();
  return true;
}

void CustomizeViewDialog::move(int step) {
  const std::set<int> rows = tableOfDisplayItems->selectedRowIndexes();
  const int last = static_cast<int>(m_itemsForDisplay.size()) - 1;
  // A selection already touching the edge it would move towards stays put, which also keeps r +
  // step inside the list for every swap below.
  if (rows.empty() || (step < 0 && *rows.begin() == 0) || (step > 0 && *rows.rbegin() >= last)) return;
  auto swapWithNeighbour = [&](int r) {
    std::swap(m_itemsForDisplay[static_cast<size_t>(r)], m_itemsForDisplay[static_cast<size_t>(r + step)]);
  };
  // The row nearest the target edge goes first, so each swap passes the unselected neighbour
  // along. Moving rows 1 and 2 of A,B,C up gives B,A,C and then B,C,A. In the opposite order the
  // result would be C,A,B, with B and C torn apart.
  if (step < 0)
    std::for_each(rows.begin(), rows.end(), swapWithNeighbour);
  else
    std::for_each(rows.rbegin(), rows.rend(), swapWithNeighbour);
  // Selects the moved rows at their new places, so Up or Down can be pressed again: rows 1 and 2
  // moved up become 0 and 1. Filling the whole span is right for a gapless selection, the only
  // kind for which updateButtons() enables these buttons.
  std::set<int> block;
  for (int r = *rows.begin() + step; r <= *rows.rbegin() + step; ++r) block.insert(r);
  tableOfDisplayItems->reloadData();
  tableOfDisplayItems->selectRowIndexes(block, false);
  updateButtons();
}

void CustomizeViewDialog::updateButtons() {
  const std::set<int>& shown = tableOfDisplayItems->selectedRowIndexes();
  const int last = static_cast<int>(m_itemsForDisplay.size()) - 1;
  addButton->setEnabled(tableOfSelectItems->numberOfSelectedRows() > 0);
  deleteButton->setEnabled(!shown.empty());
  // contiguous() is false for no rows, so the first and last row are read only when there are
  // some. A selection with gaps can still be deleted but not moved up or down.
  upButton->setEnabled(contiguous(shown) && *shown.begin() > 0);
  downButton->setEnabled(contiguous(shown) && *shown.rbegin() < last);
}

int CustomizeViewDialog::numberOfRowsInTableView(appkit::NSTableView& tv) {
  return static_cast<int>(itemsOf(&tv).size());
}

core::Value CustomizeViewDialog::tableView(appkit::NSTableView& tv, appkit::NSTableColumn*, int row) {
  const auto& items = itemsOf(&tv);
  if (row < 0 || row >= static_cast<int>(items.size())) return core::Value(std::string());
  // Only the shown text is localized. The lists keep the plain identifiers, which are what OK
  // stores.
  return core::Value(core::localized(items[static_cast<size_t>(row)], "CustomizeView"));
}

void CustomizeViewDialog::tableViewSelectionDidChange(appkit::NSTableView&) { updateButtons(); }

void CustomizeViewDialog::tableViewMouseDown(TableView& table, const appkit::NSEvent& event) {
  // The table sends double clicks only; the count is checked all the same.
  if (event.type != appkit::NSEvent::Type::LeftMouseDown || event.clickCount < 2) return;
  appkit::NSTableView* other = &table == tableOfSelectItems ? tableOfDisplayItems : tableOfSelectItems;
  // The whole selection of the clicked table moves, not just the row under the pointer.
  moveItems(table.selectedRowIndexes(), &table, other);
}

// The payload names the list by its tag and the rows by index; only this dialog's own lists read it.
bool CustomizeViewDialog::tableViewWriteRows(appkit::NSTableView& tv, const std::set<int>& rows,
                                             ui::Pasteboard& pb) {
  writeDraggedRows(tv, rows, pb, this, kDragType);
  return true;
}

bool CustomizeViewDialog::tableViewAcceptDrop(appkit::NSTableView& tv, const ui::Pasteboard& pb, int) {
  std::optional<DraggedRows> drag = readDraggedRows(pb, this, kDragType);
  // Tag 0 stands for the available list and 1 for the displayed one; a payload with another tag is
  // refused rather than mapped to a list.
  if (!drag || (drag->fromTag != 0 && drag->fromTag != 1)) return false;
  appkit::NSTableView* from = drag->fromTag == 0 ? tableOfSelectItems : tableOfDisplayItems;
  // A drop on the list it came from is refused, so dragging does not reorder. The drop row is not
  // used either: the rows go through moveItems(), as with the buttons.
  if (from == &tv) return false;
  return moveItems(drag->rows, from, &tv);
}

bool customizeView(MainWindowController& window) {
  CustomizeViewDialog dialog;
  if (!dialog.customizeView()) return false;
  window.customizeTableView();
  return true;
}

}  // namespace bookvane
