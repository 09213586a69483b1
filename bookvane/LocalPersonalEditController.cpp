// The PC-fax entry editor: the ID fixed at opening, the checks of OK, the duplicate question and the writes.
#include "LocalPersonalEditController.h"

#include "EditorDialogs.h"
#include "Formatters.h"
#include "InputAlerts.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "core/bundle.h"
#include "core/format.h"
#include "core/text.h"
#include "model/GroupEntry.h"
#include "model/InputChecks.h"

namespace bookvane {

namespace {

// Runs the dialog for one PC-fax entry and its group memberships. edit copies the entry into the
// fields and fixes its ID; done compares, trims, checks and then writes the values, the ID and the
// groups through the manager. m_opened is null for a new entry and stays so, while newEntry is
// filled by OK. The limits here serve both the typing formatters and the trimming in done.
struct FieldLimit {
  const char* key;
  int typing, cut;  // UTF-8 bytes; a cut of 0 leaves the text whole
};
// The number's cut of 0 is never applied: the trimming loop in done names the other three fields
// and hands their limits straight to cutUtf8. Adding the number there would pass a limit of 0.
constexpr FieldLimit kName{"Name", 32, 32}, kFax{"Phone Number", 50, 0}, kCompany{"Company", 64, 64},
    kNote{"Note", 254, 254};

}  // namespace

LocalPersonalEditController::LocalPersonalEditController()
    : EntryListEditor("LocalPersonalAddress", m_arrayOfOwnedGroups,
                      {{model::kCatalogLocalGroup, "Faxgroup.ico"}}) {
  outlet("phoneNumberTextField", phoneNumberTextField);
  outlet("companyTextField", companyTextField);
  outlet("noteTextField", noteTextField);
  outlet("textName", textName);
  outlet("textPhoneNum", textPhoneNum);
  outlet("textCompany", textCompany);
  outlet("textNote", textNote);
  outlet("textMember", textMember);
  outlet("addOrDeleteButton", addOrDeleteButton);
}

void LocalPersonalEditController::awakeFromNib() {
  // Must be read before the first updateTitle, which replaces the window's title; read later, it
  // would hold an entry's name instead of the format.
  titleFormat = window()->title();
  nameTextField->setFormatter(lengthLimitFormatter(kName.typing));
  phoneNumberTextField->setFormatter(lengthLimitFormatter(kFax.typing));
  companyTextField->setFormatter(lengthLimitFormatter(kCompany.typing));
  noteTextField->setFormatter(lengthLimitFormatter(kNote.typing));
  textName->setStringValue(core::format("%@ :", {core::localized("Name")}));
  textPhoneNum->setStringValue(core::format("%@ :", {core::localized("Phone Number")}));
  textCompany->setStringValue(core::format("%@ :", {core::localized("Company", "LocalBook")}));
  textNote->setStringValue(core::format("%@ :", {core::localized("Note", "LocalBook")}));
  textMember->setStringValue(core::localized("A Member of :"));
  titleButtons(*addOrDeleteButton);
  window()->center();
}

bool LocalPersonalEditController::edit(const model::EntryRef& entry, int, model::AddressBookManager& manager,
                                       core::UndoManager* undo) {
  auto local = std::dynamic_pointer_cast<model::LocalPersonalEntry>(entry);
  if (entry && !local) return false;
  beginEdit(manager, undo);
  // Both start as the same entry. OK gives newEntry a value for a new entry, but m_opened must
  // keep telling whether one was opened.
  newEntry = m_opened = local;
  appkit::NSWindow* w = window();
  if (!w) return false;
  m_arrayOfOwnedGroups.clear();
  if (local) {
    defaultIdentifier = local->identifier();
    if (local->name()) nameTextField->setStringValue(*local->name());
    phoneNumberTextField->setStringValue(local->faxNumber());
    companyTextField->setStringValue(local->company());
    noteTextField->setStringValue(local->note());
    for (const auto& g : manager.getOwnerGroupsOfPersonalEntry(*local)) m_arrayOfOwnedGroups.push_back(g);
  } else {
    // The ID is picked at opening and is the one written by OK, so identifier() gives the same
    // answer throughout the dialog.
    defaultIdentifier = manager.identifierOfAvailble(model::kCatalogLocalPersonal);
    for (appkit::NSTextField* f : {nameTextField, phoneNumberTextField, companyTextField, noteTextField})
      f->setStringValue({});
  }
  updateTitle();
  updateAddOrDeleteButton();
  tableView_->setEnabled(manager.isLocalGroupEntryExists());
  return runEdit(*w);
}

void LocalPersonalEditController::updateTitle() {
  // The file's title is the format and the name only ever its argument.
  window()->setTitle(core::format(titleFormat, {nameTextField->stringValue()}));
}

// Membership can be chosen once a number is typed and the book has a PC-fax group. It is worked
// out again after every text change, so clearing the number disables the button at once.
void LocalPersonalEditController::updateAddOrDeleteButton() {
  addOrDeleteButton->setEnabled(!phoneNumberTextField->stringValue().empty() &&
                                addressBookManager->isExistsOfEntryType(model::kCatalogLocalGroup));
}

void LocalPersonalEditController::controlTextDidChange(appkit::NSTextField&) {
  updateTitle();
  updateAddOrDeleteButton();
}

bool LocalPersonalEditController::controlTextViewDoCommandBySelector(appkit::NSTextField&,
                                                                     const std::string& selector) {
  // done itself is the callback, so leaving from a text field passes the same checks as the OK
  // button.
  return doneOnReturn(selector, [this] { done(); });
}

void LocalPersonalEditController::addOrDelete() {
  // Holds the rule of the button here too: without a number no groups are chosen.
  if (phoneNumberTextField->stringValue().empty()) return;
  chooseRelatedEntries("Membership", m_arrayOfOwnedGroups, model::kCatalogLocalGroup, window()->title(),
                       *addressBookManager, *tableView_, m_sort);
}

// A new entry counts as changed, and so does an opened one without a name. The ID can differ only
// if the entry's own ID changed after opening, because the dialog offers no field for it.
bool LocalPersonalEditController::isEdit() const {
  if (!m_opened) return true;
  const model::LocalPersonalEntry& e = *m_opened;
  if (e.identifier() != defaultIdentifier) return true;
  if (!e.name() || *e.name() != nameTextField->stringValue()) return true;
  if (e.faxNumber() != phoneNumberTextField->stringValue() ||
      e.company() != companyTextField->stringValue() || e.note() != noteTextField->stringValue())
    return true;
  return !ownerGroupsMatch(*addressBookManager, e, m_arrayOfOwnedGroups);
}

void LocalPersonalEditController::done() {
  model::AddressBookManager& book = *addressBookManager;
  // An unchanged entry closes before the checks, so one that would fail them can still be left
  // with OK. The answer is then NO, as nothing was written.
  if (m_opened && !isEdit()) return finish(false);
  // The trimmed text goes back into the fields before they are read, so the checks, the look-up
  // and the write all use the same values. Limits count bytes: eleven three-byte characters take
  // 33 and exceed the name's 32.
  for (auto [field, limit] : {std::pair{nameTextField, kName.cut}, std::pair{companyTextField, kCompany.cut},
                              std::pair{noteTextField, kNote.cut}})
    field->setStringValue(std::string(core::cutUtf8(field->stringValue(), static_cast<size_t>(limit))));
  const std::string name = nameTextField->stringValue(), fax = phoneNumberTextField->stringValue();
  if (name.empty() || fax.empty()) {
    // With both missing the text is "Fill in", an empty line, "Name" and "Phone Number" on lines
    // of their own. The cursor then goes to the name first.
    std::string message = core::localized("Fill in\n\n");
    if (name.empty()) message += core::localized("Name");
    if (fax.empty()) message += "\n" + core::localized("Phone Number");
    appkit::runAlertPanel(message, {});
    (name.empty() ? nameTextField : phoneNumberTextField)->selectText();
    return;
  }
  if (!model::IsUsedFromStringTable(fax, model::kPhoneNumberCharacters)) {
    ShowFaxCheckError(core::localized("Phone Number"));
    phoneNumberTextField->selectText();
    return;
  }
  core::Dict query;
  query.set("Name", name);
  query.set("Phone Number", fax);
  // The look-up leaves out the edited entry, so another entry with these values is found wherever it lies.
  if (book.findAddressEntryByQueryDictWithoutEntry(query, model::kCatalogLocalPersonal, m_opened.get()) &&
      appkit::runAlertPanel(
          core::localized("The same Name and Phone Number have already existed. Do you want to save them?",
                          "LocalBook"),
          {}, core::localized("Yes"), core::localized("Cancel")) != 1)
    return;
  if (!newEntry) newEntry = std::make_shared<model::LocalPersonalEntry>();
  const std::pair<const FieldLimit*, appkit::NSTextField*> fields[] = {{&kName, nameTextField},
                                                                       {&kFax, phoneNumberTextField},
                                                                       {&kCompany, companyTextField},
                                                                       {&kNote, noteTextField}};
  for (const auto& [limit, field] : fields) {
    const std::string text = field->stringValue();
    // Only differing values are written. A key for which the entry has no value is written even
    // when the field is empty, which matters for a new entry.
    std::optional<std::string> stored = newEntry->valueForKey(limit->key);
    if (!stored || *stored != text) book.setEntry(newEntry, core::Value(text), limit->key, undoManager, true);
  }
  // The old membership has to be read before writeOwnerGroups changes it, since that call takes
  // both the old and the new list.
  const auto oldGroups = book.getOwnerGroupsOfPersonalEntry(*newEntry);
  book.setEntryAsIntValue(newEntry, defaultIdentifier, "ID", undoManager, true);
  writeOwnerGroups(book, newEntry, oldGroups, m_arrayOfOwnedGroups, undoManager);
  finish(true);
}

}  // namespace bookvane
