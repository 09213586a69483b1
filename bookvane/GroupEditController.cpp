// The group editor: shown and stored IDs, the checks of OK, the overwrite question and the member writes.
#include "GroupEditController.h"

#include "EditorDialogs.h"
#include "Formatters.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "core/bundle.h"
#include "core/format.h"

namespace bookvane {

namespace {

// Runs the dialog in which a fax or e-mail group is created or changed. edit loads the group into
// the fields and starts the dialog, and the callbacks keep the title and the ID field in step with
// the input. done checks the name, the ID, the ID's present holder and the members in that order,
// and writes after the last check. entryCatalog_, set at each opening, decides the ID range, the
// member type and the wording. m_opened stays the group the dialog was opened for, while
// groupEntry is the one written.
constexpr int kEmailGroupOffset = 6;  // e-mail groups are stored as 7-16 and shown as 1-10

}  // namespace

GroupEditController::GroupEditController()
    : EntryListEditor("Group", m_arrayOfMembers, {{model::kCatalogPersonal, "usercard16x16.ico"}}) {
  outlet("idTextField", idTextField);
  outlet("textGroudID", textGroudID);
  outlet("textGroudName", textGroudName);
  outlet("textMembersInGroup", textMembersInGroup);
  outlet("addOrDeleteButton", addOrDeleteButton);
  outlet("checkBtnSpecify", checkBtnSpecify);
  addAction("specifyAnAddressNumber:", [this](appkit::NSObject*) { specifyAnAddressNumber(); });
}

void GroupEditController::awakeFromNib() {
  nameTextField->setFormatter(lengthLimitFormatter(32));
  textGroudID->setStringValue(core::format("%@ :", {core::localized("Group ID")}));
  textGroudName->setStringValue(core::format("%@ :", {core::localized("Group Name")}));
  textMembersInGroup->setStringValue(core::localized("Members in Group:"));
  titleButtons(*addOrDeleteButton);
  checkBtnSpecify->setTitle(core::localized("Specify an Address Number"));
  window()->center();
}

// A stored e-mail ID of 9 is shown as 3 and 16 as 10, while a fax ID of 3 stays 3. An e-mail ID of
// 6 or less comes back unchanged, so the subtraction never yields zero or less.
int GroupEditController::shownIdentifier(int stored) const {
  return entryCatalog_ != model::kCatalogFaxGroup && stored > kEmailGroupOffset ? stored - kEmailGroupOffset
                                                                                : stored;
}

bool GroupEditController::edit(const model::EntryRef& entry, int catalog, model::AddressBookManager& manager,
                               core::UndoManager* undo) {
  auto group = std::dynamic_pointer_cast<model::GroupEntry>(entry);
  if (entry && !group) return false;
  beginEdit(manager, undo);
  // Any catalog but the fax one is edited as an e-mail group. This is settled first because the
  // formatter, the title and relatedType() depend on it.
  entryCatalog_ = catalog == model::kCatalogFaxGroup ? model::kCatalogFaxGroup : model::kCatalogEmailGroup;
  groupEntry = m_opened = group;
  appkit::NSWindow* w = window();
  if (!w) return false;
  installNumberFormatter(*idTextField, 1, entryCatalog_ == model::kCatalogFaxGroup ? 6 : 10);
  m_kindTitle = core::localized(entryCatalog_ == model::kCatalogFaxGroup ? "Group Dial" : "Group Address");
  const int id = showGroup(manager, group.get(), entryCatalog_, *nameTextField, m_arrayOfMembers);
  idTextField->setObjectValue(core::Value(shownIdentifier(id)));
  idTextField->setEnabled(checkBtnSpecify->state() != 0);
  updateTitle();
  addOrDeleteButton->setEnabled(!manager.addressEntriesOfType(relatedType()).empty());
  return runEdit(*w);
}

void GroupEditController::updateTitle() {
  // The translated kind is an argument too, so that no translation or name is ever a format.
  window()->setTitle(
      core::format("%@ - %03d : %@", {m_kindTitle, idTextField->intValue(), nameTextField->stringValue()}));
}

void GroupEditController::controlTextDidChange(appkit::NSTextField&) { updateTitle(); }

void GroupEditController::specifyAnAddressNumber() {
  const bool on = checkBtnSpecify->state() != 0;
  idTextField->setEnabled(on);
  if (on) return;
  // Clearing the box drops a typed number: an opened group gets its own ID back, a new one the ID
  // the manager offers.
  int id = m_opened ? m_opened->identifier() : addressBookManager->identifierOfAvailble(entryCatalog_);
  idTextField->setObjectValue(core::Value(shownIdentifier(id)));
  // Called directly so that the title shows the restored ID.
  controlTextDidChange(*idTextField);
}

void GroupEditController::addOrDelete() {
  chooseRelatedEntries("Member", m_arrayOfMembers, relatedType(), window()->title(), *addressBookManager,
                       *tableView_, m_sort);
}

void GroupEditController::done() {
  model::AddressBookManager& book = *addressBookManager;
  const bool fax = entryCatalog_ == model::kCatalogFaxGroup;
  const std::optional<std::string> name = acceptGroupName(*nameTextField);
  // A refused name ends OK before the ID is looked at. The range check must come before the
  // narrowing to 16 bits below; a shown 3 is stored as 3 for a fax group and as 9 for an e-mail
  // group.
  if (!name || !acceptIDInRange(*idTextField, "Group ID", 1, fax ? 6 : 10)) return;
  const int shown = idTextField->intValue();
  const auto stored = static_cast<std::uint16_t>(fax ? shown : shown + kEmailGroupOffset);
  // A decision to take over an ID holds only while the ID field still names that group.
  dropTakeOver(groupEntry, m_opened, stored);
  auto holder = std::dynamic_pointer_cast<model::GroupEntry>(
      book.findAddressEntryByIdentifier(stored, model::kCatalogDeviceGroups));
  // A group that keeps its own ID is its own holder and passes. A holder of the other catalog is
  // refused outright, for example an e-mail group stored under 4 when a fax group asks for 4.
  if (holder && holder != groupEntry) {
    if (holder->typeOfCatalog() != entryCatalog_) {
      const char* kind = holder->typeOfCatalog() == model::kCatalogFaxGroup ? "Fax Group" : "E-Mail Group";
      appkit::runAlertPanel(
          core::localized("Invalid group ID."),
          core::format(
              core::localized("A %@ entry with the ID you specified already exists. Specify a different ID."),
              {core::localized(kind)}));
      idTextField->selectText();
      return;
    }
    if (!takeOverID(groupEntry, holder, "No")) return;
  }
  if (!acceptGroupMembers(m_arrayOfMembers)) return;
  // A new group is made after the last check, so a refused OK leaves no empty group behind in
  // groupEntry.
  if (!groupEntry) {
    groupEntry = std::make_shared<model::GroupEntry>();
    fax ? groupEntry->setAsFaxGroup() : groupEntry->setAsEmailGroup();
  }
  writeGroup(book, groupEntry, stored, *name, m_arrayOfMembers, undoManager);
  finish(true);
}

}  // namespace bookvane
