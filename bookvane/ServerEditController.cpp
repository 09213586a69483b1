// The server editor: change flags, the server type and default port, the checks of OK and the writes.
#include "ServerEditController.h"

#include "EditorDialogs.h"
#include "Formatters.h"
#include "InputAlerts.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "core/bundle.h"
#include "core/format.h"
#include "core/text.h"
#include "model/AddressBookManager.h"
#include "model/InputChecks.h"

namespace bookvane {

namespace {

// Runs the dialog that creates or edits one server entry. edit() fills the fields and blocks in a
// modal loop; while it runs, field changes and button actions keep m_editFlag, the title and the
// enabled fields in step. OK goes to done(), which checks the input first and writes to the entry
// last, so a refused OK leaves the entry as it was and the dialog open. finish() ends the loop and
// sets the response that edit() returns. m_opened stays the entry being edited, while serverEntry
// is the one written and can switch to the holder of a chosen ID.
constexpr const char* kUI = "ServerAddressUI";

std::string labelOf(const char* key) { return core::format("%@:", {core::localized(key)}); }

}  // namespace

// The strings are the names by which the interface file reaches these pointers and handlers, so
// their spelling must match it, odd spellings included. The handlers ignore the sender and read
// the controls through the members.
ServerEditController::ServerEditController() : NSWindowController("ServerAddress") {
  outlet("idTextField", idTextField);
  outlet("nameTextField", nameTextField);
  outlet("addressTextField", addressTextField);
  outlet("shareNameTextField", shareNameTextField);
  outlet("pathTextField", pathTextField);
  outlet("userNameTextField", userNameTextField);
  outlet("passwordTextField", passwordTextField);
  outlet("pswConfirmTextField", pswConfirmTextField);
  outlet("portNumberTextField", portNumberTextField);
  outlet("serverTypeMatrix", serverTypeMatrix);
  outlet("pTextID", pTextID);
  outlet("pTextName", pTextName);
  outlet("pTextServerType", pTextServerType);
  outlet("pTextName_IP", pTextName_IP);
  outlet("pTextShereName", pTextShereName);
  outlet("pTextPath", pTextPath);
  outlet("pTextLogName", pTextLogName);
  outlet("pTextLogPW", pTextLogPW);
  outlet("pTextCPW", pTextCPW);
  outlet("pTextPortNum", pTextPortNum);
  outlet("useDefultPortCheckButton", useDefultPortCheckButton);
  outlet("specifyAnAddress", specifyAnAddress);
  outlet("btnOK", btnOK);
  outlet("btnCancel", btnCancel);
  addAction("done:", [this](appkit::NSObject*) { done(); });
  addAction("cancel:", [this](appkit::NSObject*) { finish(false); });
  addAction("serverTypeChanged:", [this](appkit::NSObject*) { serverTypeChanged(); });
  addAction("useDefultPortNumber:", [this](appkit::NSObject*) { useDefultPortNumber(); });
  addAction("specifyAnAddressNumber:", [this](appkit::NSObject*) { specifyAnAddressNumber(); });
}

// Sets up what stays the same for every use of the dialog: input limits, labels and button titles.
// Values that depend on the entry are filled in by edit().
void ServerEditController::awakeFromNib() {
  installNumberFormatter(*idTextField, 1, 32);
  nameTextField->setFormatter(lengthLimitFormatter(32));
  addressTextField->setFormatter(lengthLimitFormatter(64));
  shareNameTextField->setFormatter(lengthLimitFormatter(32));
  pathTextField->setFormatter(lengthLimitFormatter(96));
  userNameTextField->setFormatter(lengthLimitFormatter(97));  // the width of the device record's field
  passwordTextField->setFormatter(lengthLimitFormatter(32));
  pswConfirmTextField->setFormatter(lengthLimitFormatter(32));
  auto port = std::make_unique<PortFormatter>();
  port->setFormat("#0");
  portNumberTextField->setFormatter(std::move(port));
  pTextID->setStringValue(core::localized("Address ID:"));
  pTextName->setStringValue(labelOf("Name"));
  pTextServerType->setStringValue(labelOf("Server Type"));
  pTextName_IP->setStringValue(labelOf("Server Name/IP Address"));
  pTextShereName->setStringValue(labelOf("Share Name"));
  pTextPath->setStringValue(labelOf("Path"));
  pTextLogName->setStringValue(labelOf("Login Name"));
  pTextLogPW->setStringValue(labelOf("Login Password"));
  pTextCPW->setStringValue(labelOf("Confirm Login Password"));
  pTextPortNum->setStringValue(labelOf("Port Number"));
  useDefultPortCheckButton->setTitle(core::localized("Use Default Port Number"));
  specifyAnAddress->setTitle(core::localized("Specify an Address Number"));
  btnOK->setTitle(core::localized("OK"));
  btnCancel->setTitle(core::localized("Cancel"));
  // Column 0 must remain the SMB cell and column 1 the FTP cell, because isSMB() and edit() rely
  // on the column position and not on the title.
  int column = 0;
  for (const auto& cell : serverTypeMatrix->subviews())
    cell->setTitle(core::localized(column++ == 0 ? "Computer (SMB)" : "Server (FTP)"));
  window()->center();
}

// For example, 139 passes for SMB but not for FTP, 21 the other way round, 5000 passes for both
// and 4999 for neither.
bool ServerEditController::isPortAllowed(long port, bool smb) {
  return (port >= 5000 && port <= 65535) || (smb && port == 139) || (!smb && port == 21);
}

bool ServerEditController::edit(const model::EntryRef& entry, int, model::AddressBookManager& manager,
                                core::UndoManager* undo) {
  // A null entry gives a null server and means a new record; an entry of another type is refused
  // before any state of the dialog changes.
  auto server = std::dynamic_pointer_cast<model::ServerEntry>(entry);
  if (entry && !server) return false;
  // The flags and the reserved entry are cleared first, so that a result of an earlier run can't
  // show through when this one is cancelled.
  closeWindow = response = m_isOverwrite = false;
  m_reservedEntryForOverwrite.reset();
  // Both start as the same entry, or both null for a new record. They part only when done()
  // creates an entry or takes over another one.
  serverEntry = m_opened = server;
  addressBookManager = &manager;
  undoManager = undo;
  // Comes before any use of the fields, since the window controller connects them when it loads
  // its window.
  appkit::NSWindow* w = window();
  if (!w) return false;
  if (server) {
    // Cleared for an opened entry only; without m_opened, done() and passwordEntered() don't look
    // at the flags.
    m_editFlag.fill(false);
    idTextField->setObjectValue(core::Value(static_cast<int>(server->identifier())));
    if (server->name()) nameTextField->setStringValue(*server->name());
    addressTextField->setStringValue(server->address());
    pathTextField->setStringValue(server->path());
    userNameTextField->setStringValue(server->userName());
    const bool ftp = server->typeOfServer() == model::ServerEntry::kFTPServer;
    serverTypeMatrix->selectCellAtColumn(ftp ? 1 : 0);
    if (!ftp) shareNameTextField->setStringValue(server->shareName());
    shareNameTextField->setEnabled(server->typeOfServer() == model::ServerEntry::kSMBComputer);
    // The real password is not shown. As long as nobody types here, flag 6 stays false and done()
    // leaves the stored password alone, so the mask itself is not written.
    passwordTextField->setStringValue(kPasswordMask);
    pswConfirmTextField->setStringValue(kPasswordMask);
    portNumberTextField->setStringValue(std::to_string(server->portNumber()));
    // A port equal to the type's default ticks the box and locks the field; another one, such as
    // 5000, leaves the box off and the field open.
    const bool isDefault = server->portNumber() == model::ServerEntry::defaltPortWithServerType(ftp ? 1 : 2);
    useDefultPortCheckButton->setState(isDefault ? 1 : 0);
    portNumberTextField->setEnabled(!isDefault);
  } else {
    idTextField->setObjectValue(
        core::Value(static_cast<int>(manager.identifierOfAvailble(model::kCatalogServer))));
    for (appkit::NSTextField* f : {nameTextField, addressTextField, shareNameTextField, pathTextField,
                                   userNameTextField, passwordTextField, pswConfirmTextField})
      f->setStringValue({});
    // A new record starts as SMB with 139, the one port below 5000 that isPortAllowed() accepts
    // for that type.
    serverTypeMatrix->selectCellAtColumn(0);
    portNumberTextField->setStringValue("139");
  }
  // The number can be edited only while the box is ticked; otherwise the entry keeps its own ID or
  // the one the manager offered.
  idTextField->setEnabled(specifyAnAddress->state() != 0);
  updateTitle();
  // Blocks until finish() has set closeWindow and stopped the modal loop, so response is final on
  // the next line.
  runEditorWindow(*w, nameTextField, closeWindow);
  return response;
}

// Builds the title from the fields and not from the entry, so it follows typing: ID 7 and name
// "Scans" give "Server Address - 007 : Scans" in English.
void ServerEditController::updateTitle() {
  window()->setTitle(core::format("%@ - %03d : %@", {core::localized("Server Address"),
                                                     idTextField->intValue(), nameTextField->stringValue()}));
}

void ServerEditController::controlTextDidChange(appkit::NSTextField& field) {
  textDidChangeWithControlTag(field.tag());
}

bool ServerEditController::controlTextViewDoCommandBySelector(appkit::NSTextField&,
                                                              const std::string& selector) {
  return doneOnReturn(selector, [this] { done(); });
}

// Compares a field with the opened entry and stores the result at index tag - 1, so tag 7
// (password) sets flag 6, which passwordEntered() reads. Typing the old value back clears the flag
// again. For a new record there is nothing to compare with, and only the title is updated.
void ServerEditController::textDidChangeWithControlTag(int tag) {
  if (tag == 1 || tag == 2) updateTitle();
  if (!m_opened || tag < 1 || tag > 9) return;
  const model::ServerEntry& e = *m_opened;
  bool changed = false;
  switch (tag) {
    case 1:
      changed = idTextField->intValue() != e.identifier();
      break;
    case 2:
      // An entry without a name counts as changed even when the field is empty.
      changed = !e.name() || *e.name() != nameTextField->stringValue();
      break;
    case 3:
      changed = e.address() != addressTextField->stringValue();
      break;
    case 4:
      changed = e.shareName() != shareNameTextField->stringValue();
      break;
    case 5:
      changed = e.path() != pathTextField->stringValue();
      break;
    case 6:
      changed = e.userName() != userNameTextField->stringValue();
      break;
    case 7:
      changed = e.password() != passwordTextField->stringValue();
      break;
    case 8:
      changed = e.password() != pswConfirmTextField->stringValue();
      break;
    case 9:
      changed = portNumberTextField->intValue() != e.portNumber();
      break;
  }
  m_editFlag[static_cast<size_t>(tag - 1)] = changed;
}

void ServerEditController::serverTypeChanged() {
  const int type = isSMB() ? model::ServerEntry::kSMBComputer : model::ServerEntry::kFTPServer;
  // Index 9 belongs to the server type, which has no text field and so no tag; it is set only
  // here.
  if (m_opened) m_editFlag[9] = type != m_opened->typeOfServer();
  // With the default box ticked the port follows the type; a port chosen by hand is kept and
  // checked against the new type at OK.
  if (useDefultPortCheckButton->state())
    portNumberTextField->setStringValue(std::to_string(model::ServerEntry::defaltPortWithServerType(type)));
  // Only SMB has a share name. Emptying the field for FTP also makes done() write an empty share
  // name over a stored one.
  shareNameTextField->setEnabled(isSMB());
  if (!isSMB()) shareNameTextField->setStringValue({});
}

void ServerEditController::useDefultPortNumber() {
  const bool on = useDefultPortCheckButton->state() != 0;
  portNumberTextField->setEnabled(!on);
  // Unticking the box only unlocks the field; the number in it stays as a starting point.
  if (!on) return;
  const int type = isSMB() ? model::ServerEntry::kSMBComputer : model::ServerEntry::kFTPServer;
  portNumberTextField->setStringValue(std::to_string(model::ServerEntry::defaltPortWithServerType(type)));
  // The number was set by code and not typed, so the port flag is updated by a direct call.
  if (m_opened && m_opened->portNumber() != portNumberTextField->intValue()) textDidChangeWithControlTag(9);
}

void ServerEditController::specifyAnAddressNumber() {
  const bool on = specifyAnAddress->state() != 0;
  idTextField->setEnabled(on);
  if (on) return;
  // Unticking the box drops a typed number: an opened entry gets its own ID back, a new record an
  // available one.
  const int id =
      m_opened ? m_opened->identifier() : addressBookManager->identifierOfAvailble(model::kCatalogServer);
  idTextField->setObjectValue(core::Value(id));
  // Tag 1 refreshes both the ID flag and the title after the number was replaced by code.
  textDidChangeWithControlTag(1);
}

void ServerEditController::finish(bool result) {
  closeWindow = true;
  response = result;
  appkit::NSApp().stopModal();
}

// Each failed check shows an alert, in most cases selects the field to correct, and returns
// without finish(), which keeps the dialog open for another try. The writes come after the last
// check and the last question.
void ServerEditController::done() {
  model::AddressBookManager& book = *addressBookManager;
  const int id = idTextField->intValue();
  // A decision to take over an ID holds only while the ID field still names that entry.
  if (m_isOverwrite && serverEntry && serverEntry->identifier() != id) {
    m_isOverwrite = false;
    serverEntry = m_opened;
    m_reservedEntryForOverwrite.reset();
  }
  // OK without a change ends like Cancel: edit() returns false and nothing is checked or written.
  // A new record has no opened entry and goes through the checks.
  if (m_opened && std::none_of(m_editFlag.begin(), m_editFlag.end(), [](bool f) { return f; }))
    return finish(false);

  // These limits count bytes, not letters: a name of 20 two-byte letters takes 40 bytes and is cut
  // to fit 32, which is 16 letters. The cut text goes back into the field, so the checks, the
  // writes and the user all see the same value.
  const std::pair<appkit::NSTextField*, size_t> cuts[] = {{nameTextField, 32},
                                                          {addressTextField, 64},
                                                          {pathTextField, 96},
                                                          {userNameTextField, 97},
                                                          {shareNameTextField, 32}};
  for (const auto& [field, bytes] : cuts)
    field->setStringValue(std::string(core::cutUtf8(field->stringValue(), bytes)));
  const bool smb = isSMB();
  const std::string name = nameTextField->stringValue(), host = addressTextField->stringValue(),
                    share = shareNameTextField->stringValue(), path = pathTextField->stringValue(),
                    login = userNameTextField->stringValue(), password = passwordTextField->stringValue();

  // Lists all missing values in one alert and then selects the first missing field. The share name
  // is required for SMB only.
  if (name.empty() || host.empty() || (smb && share.empty())) {
    std::string message = core::localized("Fill in\n\n");
    if (name.empty()) message += core::localized("Name (Displayed on Printer)", kUI);
    if (host.empty()) message += "\n" + core::localized("Host Address (IP Address or DNS Name)", kUI);
    if (smb && share.empty()) message += "\n" + core::localized("Name of Shared Directory", kUI);
    appkit::runAlertPanel(message, {});
    (name.empty() ? nameTextField : host.empty() ? addressTextField : shareNameTextField)->selectText();
    return;
  }
  if (id < 1 || id > 32) {
    appkit::runAlertPanel(
        core::format(core::localized("The value of %@ is illegal."), {core::localized("No.", kUI)}),
        core::format(core::localized("Please specify the number within the range from %d to %d."), {1, 32}));
    idTextField->selectText();
    return;
  }
  if (!model::IsValidIPAddress(host)) {
    ShowNetCheckError(core::localized("Host Address (IP Address or DNS Name)", kUI));
    addressTextField->selectText();
    return;
  }
  if (!model::IsAlphanumericAndSymbols(login)) {
    ShowCanOnlyUseAlphanumberAndSymbolsError(core::localized("Login Name"));
    userNameTextField->selectText();
    return;
  }
  // True for a new record, or when the typed password differs from the stored one. Otherwise the
  // field may hold just the mask, so the character check, the comparison with the confirmation and
  // the write are all skipped.
  const bool entered = passwordEntered();
  if (entered && !model::IsAlphanumericAndSymbols(password)) {
    ShowCanOnlyUseAlphanumberAndSymbolsError(core::localized("Login Password"));
    passwordTextField->selectText();
    return;
  }
  if (!isPortAllowed(portNumberTextField->intValue(), smb)) {
    appkit::runAlertPanel(
        core::format(core::localized("The value of %@ is illegal."), {core::localized("Port Number")}),
        core::localized(
            smb ? "Please specify Port Number within the range from 139 or 5000 to 65535 when you "
                  "specify Computer for Server Type."
                : "Please specify Port Number within the range from 21 or 5000 to 65535 when you "
                  "specify Server for Server Type."));
    portNumberTextField->selectText();
    return;
  }
  if (entered && password != pswConfirmTextField->stringValue()) {
    appkit::runAlertPanel(core::localized("Invalid Login Password."), core::localized("Please re-enter."));
    passwordTextField->selectText();
    return;
  }
  core::Dict query;
  query.set("Name", name);
  query.set("Server Name/IP Address", host);
  query.set("Share Name", share);
  // The entry being edited is passed along to be left out of the search, or it would match itself.
  // A duplicate is allowed after a question; any answer but Yes (1) returns to the dialog.
  if (book.findAddressEntryByQueryDictWithoutEntry(query, model::kCatalogServer, serverEntry.get()) &&
      appkit::runAlertPanel(
          core::localized(
              "The same Name and Host Address (IP Address or DNS Name) already exist. Do you want "
              "to save them?",
              kUI),
          {}, core::localized("Yes"), core::localized("Cancel")) != 1)
    return;
  auto holder = std::dynamic_pointer_cast<model::ServerEntry>(
      book.findAddressEntryByIdentifier(static_cast<std::uint16_t>(id), model::kCatalogServer));
  // An ID held by the entry itself is no conflict. For another holder the user must agree first;
  // refusing leads back to the ID field.
  if (holder && holder != serverEntry) {
    if (!askToOverwriteID("Cancel")) {
      idTextField->selectText();
      return;
    }
    m_isOverwrite = true;
    // Must be saved before serverEntry is redirected. If entry 3 is opened and ID 7 is chosen, the
    // values go into the holder of 7, and the caller gets entry 3 as the reserved one; for a new
    // record it is null.
    m_reservedEntryForOverwrite = serverEntry;
    serverEntry = holder;
  }
  // Created only now, so a new record that fails a check or is cancelled leaves no entry behind
  // for newRecord().
  if (!serverEntry) serverEntry = std::make_shared<model::ServerEntry>();
  model::EntryRef e = serverEntry;
  // Skips a text that is already stored, and writes when the key has no value yet, even if the new
  // text is empty.
  auto setText = [&](const char* key, const std::string& text) {
    std::optional<std::string> stored = e->valueForKey(key);
    if (!stored || *stored != text) book.setEntry(e, core::Value(text), key, undoManager, true);
  };
  book.setEntryAsIntValue(e, id, "ID", undoManager, true);
  if (!e->name() || *e->name() != name) book.setEntry(e, core::Value(name), "Name", undoManager, true);
  book.setEntryAsIntValue(e, smb ? model::ServerEntry::kSMBComputer : model::ServerEntry::kFTPServer,
                          "Server Type", undoManager, true);
  setText("Server Name/IP Address", host);
  setText("Share Name", share);
  setText("Path", path);
  setText("Login Name", login);
  // Without this condition an edit of another field would store the mask as the password.
  if (entered) setText("Password", password);
  book.setEntryAsIntValue(e, portNumberTextField->intValue(), "Port Number", undoManager, true);
  finish(true);
}

}  // namespace bookvane
