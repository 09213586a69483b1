// The editing dialogs' modal loop, ID field set-up, membership choice and member writes.
#include "EditorDialogs.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include "Formatters.h"
#include "MemberRelationshipEditController.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "core/bundle.h"
#include "core/format.h"
#include "core/text.h"

namespace bookvane {

// Holds the steps that the editing dialogs have in common, as free functions that keep no state of
// their own. A dialog passes in its own flags, fields and lists by reference: runEditorWindow
// blocks on the dialog's close flag until finishDialog, called from an action during the loop,
// sets it. The show and accept functions move values between the book and the fields and put
// questions to the user, while the write functions compare the wanted state with the stored one
// and send just the differences to the manager with the undo manager.
void installNumberFormatter(appkit::NSTextField& field, int min, int max) {
  // The file's plain number formatter (which any viewer of the file knows) becomes ours.
  if (!dynamic_cast<NumberFormatter*>(field.formatter()))
    field.setFormatter(std::make_unique<NumberFormatter>());
  // The static cast relies on the check above, which has replaced a formatter of another type or a
  // missing one. The range is set on every call, so an existing formatter can be given a new one.
  static_cast<NumberFormatter*>(field.formatter())->setValueRangeAsMin(min, max);
}

// Both ends belong to the range: with 1 to 50, the values 1 and 50 pass and 0 and 51 bring up the
// alert. The label is a key for localized, not text that is already translated.
bool acceptIDInRange(appkit::NSTextField& field, const std::string& label, int first, int last) {
  const int id = field.intValue();
  if (id >= first && id <= last) return true;
  appkit::runAlertPanel(
      core::format(core::localized("The value of %@ is illegal."), {core::localized(label)}),
      core::format(core::localized("Please specify the number within the range from %d to %d."),
                   {first, last}));
  field.selectText();
  return false;
}

// The loop ends when the session reports something other than "continues" and the flag is set. A
// stop without the flag keeps the dialog running, so code that ends a dialog must do both, as
// finishDialog does. The flag has to stay a reference: a copy would never show the change made by
// an action during the loop.
void runDialogModally(appkit::NSWindow* window, const bool& closeWindow) {
  appkit::NSModalSession session = appkit::NSApp().beginModalSessionForWindow(window);
  for (;;) {
    int r = appkit::NSApp().runModalSession(session);
    if (r != appkit::NSRunContinuesResponse && closeWindow) break;
  }
  appkit::NSApp().endModalSession(session);
}

void runEditorWindow(appkit::NSWindow& window, appkit::NSView* firstField, const bool& closeWindow) {
  window.makeKeyAndOrderFront();
  window.makeFirstResponder(firstField);
  runDialogModally(&window, closeWindow);
  window.close();
}

void writeDraggedRows(const appkit::NSTableView& table, const std::set<int>& rows, ui::Pasteboard& pb,
                      const void* owner, const std::string& type) {
  // The data is plain text separated by spaces: rows 0 and 3 of a table with tag 2 give "2 0 3".
  std::string data = std::to_string(table.tag());
  for (int r : rows) data += " " + std::to_string(r);
  pb.declareTypes({type}, owner);
  pb.setData(data, type);
}

std::optional<DraggedRows> readDraggedRows(const ui::Pasteboard& pb, const void* owner,
                                           const std::string& type) {
  std::optional<std::string> data = pb.dataForType(type);
  // Tags and row numbers mean something only within the window that wrote them, so a drag with a
  // different owner is refused before its text is read.
  if (!data || pb.owner() != owner) return std::nullopt;
  std::istringstream in(*data);
  DraggedRows drag;
  if (!(in >> drag.fromTag)) return std::nullopt;
  // Reading stops at the first piece that is not a number and keeps the rows before it. The rows
  // are not checked against a list here; moveTableRows does that.
  for (int r; in >> r;) drag.rows.insert(r);
  return drag;
}

bool doneOnReturn(const std::string& selector, const std::function<void()>& done) {
  if (selector != "insertNewline:") return false;
  done();
  return true;
}

void finishDialog(bool& closeWindow, bool& response, bool result) {
  // The flag must be set as well as the session stopped, since runDialogModally goes on looping
  // while it is false.
  closeWindow = true;
  response = result;
  appkit::NSApp().stopModal();
}

void chooseRelatedEntries(const std::string& nibName, std::vector<model::EntryRef>& list, int related,
                          const std::string& title, model::AddressBookManager& book,
                          appkit::NSTableView& table, ListSortState& sort) {
  MemberRelationshipEditController chooser(nibName);
  // Cancel returns before the list is replaced and the table reloaded.
  if (!chooser.editMemberRelationshipWithSelectedArray(list, related, title, book)) return;
  list = chooser.itemsOfSeleted();
  table.reloadData();
  sort.resortTableView(table, list);
}

bool askToOverwriteID(const std::string& refuseButton) {
  return appkit::runAlertPanel(core::localized("The specified ID already exists. Do you want to overwrite?"),
                               {}, core::localized("Yes"), core::localized(refuseButton)) == 1;
}

std::uint16_t showGroup(model::AddressBookManager& book, const model::GroupEntry* group, int catalog,
                        appkit::NSTextField& nameField, std::vector<model::EntryRef>& members) {
  // Cleared first, so a new group, or one for which the book returns no member list, shows an
  // empty list instead of the previous entries.
  members.clear();
  if (!group) {
    nameField.setStringValue({});
    return book.identifierOfAvailble(catalog);
  }
  if (group->name()) nameField.setStringValue(*group->name());
  if (auto stored = book.getMembersOfGroup(*group)) members = *stored;
  return group->identifier();
}

std::optional<std::string> acceptGroupName(appkit::NSTextField& nameField) {
  // The cut text goes back into the field and is read from there, so the name returned is the one
  // the user sees. The limit is in bytes, so a name with multi-byte characters holds fewer than 32
  // of them.
  nameField.setStringValue(std::string(core::cutUtf8(nameField.stringValue(), 32)));
  std::string name = nameField.stringValue();
  if (!name.empty()) return name;
  appkit::runAlertPanel(core::localized("Fill in\n\n") + core::localized("Group Name"), {});
  nameField.selectText();
  return std::nullopt;
}

bool acceptGroupMembers(const std::vector<model::EntryRef>& members) {
  // With members present the test ends here and no question is asked.
  return !members.empty() ||
         appkit::runAlertPanel(core::localized("The members have not been selected."),
                               core::localized("Click the OK button to register the group without members."),
                               core::localized("OK"), core::localized("Cancel")) == 1;
}

// Compares by ID and strikes each match from current, so what remains there at the end is what the
// list left out. With 3, 5 and 8 stored and 5 and 9 wanted, 5 is struck, 9 is added, and 3 and 8
// are deleted.
void writeGroupMembers(model::AddressBookManager& book, const std::shared_ptr<model::GroupEntry>& group,
                       const std::vector<model::EntryRef>& members, core::UndoManager* undo) {
  std::vector<model::EntryRef> current =
      book.getMembersOfGroup(*group).value_or(std::vector<model::EntryRef>{});
  for (const model::EntryRef& member : members) {
    auto it = std::find_if(current.begin(), current.end(),
                           [&](const model::EntryRef& e) { return e->identifier() == member->identifier(); });
    if (it != current.end())
      current.erase(it);
    else
      book.addMember(member, group, undo, true, true);
  }
  for (const model::EntryRef& gone : current) book.deleteMember(gone, group, undo, true, true);
}

void writeGroup(model::AddressBookManager& book, const std::shared_ptr<model::GroupEntry>& group,
                std::uint16_t id, const std::string& name, const std::vector<model::EntryRef>& members,
                core::UndoManager* undo) {
  // The manager re-keys the group on a new ID; its members are recorded in it, so they keep their place.
  if (group->identifier() != id) book.setEntryAsIntValue(group, id, "ID", undo, true);
  // A group that has no name yet gets one written even if the new name is empty.
  if (!group->name() || *group->name() != name) book.setEntry(group, core::Value(name), "Name", undo, true);
  writeGroupMembers(book, group, members, undo);
}

// Equal counts together with every listed group being an owner mean that the two sets are the
// same, whatever their order. This holds only if the list names no group twice.
bool ownerGroupsMatch(model::AddressBookManager& book, const model::BaseEntry& entry,
                      const std::vector<model::EntryRef>& groups) {
  auto owners = book.getOwnerGroupsOfPersonalEntry(entry);
  if (owners.size() != groups.size()) return false;
  for (const auto& g : groups) {
    // An entry in the list that is not a group makes the answer no.
    auto group = std::dynamic_pointer_cast<model::GroupEntry>(g);
    if (!group || !group->isOwnerGroupOfEntry(entry.identifier())) return false;
  }
  return true;
}

// oldGroups must be the memberships from before the edit, because both passes compare against it
// by ID and not against the book. With old groups 1 and 2 and new groups 2 and 3, the entry joins
// 3, then leaves 1, and 2 is not touched.
void writeOwnerGroups(model::AddressBookManager& book, const model::EntryRef& entry,
                      const std::vector<std::shared_ptr<model::GroupEntry>>& oldGroups,
                      const std::vector<model::EntryRef>& groups, core::UndoManager* undo) {
  auto hasID = [](const auto& list, std::uint16_t gid) {
    return std::any_of(list.begin(), list.end(), [&](const auto& g) { return g->identifier() == gid; });
  };
  // Each entry of groups must really be a GroupEntry, or the cast hands addMember a null group.
  for (const auto& g : groups)
    if (!hasID(oldGroups, g->identifier()))
      book.addMember(entry, std::dynamic_pointer_cast<model::GroupEntry>(g), undo, true, true);
  for (const auto& g : oldGroups)
    if (!hasID(groups, g->identifier())) book.deleteMember(entry, g, undo, true, true);
}

}  // namespace bookvane
