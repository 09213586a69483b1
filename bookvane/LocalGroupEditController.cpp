// The PC-fax group editor: the ID fixed at opening, the checks and questions of OK, and the member writes.
#include "LocalGroupEditController.h"

#include "EditorDialogs.h"
#include "Formatters.h"
#include "PersonalEditController.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "core/bundle.h"
#include "core/format.h"
#include "core/text.h"

namespace bookvane {

LocalGroupEditController::LocalGroupEditController() : NSWindowController("LocalGroup") {
  outlet("tableView", tableView_);
  outlet("nameTextField", nameTextField);
  outlet("textGroupName", textGroupName);
  outlet("textMembersInGroup", textMembersInGroup);
  outlet("addOrDeleteButton", addOrDeleteButton);
  outlet("btnOK", btnOK);
  outlet("btnCancel", btnCancel);
  addAction("done:", [this](appkit::NSObject*) { done(); });
  addAction("cancel:", [this](appkit::NSObject*) { finish(false); });
  addAction("addOrDelete:", [this](appkit::NSObject*) { addOrDelete(); });
}

void LocalGroupEditController::awakeFromNib() {
  nameTextField->setFormatter(lengthLimitFormatter(32));
  textGroupName->setStringValue(core::format("%@ :", {core::localized("Group Name")}));
  textMembersInGroup->setStringValue(core::localized("Members in Group:"));
  addOrDeleteButton->setTitle(core::localized("Add or Delete\u2026"));
  btnOK->setTitle(core::localized("OK"));
  btnCancel->setTitle(core::localized("Cancel"));
  window()->center();
}

bool LocalGroupEditController::edit(const model::EntryRef& entry, int catalog,
                                    model::AddressBookManager& manager, core::UndoManager* undo) {
  auto group = std::dynamic_pointer_cast<model::GroupEntry>(entry);
  if (entry && !group) return false;
  closeWindow = response = m_isOverwrite = false;
  m_reservedEntryForOverwrite.reset();
  entryCatalog_ = catalog;
  groupEntry = group;
  addressBookManager = &manager;
  undoManager = undo;
  appkit::NSWindow* w = window();
  if (!w) return false;
  m_kindTitle = core::localized("PC Fax Group Dial", "LocalBook");
  m_arrayOfMembers.clear();
  if (group) {
    uid_ = group->identifier();
    if (group->name()) nameTextField->setStringValue(*group->name());
    if (auto members = manager.getMembersOfGroup(*group)) m_arrayOfMembers = *members;
  } else {
    uid_ = manager.identifierOfAvailble(model::kCatalogLocalGroup);
    nameTextField->setStringValue({});
  }
  updateTitle();
  addOrDeleteButton->setEnabled(manager.isLocalFaxEntryExists());
  tableView_->reloadData();
  runEditorWindow(*w, nameTextField, closeWindow);
  return response;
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

void LocalGroupEditController::finish(bool result) { finishDialog(closeWindow, response, result); }

void LocalGroupEditController::done() {
  model::AddressBookManager& book = *addressBookManager;
  nameTextField->setStringValue(std::string(core::cutUtf8(nameTextField->stringValue(), 32)));
  const std::string name = nameTextField->stringValue();
  if (name.empty()) {
    appkit::runAlertPanel(core::localized("Fill in\n\n") + core::localized("Group Name"), {});
    nameTextField->selectText();
    return;
  }
  // The windows never offer a taken ID here; the question stays for a book changed behind the dialog.
  auto holder = std::dynamic_pointer_cast<model::GroupEntry>(
      book.findAddressEntryByIdentifier(uid_, model::kCatalogLocalGroup));
  if (holder && holder != groupEntry) {
    if (!askToOverwriteID("No")) return;
    m_isOverwrite = true;
    m_reservedEntryForOverwrite = groupEntry;
    groupEntry = holder;
  }
  if (!acceptGroupMembers(m_arrayOfMembers)) return;
  if (!groupEntry) {
    groupEntry = std::make_shared<model::GroupEntry>();
    if (entryCatalog_ == model::kCatalogFaxGroup)
      groupEntry->setAsFaxGroup();
    else if (entryCatalog_ == model::kCatalogEmailGroup)
      groupEntry->setAsEmailGroup();
    else
      groupEntry->setAsPCFaxGroup();
  }
  if (groupEntry->identifier() != uid_) book.setEntryAsIntValue(groupEntry, uid_, "ID", undoManager, true);
  if (!groupEntry->name() || *groupEntry->name() != name)
    book.setEntry(groupEntry, core::Value(name), "Name", undoManager, true);
  writeGroupMembers(book, groupEntry, m_arrayOfMembers, undoManager);
  finish(true);
}

int LocalGroupEditController::numberOfRowsInTableView(appkit::NSTableView&) {
  return static_cast<int>(m_arrayOfMembers.size());
}

core::Value LocalGroupEditController::tableView(appkit::NSTableView&, appkit::NSTableColumn* column,
                                                int row) {
  return entryListCellValue(m_arrayOfMembers, column, row);
}

void LocalGroupEditController::tableViewWillDisplayCell(appkit::NSTableView&, appkit::NSCell& cell,
                                                        appkit::NSTableColumn*, int row) {
  setEntryListIcon(cell, m_arrayOfMembers, row, {{model::kCatalogLocalPersonal, "usercard16x16.ico"}});
}

void LocalGroupEditController::tableViewDidClickTableColumn(appkit::NSTableView& tv,
                                                            appkit::NSTableColumn& column) {
  m_sort.sortTableView(tv, &column, m_arrayOfMembers, true);
}

}  // namespace bookvane
