// The speed-dial entry editor: its checks in order, the overwrite question, and the writes with undo.
#include "PersonalEditController.h"

#include <algorithm>

#include "Formatters.h"
#include "InputAlerts.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "core/bundle.h"
#include "core/format.h"
#include "core/text.h"
#include "model/InputChecks.h"

namespace bookvane {

namespace {

// Edits one speed-dial entry in a modal dialog, from filling the fields to writing them back. edit
// loads the entry, or defaults for a new one, into the fields and m_arrayOfOwnedGroups, and
// runEdit then runs the window. done goes through its checks and questions in order and returns to
// the open dialog at the first one that fails or is declined, so the field and membership writes
// come after the last question. Those writes share one undo manager.
bool differs(const std::optional<std::string>& stored, const std::string& field) {
  return stored.value_or(std::string()) != field;
}

}  // namespace

// Bases are constructed before members, so the base constructor may keep a reference to
// m_arrayOfOwnedGroups but must not read it yet.
PersonalEditController::PersonalEditController()
    : EntryListEditor(
          "PersonalAddress", m_arrayOfOwnedGroups,
          {{model::kCatalogFaxGroup, "Faxgroup.ico"}, {model::kCatalogEmailGroup, "Mailgroup.ico"}}) {
  outlet("idTextField", idTextField);
  outlet("phoneNumberTextField", phoneNumberTextField);
  outlet("emailAddressTextField", emailAddressTextField);
  outlet("textID", textID);
  outlet("textName", textName);
  outlet("textPhoneNum", textPhoneNum);
  outlet("textEMail", textEMail);
  outlet("textMember", textMember);
  outlet("btnAddorDelete", btnAddorDelete);
  outlet("checkBtnSpecify", checkBtnSpecify);
  addAction("specifyAnAddressNumber:", [this](appkit::NSObject*) { specifyAnAddressNumber(); });
}

void PersonalEditController::awakeFromNib() {
  addOrDeleteButton = btnAddorDelete;
  // Saved before updateTitle first replaces the window's title, because every later title is
  // formatted from this text.
  titleFormat = window()->title();
  installNumberFormatter(*idTextField, 1, 99);
  nameTextField->setFormatter(lengthLimitFormatter(32));
  phoneNumberTextField->setFormatter(lengthLimitFormatter(50));
  emailAddressTextField->setFormatter(lengthLimitFormatter(64));
  textID->setStringValue(core::localized("ID (Speed Dial Number):"));
  textName->setStringValue(core::format("%@ :", {core::localized("Name")}));
  textPhoneNum->setStringValue(core::format("%@ :", {core::localized("Phone Number")}));
  textEMail->setStringValue(core::format("%@ :", {core::localized("E-Mail Address")}));
  textMember->setStringValue(core::localized("A Member of :"));
  titleButtons(*btnAddorDelete);
  checkBtnSpecify->setTitle(core::localized("Specify an Address Number"));
  window()->center();
}

bool PersonalEditController::edit(const model::EntryRef& entry, int, model::AddressBookManager& manager,
                                  core::UndoManager* undo) {
  auto personal = std::dynamic_pointer_cast<model::PersonalEntry>(entry);
  // A null entry is allowed and starts a new one; an entry of another type is refused before the
  // dialog opens.
  if (entry && !personal) return false;
  return edit(personal, manager, undo);
}

bool PersonalEditController::edit(const std::shared_ptr<model::PersonalEntry>& entry,
                                  model::AddressBookManager& manager, core::UndoManager* undo) {
  beginEdit(manager, undo);
  // m_opened stays the entry that isEdit compares with, while newEntry is the one done writes and,
  // if there is none, creates.
  newEntry = m_opened = entry;
  // Asking for the window loads it, which connects the outlets, so this must come before the
  // fields are filled.
  appkit::NSWindow* w = window();
  if (!w) return false;
  if (entry) {
    defaultIdentifier = entry->identifier();
    if (entry->name()) nameTextField->setStringValue(*entry->name());
    if (auto fax = entry->valueForKey("Phone Number")) phoneNumberTextField->setStringValue(*fax);
    if (auto mail = entry->valueForKey("E-Mail Address")) emailAddressTextField->setStringValue(*mail);
    m_arrayOfOwnedGroups.clear();
    for (const auto& g : manager.getOwnerGroupsOfPersonalEntry(*entry)) m_arrayOfOwnedGroups.push_back(g);
  } else {
    // The proposed ID is kept in defaultIdentifier as well as in the field, so that clearing the
    // checkbox can restore it.
    defaultIdentifier = manager.identifierOfAvailble(model::kCatalogPersonal);
    nameTextField->setStringValue({});
    phoneNumberTextField->setStringValue({});
    emailAddressTextField->setStringValue({});
    m_arrayOfOwnedGroups.clear();
  }
  idTextField->setObjectValue(core::Value(static_cast<int>(defaultIdentifier)));
  // The checkbox keeps its state between runs of the same controller, so the field has to be
  // brought in line with it here.
  idTextField->setEnabled(checkBtnSpecify->state() != 0);
  updateTitle();
  updateAddOrDeleteButton();
  tableView_->setEnabled(manager.isGroupEntryExists());
  return runEdit(*w);
}

void PersonalEditController::updateTitle() {
  // The file's title is the format; the ID and the name are only ever its arguments.
  window()->setTitle(core::format(titleFormat, {idTextField->intValue(), nameTextField->stringValue()}));
}

void PersonalEditController::updateAddOrDeleteButton() {
  // A kind counts when its field is filled and the book has groups of that kind. With only a fax
  // number entered and only e-mail groups in the book, the button stays disabled.
  const bool fax = !phoneNumberTextField->stringValue().empty() &&
                   addressBookManager->isExistsOfEntryType(model::kCatalogFaxGroup);
  const bool mail = !emailAddressTextField->stringValue().empty() &&
                    addressBookManager->isExistsOfEntryType(model::kCatalogEmailGroup);
  addOrDeleteButton->setEnabled(fax || mail);
}

void PersonalEditController::controlTextDidChange(appkit::NSTextField&) {
  updateTitle();
  updateAddOrDeleteButton();
}

bool PersonalEditController::controlTextViewDoCommandBySelector(appkit::NSTextField&,
                                                                const std::string& selector) {
  return doneOnReturn(selector, [this] { done(); });
}

void PersonalEditController::specifyAnAddressNumber() {
  const bool on = checkBtnSpecify->state() != 0;
  idTextField->setEnabled(on);
  if (!on) {
    idTextField->setObjectValue(core::Value(static_cast<int>(defaultIdentifier)));
    // The change handler is called directly, so that the title shows the restored ID.
    controlTextDidChange(*idTextField);
  }
}

// Tells whether the list holds groups the entry no longer fits because one of its fields was
// emptied. With no fax number, an e-mail address and one fax group in the list, the result is
// true. Both callers rule out two empty fields beforehand, since in that case only the fax groups
// would be looked for.
bool PersonalEditController::needUpdateOwnersArray() const {
  if (m_arrayOfOwnedGroups.empty()) return false;
  const bool noFax = phoneNumberTextField->stringValue().empty();
  const bool noMail = emailAddressTextField->stringValue().empty();
  if (!noFax && !noMail) return false;
  const int kind = noFax ? model::kCatalogFaxGroup : model::kCatalogEmailGroup;
  return std::any_of(m_arrayOfOwnedGroups.begin(), m_arrayOfOwnedGroups.end(),
                     [&](const model::EntryRef& g) { return g->typeOfCatalog() == kind; });
}

bool PersonalEditController::askAndUpdateOwnersArray() {
  const bool noFax = phoneNumberTextField->stringValue().empty();
  // Any answer but 1 leaves the list as it was, and the callers then stop too.
  if (ShowTipInformationForRemoveFromGroup(noFax) != 1) return false;
  const int kind = noFax ? model::kCatalogFaxGroup : model::kCatalogEmailGroup;
  // This changes the dialog's list alone; the memberships in the book follow when done writes
  // them.
  std::erase_if(m_arrayOfOwnedGroups, [&](const model::EntryRef& g) { return g->typeOfCatalog() == kind; });
  tableView_->reloadData();
  m_sort.resortTableView(*tableView_, m_arrayOfOwnedGroups);
  return true;
}

void PersonalEditController::addOrDelete() {
  const bool fax = !phoneNumberTextField->stringValue().empty();
  const bool mail = !emailAddressTextField->stringValue().empty();
  if (!fax && !mail) return;
  if (needUpdateOwnersArray() && !askAndUpdateOwnersArray()) return;
  // Each filled field adds its group kind: a fax number alone passes kCatalogFaxGroup, both fields
  // pass the sum of the two constants.
  const int related = (fax ? model::kCatalogFaxGroup : 0) + (mail ? model::kCatalogEmailGroup : 0);
  chooseRelatedEntries("Membership", m_arrayOfOwnedGroups, related, window()->title(), *addressBookManager,
                       *tableView_, m_sort);
}

bool PersonalEditController::isEdit() const {
  // A new entry has nothing to compare with and always counts as edited.
  if (!m_opened) return true;
  const model::PersonalEntry& e = *m_opened;
  if (idTextField->intValue() != e.identifier()) return true;
  // A missing name counts as a difference even when the field is empty, whereas a missing phone
  // number or e-mail address equals an empty field.
  if (!e.name() || *e.name() != nameTextField->stringValue()) return true;
  if (differs(e.valueForKey("Phone Number"), phoneNumberTextField->stringValue()) ||
      differs(e.valueForKey("E-Mail Address"), emailAddressTextField->stringValue()))
    return true;
  return !ownerGroupsMatch(*addressBookManager, e, m_arrayOfOwnedGroups);
}

void PersonalEditController::done() {
  model::AddressBookManager& book = *addressBookManager;
  // A decision to take over an ID holds only while the ID field still names that entry.
  dropTakeOver(newEntry, m_opened, idTextField->intValue());
  // OK on an unchanged entry closes the dialog without checks, questions or writes.
  if (m_opened && !isEdit()) return finish(false);

  // The texts are cut in the fields before they are read, so the checks, the duplicate search and
  // the writes all work on what the dialog shows.
  nameTextField->setStringValue(std::string(core::cutUtf8(nameTextField->stringValue(), 32)));
  emailAddressTextField->setStringValue(std::string(core::cutUtf8(emailAddressTextField->stringValue(), 64)));
  const std::string name = nameTextField->stringValue(), fax = phoneNumberTextField->stringValue(),
                    mail = emailAddressTextField->stringValue();

  // A name and at least one of the two addresses are required. With a name but neither address,
  // the message lists only the phone number and e-mail address, and the phone field is selected.
  if (name.empty() || (fax.empty() && mail.empty())) {
    std::string message = core::localized("Fill in\n\n");
    if (name.empty()) message += core::localized("Name") + "\n";
    if (fax.empty() && mail.empty())
      message += core::localized("Phone Number") + core::format(" %@ ", {core::localized("or")}) +
                 core::localized("E-Mail Address");
    appkit::runAlertPanel(message, {});
    (name.empty() ? nameTextField : phoneNumberTextField)->selectText();
    return;
  }
  if (!acceptIDInRange(*idTextField, "ID (Speed Dial Number)", 1, 99)) return;
  // Read after the range check, so id is between 1 and 99 and the later cast to 16 bits cannot
  // change it.
  const int id = idTextField->intValue();
  if (!model::IsUsedFromStringTable(fax, model::kPhoneNumberCharacters)) {
    ShowFaxCheckError(core::localized("Phone Number"));
    phoneNumberTextField->selectText();
    return;
  }
  if (!model::IsValidEmailAddress(mail)) {
    ShowMailCheckError(core::localized("E-Mail Address"));
    emailAddressTextField->selectText();
    return;
  }
  core::Dict query;
  query.set("Name", name);
  query.set("Phone Number", fax);
  query.set("E-Mail Address", mail);
  // A duplicate is allowed but must be confirmed: any answer other than 1 returns to the dialog.
  if (book.findAddressEntryByQueryDictWithoutEntry(query, model::kCatalogPersonal, newEntry.get()) &&
      appkit::runAlertPanel(
          core::localized(
              "The same Name, Phone Number and E-Mail Address already exist. Do you want to save them?"),
          {}, core::localized("Yes"), core::localized("Cancel")) != 1)
    return;
  auto holder = std::dynamic_pointer_cast<model::PersonalEntry>(
      book.findAddressEntryByIdentifier(static_cast<std::uint16_t>(id), model::kCatalogPersonal));
  // An entry that keeps its own ID finds itself here, so only a different holder leads to the
  // take-over question.
  if (holder && holder != newEntry) {
    if (!takeOverID(newEntry, holder, "Cancel")) {
      idTextField->selectText();
      return;
    }
  }
  // Checked again here because a field may have been emptied since the groups were chosen.
  if (needUpdateOwnersArray() && !askAndUpdateOwnersArray()) return;
  // Created only after the last question, so an OK that stops earlier leaves no blank entry
  // behind.
  if (!newEntry) newEntry = std::make_shared<model::PersonalEntry>();

  const std::pair<const char*, const std::string*> values[] = {
      {"Name", &name}, {"Phone Number", &fax}, {"E-Mail Address", &mail}};
  for (const auto& [key, text] : values) {
    std::optional<std::string> stored = newEntry->valueForKey(key);
    // Unchanged values are skipped and so add no write to undo. A value that was never stored is
    // written even when its field is empty.
    if (!stored || *stored != *text) book.setEntry(newEntry, core::Value(*text), key, undoManager, true);
  }
  // Read before any membership changes, because both branches below need the groups the entry
  // belonged to until now.
  const auto oldGroups = book.getOwnerGroupsOfPersonalEntry(*newEntry);
  auto asGroup = [](const model::EntryRef& e) { return std::dynamic_pointer_cast<model::GroupEntry>(e); };
  // Suppose entry 5 is in groups A and B, and the dialog now says ID 7 and lists only B. The entry
  // leaves A and B while it is still 5, becomes 7 and then joins B. Adding it before the ID change
  // would list it under 5. With an unchanged ID, writeOwnerGroups gets the old and new lists
  // instead.
  if (id != newEntry->identifier()) {
    // Re-keying: out of the old groups under the old ID, the new ID, into the list's groups.
    for (const auto& g : oldGroups) book.deleteMember(newEntry, g, undoManager, true, true);
    book.setEntryAsIntValue(newEntry, id, "ID", undoManager, true);
    for (const auto& g : m_arrayOfOwnedGroups) book.addMember(newEntry, asGroup(g), undoManager, true, true);
  } else {
    writeOwnerGroups(book, newEntry, oldGroups, m_arrayOfOwnedGroups, undoManager);
  }
  finish(true);
}

}  // namespace bookvane
