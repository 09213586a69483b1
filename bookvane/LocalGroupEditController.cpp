// The PC-fax group editor: the ID fixed at opening, the checks and questions of OK, and the member writes.
#include "LocalGroupEditController.h"

#include "EditorDialogs.h"
#include "Formatters.h"
#include "appkit/Application.h"
#include "core/bundle.h"
#include "core/format.h"

namespace bookvane {

// Runs the dialog for one PC-fax group, whose ID the user neither sees nor changes. edit takes
// that ID from showGroup into uid_ and fills the name and the members; done checks the name, the
// ID's present holder and the members, and then writes under the same uid_. A refused check
// returns before anything is written.
LocalGroupEditController::LocalGroupEditController()
    : EntryListEditor("LocalGroup", m_arrayOfMembers, {{model::kCatalogLocalPersonal, "usercard16x16.ico"}}) {
  outlet("textGroupName", textGroupName);
  outlet("textMembersInGroup", textMembersInGroup);
  outlet("addOrDeleteButton", addOrDeleteButton);
}

void LocalGroupEditController::awakeFromNib() {
  nameTextField->setFormatter(lengthLimitFormatter(32));
  textGroupName->setStringValue(core::format("%@ :", {core::localized("Group Name")}));
  textMembersInGroup->setStringValue(core::localized("Members in Group:"));
  titleButtons(*addOrDeleteButton);
  window()->center();
}

bool LocalGroupEditController::edit(const model::EntryRef& entry, int catalog,
                                    model::AddressBookManager& manager, core::UndoManager* undo) {
  auto group = std::dynamic_pointer_cast<model::GroupEntry>(entry);
  // An entry that is not a group is refused before the controller's state changes.
  if (entry && !group) return false;
  beginEdit(manager, undo);
  // Kept as passed in, since done uses it to choose the kind of a new group. The ID and its holder
  // are looked up under the PC-fax group catalog whatever this value is.
  entryCatalog_ = catalog;
  groupEntry = group;
  appkit::NSWindow* w = window();
  if (!w) return false;
  m_kindTitle = core::localized("PC Fax Group Dial", "LocalBook");
  uid_ = showGroup(manager, group.get(), model::kCatalogLocalGroup, *nameTextField, m_arrayOfMembers);
  updateTitle();
  // Without any PC-fax entry in the book there is nobody to choose as a member.
  addOrDeleteButton->setEnabled(manager.isLocalFaxEntryExists());
  return runEdit(*w);
}

void LocalGroupEditController::updateTitle() {
  // The translated kind and the name are arguments, never a format.
  window()->setTitle(core::format("%@ - %@", {m_kindTitle, nameTextField->stringValue()}));
}

void LocalGroupEditController::controlTextDidChange(appkit::NSTextField&) { updateTitle(); }

void LocalGroupEditController::addOrDelete() {
  chooseRelatedEntries("Member", m_arrayOfMembers, model::kCatalogLocalPersonal, window()->title(),
                       *addressBookManager, *tableView_, m_sort);
}

void LocalGroupEditController::done() {
  model::AddressBookManager& book = *addressBookManager;
  const std::optional<std::string> name = acceptGroupName(*nameTextField);
  if (!name) return;
  // The windows never offer a taken ID here; the question stays for a book changed behind the dialog.
  auto holder = std::dynamic_pointer_cast<model::GroupEntry>(
      book.findAddressEntryByIdentifier(uid_, model::kCatalogLocalGroup));
  // A free ID, or one held by the edited group itself, passes without a question. A declined
  // question returns before the write.
  if (holder && holder != groupEntry && !takeOverID(groupEntry, holder, "No")) return;
  if (!acceptGroupMembers(m_arrayOfMembers)) return;
  // The kind is set once, when the group is made; an existing group keeps its own. Any catalog but
  // the fax and e-mail ones gives a PC-fax group.
  if (!groupEntry) {
    groupEntry = std::make_shared<model::GroupEntry>();
    if (entryCatalog_ == model::kCatalogFaxGroup)
      groupEntry->setAsFaxGroup();
    else if (entryCatalog_ == model::kCatalogEmailGroup)
      groupEntry->setAsEmailGroup();
    else
      groupEntry->setAsPCFaxGroup();
  }
  writeGroup(book, groupEntry, uid_, *name, m_arrayOfMembers, undoManager);
  finish(true);
}

}  // namespace bookvane
