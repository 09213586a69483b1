// The main window with its device and file flows: retrieve, login and save of the device book, the
// save commands, and the file commands (CSV, backup and restore, PC-fax books).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MainWindowController.h"
#include "appkit/SavePanel.h"
#include "link/Printer.h"

namespace bookvane {

// The choosers of the PC-fax book commands: a name to open, or a new name (with a title of its own).
struct PCFaxBookChooser {
  bool isCancel = true;
  std::string fileName;  // the chosen or entered name, relative to Documents
};
// Runs a chooser: open (an existing book) or new (a name to create), with the dialog's title.
using PCFaxBookChooserFactory = std::function<PCFaxBookChooser(bool open, const std::string& title)>;

// The main window controller of the running application: the window of MainWindowController plus
// every flow that moves the book to and from the device and files.
class BookWindowController : public MainWindowController {
 public:
  BookWindowController(const std::string& deviceUri, const std::string& printerName);
  ~BookWindowController() override;

  void awakeFromNib() override;
  bool validateMenuItem(appkit::NSMenuItem& item) override;
  bool windowShouldClose(appkit::NSWindow& w) override;

  // --- The device flows.
  // The retrieve; with a sender (the user's command) unsaved device changes are asked about first.
  void reloadAddressBookFromDevice(appkit::NSObject* sender);
  void reloadAddressBookFromDevice() override { reloadAddressBookFromDevice(nullptr); }
  // The password step on an opened link; YES when the link may be used.
  bool authority(model::Printer& printer);
  // The device save: 0 saved or nothing to save, 2 "Don't Save", 3 cancelled or offline with changes,
  // 4 the device did not open or failed, 5 the device uses its book, 6 no login.
  int saveDeviceAddressBook(bool ask);
  int saveDeviceAddressBook() override { return saveDeviceAddressBook(false); }
  // Whether the device book in memory is the device's whole book (a retrieve read all four tables, or
  // a restore replaced it); a partial book is never written to the device.
  bool isDeviceBookComplete() const { return m_deviceBookComplete; }
  // Makes the links of the flows; tests put their own in.
  std::function<std::unique_ptr<model::Printer>()> makePrinter;
  // The change stamp of the last retrieve or save; none when it could not be read.
  std::optional<model::DeviceTimestamp> m_DeviceTimestamp;
  // Forgets the offline state recorded at the first retrieve of the process (between tests).
  static void resetFirstRetrieve();

  // --- The save commands.
  void saveAddressBookToDevice();
  // The step before a backup; YES when the backup may go on.
  bool saveChangesToDevice();
  void saveAll();

  // --- The file commands.
  void import();
  void exportBook();
  void backup();
  void restore();
  void openPCFaxFile();
  void newPCFaxFile();
  bool savePCAddress() override;
  bool savePCAddressAs();
  // Writes the PC-fax book to a full path; overwrite NO writes only a changed or never written book.
  bool savePCAddressToFile(const std::string& path, bool overwrite);
  // Where the PC-fax book choosers come from; without one they answer Cancel.
  PCFaxBookChooserFactory makeFaxbookChooser;
  // Whether a file command's worker runs now (the file commands are disabled, the window stays).
  bool isFileWorkerRunning() const { return m_fileWorker != nullptr; }
  // Waits for a file command's worker to end, serving the main-thread calls it hands over meanwhile.
  void waitForFileWorker();

  // The accessory views of the import and export panels, and their book matrices.
  appkit::NSView* mImportPanel = nullptr;
  appkit::NSView* mExportPanel = nullptr;
  appkit::NSMatrix* mDest_ = nullptr;
  appkit::NSMatrix* mSrc_ = nullptr;
  // The IDs after which the last PC-fax import reloaded the table; 0 for the reload at its end.
  std::vector<int> pcImportReloadsAfter;
  // The panel up now (tests read it); null when none.
  std::shared_ptr<appkit::NSSavePanel> currentPanel;

 private:
  // One file command's worker: its thread, and the hand-over of work to the main thread.
  struct FileWorker {
    std::thread thread;
    // Runs the call on the main thread outside modal sessions and waits for it: the book changes
    // only there, and never while a save's progress or a dialog runs.
    static void handOff(std::function<void()> call);
  };
  // Shows a sheet on the main window (alert texts from the string table).
  void showSheet(const std::string& message);
  // Removes the device book's undo actions and clears its modified state, then refreshes.
  void tidyAfterDeviceSave();
  // Encodes the four device tables on the main thread; false (with the alert) when an entry cannot be.
  bool encodeDeviceTables(std::vector<std::vector<uint8_t>>& tables);
  void startFileWorker(std::function<void(FileWorker&)> work);
  // The file workers.
  void importDeviceFromFile(FileWorker& w, const std::string& path);
  void importPCFaxFromFile(FileWorker& w, const std::string& path);
  void restoreFromFile(FileWorker& w, const std::string& path);
  bool loadPCBookOrKeep(const std::string& name);

  std::string password;
  bool m_deviceBookComplete = false;
  std::unique_ptr<FileWorker> m_fileWorker;
};

}  // namespace bookvane
