// What the editing dialogs share: modal loop, ID fields, questions, member choice, group writes, row drags.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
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
// Takes an ID field's value in a range; otherwise tells the user the range and selects the field.
bool acceptIDInRange(appkit::NSTextField& field, const std::string& label, int first, int last);
// Runs a modal session for a window until a dialog's close flag is set (the dialog convention).
void runDialogModally(appkit::NSWindow* window, const bool& closeWindow);
// Shows an editor's window with a field taking the typing, runs it modally, then closes it.
void runEditorWindow(appkit::NSWindow& window, appkit::NSView* firstField, const bool& closeWindow);
// Takes Return in an editor's field as OK; YES when the command was Return.
bool doneOnReturn(const std::string& selector, const std::function<void()>& done);
// Ends a dialog's modal loop with its answer (the dialog convention).
void finishDialog(bool& closeWindow, bool& response, bool result);

// Lets the user pick a list's entries among the related catalogs; shows the pick, re-sorted, after OK.
void chooseRelatedEntries(const std::string& nibName, std::vector<model::EntryRef>& list, int related,
                          const std::string& title, model::AddressBookManager& book,
                          appkit::NSTableView& table, ListSortState& sort);

// Asks whether OK may take over the entry that holds the typed ID; YES for the first button.
bool askToOverwriteID(const std::string& refuseButton);
// Shows a group (none: a new one of the catalog) in a group editor's name field and member list; its ID,
// or for a new group the catalog's first free one.
std::uint16_t showGroup(model::AddressBookManager& book, const model::GroupEntry* group, int catalog,
                        appkit::NSTextField& nameField, std::vector<model::EntryRef>& members);
// Cuts a group's name field to 32 bytes; the name, or none after asking the user to fill it in.
std::optional<std::string> acceptGroupName(appkit::NSTextField& nameField);
// Asks, for a group without members, whether OK may still register it; YES when it has members.
bool acceptGroupMembers(const std::vector<model::EntryRef>& members);

// Brings a group's stored members to the list: adds the new ones, deletes those left out.
void writeGroupMembers(model::AddressBookManager& book, const std::shared_ptr<model::GroupEntry>& group,
                       const std::vector<model::EntryRef>& members, core::UndoManager* undo);
// Writes what differs of a group: its ID, its name, then its members as the list has them.
void writeGroup(model::AddressBookManager& book, const std::shared_ptr<model::GroupEntry>& group,
                std::uint16_t id, const std::string& name, const std::vector<model::EntryRef>& members,
                core::UndoManager* undo);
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
