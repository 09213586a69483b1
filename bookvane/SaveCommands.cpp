// The save commands of the main window: Save, the save before a backup, and Save All.
#include "BookWindowController.h"
#include "appkit/Application.h"

namespace bookvane {

void BookWindowController::tidyAfterDeviceSave() {
  model::AddressBookManager& book = addressBookManager();
  windowWillReturnUndoManager()->removeAllActionsWithTarget(book.deviceTarget());
  book.clearDeviceAddressBookModified();
  if (m_tableView) m_tableView->reloadData();
  updateCurrentInfo();
}

void BookWindowController::saveAddressBookToDevice() {
  if (saveDeviceAddressBook(false) == 0) {
    tidyAfterDeviceSave();
  } else if (outlineTreeView) {
    outlineTreeView->reloadData();  // its device nodes show the offline state
  }
}

bool BookWindowController::saveChangesToDevice() {
  const int r = saveDeviceAddressBook(true);
  if (r == 0) {
    tidyAfterDeviceSave();
    return true;
  }
  // "Don't Save" lets the backup go on and keeps the changes unsaved and undoable.
  return r == 2;
}

void BookWindowController::saveAll() {
  if (!g_bEnabled_) return;
  saveAddressBookToDevice();
  savePCAddress();
  if (m_tableView) m_tableView->reloadData();
  updateCurrentInfo();
  windowWillReturnUndoManager()->removeAllActions();
}

}  // namespace bookvane
