// The group editor: shown and stored IDs, the checks of OK, the overwrite question and the member writes.
#include "GroupEditController.h"

#include "EditorDialogs.h"
#include "Formatters.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "core/bundle.h"
#include "core/format.h"
#include "core/text.h"

namespace bookvane {

namespace {

constexpr int kEmailGroupOffset = 6;  // e-mail groups are stored as 7-16 and shown as 1-10

}  // namespace

GroupEditController::GroupEditController() : NSWindowController("Group") {
  outlet("tableView", tableView_);
  outlet("idTextField", idTextField);
  outlet("nameTextField", nameTextField);
  outlet("textGroudID", textGroudID);
  outlet("textGroudName", textGroudName);
  outlet("textMembersInGroup", textMembersInGroup);
  outlet("addOrDeleteButton", addOrDeleteButton);
  outlet("btnOK", btnOK);
  outlet("btnCancel", btnCancel);
  outlet("checkBtnSpecify", checkBtnSpecify);
  addAction("done:", [this](appkit::NSObject*) { done(); });
  addAction("cancel:", [this](appkit::NSObject*) { finish(false); });
  addAction("addOrDelete:", [this](appkit::NSObject*) { addOrDelete(); });
  addAction("specifyAnAddressNumber:", [this](appkit::NSObject*) { specifyAnAddressNumber(); });
}

void GroupEditController::awakeFromNib() {
  nameTextField->setFormatter(lengthLimitFormatter(32));
  textGroudID->setStringValue(core::format("%@ :", {core::localized("Group ID")}));
  textGroudName->setStringValue(core::format("%@ :", {core::localized("Group Name")}));
  textMembersInGroup->setStringValue(core::localized("Members in Group:"));
  addOrDeleteButton->setTitle(core::localized("Add or Delete\u2026"));
  btnOK->setTitle(core::localized("OK"));
  btnCancel->setTitle(core::localized("Cancel"));
  checkBtnSpecify->setTitle(core::localized("Specify an Address Number"));
  window()->center();
}

int GroupEditController::shownIdentifier(int stored) const {
  return entryCatalog_ != model::kCatalogFaxGroup && stored > kEmailGroupOffset ? stored - kEmailGroupOffset
                                                                                : stored;
}

bool GroupEditController::edit(const model::EntryRef& entry, int catalog, model::AddressBookManager& manager,
                               core::UndoManager* undo) {
  auto group = std::dynamic_pointer_cast<model::GroupEntry>(entry);
  if (entry && !group) return false;
  closeWindow = response = m_isOverwrite = false;
  m_reservedEntryForOverwrite.reset();
  entryCatalog_ = catalog == model::kCatalogFaxGroup ? model::kCatalogFaxGroup : model::kCatalogEmailGroup;
  groupEntry = m_opened = group;
  addressBookManager = &manager;
  undoManager = undo;
  appkit::NSWindow* w = window();
  if (!w) return false;
  installNumberFormatter(*idTextField, 1, entryCatalog_ == model::kCatalogFaxGroup ? 6 : 10);
  m_kindTitle = core::localized(entryCatalog_ == model::kCatalogFaxGroup ? "Group Dial" : "Group Address");
  int id;
  m_arrayOfMembers.clear();
  if (group) {
    id = group->identifier();
    if (group->name()) nameTextField->setStringValue(*group->name());
    if (auto members = manager.getMembersOfGroup(*group)) m_arrayOfMembers = *members;
  } else {
    id = manager.identifierOfAvailble(entryCatalog_);
    nameTextField->setStringValue({});
  }
  idTextField->setObjectValue(core::Value(shownIdentifier(id)));
  idTextField->setEnabled(checkBtnSpecify->state() != 0);
  updateTitle();
  addOrDeleteButton->setEnabled(!manager.addressEntriesOfType(relatedType()).empty());
  tableView_->reloadData();
  runEditorWindow(*w, nameTextField, closeWindow);
  return response;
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
  int id = m_opened ? m_opened->identifier() : addressBookManager->identifierOfAvailble(entryCatalog_);
  idTextField->setObjectValue(core::Value(shownIdentifier(id)));
  controlTextDidChange(*idTextField);
}

void GroupEditController::addOrDelete() {
  chooseRelatedEntries("Member", m_arrayOfMembers, relatedType(), window()->title(), *addressBookManager,
                       *tableView_, m_sort);
}

void GroupEditController::finish(bool result) { finishDialog(closeWindow, response, result); }

void GroupEditController::done() {
  model::AddressBookManager& book = *addressBookManager;
  const bool fax = entryCatalog_ == model::kCatalogFaxGroup;
  nameTextField->setStringValue(std::string(core::cutUtf8(nameTextField->stringValue(), 32)));
  const std::string name = nameTextField->stringValue();
  if (name.empty()) {
    appkit::runAlertPanel(core::localized("Fill in\n\n") + core::localized("Group Name"), {});
    nameTextField->selectText();
    return;
  }
  const int shown = idTextField->intValue(), last = fax ? 6 : 10;
  if (shown < 1 || shown > last) {
    appkit::runAlertPanel(
        core::format(core::localized("The value of %@ is illegal."), {core::localized("Group ID")}),
        core::format(core::localized("Please specify the number within the range from %d to %d."),
                     {1, last}));
    idTextField->selectText();
    return;
  }
  const auto stored = static_cast<std::uint16_t>(fax ? shown : shown + kEmailGroupOffset);
  // A decision to take over an ID holds only while the ID field still names that group.
  if (m_isOverwrite && groupEntry && groupEntry->identifier() != stored) {
    m_isOverwrite = false;
    groupEntry = m_opened;
    m_reservedEntryForOverwrite.reset();
  }
  auto holder = std::dynamic_pointer_cast<model::GroupEntry>(
      book.findAddressEntryByIdentifier(stored, model::kCatalogDeviceGroups));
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
    if (!askToOverwriteID("No")) return;
    m_isOverwrite = true;
    m_reservedEntryForOverwrite = groupEntry;
    groupEntry = holder;
  }
  if (!acceptGroupMembers(m_arrayOfMembers)) return;
  if (!groupEntry) {
    groupEntry = std::make_shared<model::GroupEntry>();
    fax ? groupEntry->setAsFaxGroup() : groupEntry->setAsEmailGroup();
  }
  if (groupEntry->identifier() != stored)
    book.setEntryAsIntValue(groupEntry, stored, "ID", undoManager, true);
  if (!groupEntry->name() || *groupEntry->name() != name)
    book.setEntry(groupEntry, core::Value(name), "Name", undoManager, true);
  writeGroupMembers(book, groupEntry, m_arrayOfMembers, undoManager);
  finish(true);
}

int GroupEditController::numberOfRowsInTableView(appkit::NSTableView&) {
  return static_cast<int>(m_arrayOfMembers.size());
}

core::Value GroupEditController::tableView(appkit::NSTableView&, appkit::NSTableColumn* column, int row) {
  return entryListCellValue(m_arrayOfMembers, column, row);
}

void GroupEditController::tableViewWillDisplayCell(appkit::NSTableView&, appkit::NSCell& cell,
                                                   appkit::NSTableColumn*, int row) {
  setEntryListIcon(cell, m_arrayOfMembers, row, {{model::kCatalogPersonal, "usercard16x16.ico"}});
}

void GroupEditController::tableViewDidClickTableColumn(appkit::NSTableView& tv,
                                                       appkit::NSTableColumn& column) {
  m_sort.sortTableView(tv, &column, m_arrayOfMembers, true);
}

}  // namespace bookvane
