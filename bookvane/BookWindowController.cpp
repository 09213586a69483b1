// The main window controller with its flows: actions, the accessory views, and command enabling.
#include "BookWindowController.h"

#include "Offline.h"

namespace bookvane {

BookWindowController::BookWindowController(const std::string& deviceUri, const std::string& printerName)
    : MainWindowController(deviceUri, printerName) {
  makePrinter = [] { return std::make_unique<model::Printer>(); };
  outlet("mImportPanel", mImportPanel);
  outlet("mExportPanel", mExportPanel);
  outlet("mDest_", mDest_);
  outlet("mSrc_", mSrc_);
  addAction("reloadAddressBookFromDevice:",
            [this](appkit::NSObject* sender) { reloadAddressBookFromDevice(sender ? sender : this); });
  addAction("saveAddressBookToDevice:", [this](appkit::NSObject*) { saveAddressBookToDevice(); });
  addAction("saveAll:", [this](appkit::NSObject*) { saveAll(); });
  addAction("import:", [this](appkit::NSObject*) { import(); });
  addAction("export:", [this](appkit::NSObject*) { exportBook(); });
  addAction("backup:", [this](appkit::NSObject*) { backup(); });
  addAction("restore:", [this](appkit::NSObject*) { restore(); });
  addAction("openPCFaxFile:", [this](appkit::NSObject*) { openPCFaxFile(); });
  addAction("newPCFaxFile:", [this](appkit::NSObject*) { newPCFaxFile(); });
  addAction("savePCAddress:", [this](appkit::NSObject*) { savePCAddress(); });
  addAction("savePCAddressAs:", [this](appkit::NSObject*) { savePCAddressAs(); });
}

BookWindowController::~BookWindowController() {
  // A file worker may wait for a hand-off of the main thread: it is served until it ends.
  waitForFileWorker();
}

void BookWindowController::awakeFromNib() {
  // The accessory matrices start on the device book.
  if (mDest_) mDest_->selectCellWithTag(1);
  if (mSrc_) mSrc_->selectCellWithTag(1);
  MainWindowController::awakeFromNib();
}

bool BookWindowController::validateMenuItem(appkit::NSMenuItem& item) {
  const std::string& a = item.action();
  // While a file worker runs, no other file command may start beside it.
  static const char* const kFileCommands[] = {
      "import:",       "export:",        "backup:",          "restore:", "openPCFaxFile:",
      "newPCFaxFile:", "savePCAddress:", "savePCAddressAs:", "saveAll:"};
  if (m_fileWorker || currentPanel)
    for (const char* c : kFileCommands)
      if (a == c) return false;
  return MainWindowController::validateMenuItem(item);
}

bool BookWindowController::windowShouldClose(appkit::NSWindow& w) {
  if (m_fileWorker) return false;
  return MainWindowController::windowShouldClose(w);
}

}  // namespace bookvane
