// The main window's editors by interface file, and its e-mail settings command.
#include "EditorFactory.h"

#include "EMailWindowController.h"
#include "GroupEditController.h"
#include "MainWindowController.h"
#include "PersonalEditController.h"
#include "ServerEditController.h"

namespace bookvane {

// Creates the editor that belongs to an interface file name, matched exactly, and hands its
// ownership to the caller. The e-mail settings have no such name and run from their own function,
// with a dialog that lives just for that call.
std::unique_ptr<RecordEditor> makeBookvaneEditor(const std::string& nibName) {
  if (nibName == "PersonalAddress") return std::make_unique<PersonalEditController>();
  if (nibName == "Group") return std::make_unique<GroupEditController>();
  if (nibName == "ServerAddress") return std::make_unique<ServerEditController>();
  return nullptr;
}

bool emailMessageSetting(MainWindowController& window) {
  EMailWindowController dialog;
  // Cancel returns here, so the table and the info display are refreshed only after OK.
  if (!dialog.editWithAdressBookManager(window.addressBookManager(), window.windowWillReturnUndoManager()))
    return false;
  window.m_tableView->reloadData();
  window.updateCurrentInfo();
  return true;
}

}  // namespace bookvane
