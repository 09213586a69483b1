// What the editing dialogs share: modal loop, ID fields, questions, entry lists, group writes and row drags.
#pragma once

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ListSorting.h"
#include "appkit/Controls.h"
#include "appkit/Window.h"
#include "core/undo.h"
#include "model/AddressBookManager.h"
#include "model/GroupEntry.h"
#include "ui/Pasteboard.h"

namespace bookvane {

// Gives an ID field the editors' number formatter with the range that OK tests.
void installNumberFormatter(appkit::NSTextField& field, int min, int max);
// Runs a modal session for a window until a dialog's close flag is set (the dialog convention).
void runDialogModally(appkit::NSWindow* window, const bool& closeWindow);
// Shows an editor's window with a field taking the typing, runs it modally, then closes it.
void runEditorWindow(appkit::NSWindow& window, appkit::NSView* firstField, const bool& closeWindow);
// Takes Return in an editor's field as OK; YES when the command was Return.
bool doneOnReturn(const std::string& selector, const std::function<void()>& done);
// Ends a dialog's modal loop with its answer (the dialog convention).
void finishDialog(bool& closeWindow, bool& response, bool result);

// The cell of an editor's entry list at a row; an empty string past the list.
core::Value entryListCellValue(const std::vector<model::EntryRef>& list, const appkit::NSTableColumn* column,
                               int row);
// The icon of an editor's list row: the image named for the row entry's catalog, none for others.
void setEntryListIcon(appkit::NSCell& cell, const std::vector<model::EntryRef>& list, int row,
                      std::initializer_list<std::pair<int, const char*>> iconsByCatalog);
// Lets the user pick a list's entries among the related catalogs; shows the pick, re-sorted, after OK.
void chooseRelatedEntries(const std::string& nibName, std::vector<model::EntryRef>& list, int related,
                          const std::string& title, model::AddressBookManager& book,
                          appkit::NSTableView& table, ListSortState& sort);

// Asks whether OK may take over the entry that holds the typed ID; YES for the first button.
bool askToOverwriteID(const std::string& refuseButton);
// Asks, for a group without members, whether OK may still register it; YES when it has members.
bool acceptGroupMembers(const std::vector<model::EntryRef>& members);

// Brings a group's stored members to the list: adds the new ones, deletes those left out.
void writeGroupMembers(model::AddressBookManager& book, const std::shared_ptr<model::GroupEntry>& group,
                       const std::vector<model::EntryRef>& members, core::UndoManager* undo);
// Whether the book's groups of an entry are just those of the list.
bool ownerGroupsMatch(model::AddressBookManager& book, const model::BaseEntry& entry,
                      const std::vector<model::EntryRef>& groups);
// Brings an entry from the groups it had to the list's: joins the new ones, then leaves those left out.
void writeOwnerGroups(model::AddressBookManager& book, const model::EntryRef& entry,
                      const std::vector<std::shared_ptr<model::GroupEntry>>& oldGroups,
                      const std::vector<model::EntryRef>& groups, core::UndoManager* undo);

// Puts a drag of a list's rows on a pasteboard: the list's tag, then the rows.
void writeDraggedRows(const appkit::NSTableView& table, const std::set<int>& rows, ui::Pasteboard& pb,
                      const void* owner, const std::string& type);
// The rows a drag of the same owner carries.
struct DraggedRows {
  int fromTag = 0;
  std::set<int> rows;
};
// Reads back what writeDraggedRows put; none for another owner's drag or an unreadable one.
std::optional<DraggedRows> readDraggedRows(const ui::Pasteboard& pb, const void* owner,
                                           const std::string& type);

// What moveTableRows does on a row past the source list.
enum class PastEndRow { skip, stop };

// Moves rows of one list to the end of another, the last row first, and selects them where they
// arrived; the caller then refreshes its buttons or sorting.
template <typename Item>
void moveTableRows(const std::set<int>& rows, std::vector<Item>& source, std::vector<Item>& destination,
                   appkit::NSTableView& from, appkit::NSTableView& to, PastEndRow pastEnd) {
  from.deselectAll();
  to.deselectAll();
  const int count = static_cast<int>(source.size());
  std::set<int> arrived;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (*it < 0 || *it >= count) {
      if (pastEnd == PastEndRow::stop) break;
      continue;
    }
    destination.push_back(source[static_cast<size_t>(*it)]);
    source.erase(source.begin() + *it);
    arrived.insert(static_cast<int>(destination.size()) - 1);
  }
  from.reloadData();
  to.reloadData();
  to.selectRowIndexes(arrived, false);
  if (!source.empty()) from.selectRow(std::min(*rows.begin(), static_cast<int>(source.size()) - 1));
}

}  // namespace bookvane
