// The file commands of the main window: CSV import and export, backup and restore through worker
// threads that hand their book work to the main thread, and the PC-fax book commands.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "BookWindowController.h"
#include "Offline.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "core/bundle.h"
#include "core/folders.h"
#include "core/runloop.h"
#include "model/BookFile.h"
#include "model/CSVFile.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"

namespace bookvane {

namespace {

// Moves address entries between the books in memory and files on disk. The CSV and backup commands
// open a sheet, and its handler starts a single worker thread; the worker does the slow file work
// and passes each step that touches the book, the undo manager or the window to the main thread
// through handOff. m_fileWorker and currentPanel double as the busy flags that keep a second such
// command from starting. The PC-fax commands run wholly on the main thread and share pcFaxFile_,
// the current book's name, and bNewFile, which marks a book that has no file yet.
std::string L(const char* key, const char* table = "Localizable") { return core::localized(key, table); }

// The device IDs a backup entry may hold: personal 1-99, groups 1-16, servers 1-32.
bool idInRange(const model::BaseEntry& e) {
  const int id = e.identifier();
  switch (e.typeOfCatalog()) {
    case model::kCatalogPersonal:
      return id >= 1 && id <= 99;
    case model::kCatalogFaxGroup:
    case model::kCatalogEmailGroup:
      return id >= 1 && id <= 16;
    case model::kCatalogServer:
      return id >= 1 && id <= 32;
    default:
      // Any other type, such as a PC-fax entry, is out of range, and one such entry makes
      // restoreFromFile refuse the whole file.
      return false;
  }
}

}  // namespace

// The first flag makes the worker wait until the call has run. Callers depend on it: their
// closures capture locals of the worker's stack by reference, and the loops read stop and full
// right after the hand-off.
void BookWindowController::FileWorker::handOff(std::function<void()> call) {
  appkit::performOnMainThread(std::move(call), true, false);
}

// Call it on the main thread and only while m_fileWorker is empty: replacing a running worker
// would destroy a std::thread that is still joinable, which ends the program. The commands check
// this before they open their panel.
void BookWindowController::startFileWorker(std::function<void(FileWorker&)> work) {
  m_fileWorker = std::make_unique<FileWorker>();
  // The thread uses this plain pointer; it stays valid because m_fileWorker is reset only in the
  // final call, after the join.
  FileWorker* w = m_fileWorker.get();
  w->thread = std::thread([this, w, work = std::move(work)] {
    work(*w);
    // The end is a main-thread call of its own; it joins the thread, which has nothing left to do.
    appkit::performOnMainThread(
        [this] {
          // This call is queued without waiting. If the worker waited for it, the join here would
          // wait for a thread that is itself waiting for the main thread, and neither would go on.
          if (m_fileWorker && m_fileWorker->thread.joinable()) m_fileWorker->thread.join();
          m_fileWorker.reset();
        },
        false, false);
  });
}

void BookWindowController::waitForFileWorker() {
  // Only the worker's hand-offs run meanwhile (an alert among them takes its answer as always).
  while (m_fileWorker) core::RunLoop::main().runOnce(0.05, core::RunMode::Default);
}

void BookWindowController::showSheet(const std::string& message) {
  appkit::NSAlert alert;
  alert.setMessageText(message);
  alert.beginSheetModalForWindow(window(), nullptr);
}

// --- CSV import.

void BookWindowController::import() {
  if (m_fileWorker || currentPanel) return;
  auto panel = appkit::NSOpenPanel::openPanel();
  panel->setAccessoryView(mImportPanel);
  if (mDest_)
    if (appkit::NSButton* device = mDest_->cellWithTag(1)) {
      // Tag 1 is the device and tag 0 the PC-fax book. Disabling the device button does not
      // deselect it, so when offline the selection is moved as well.
      device->setEnabled(!isOffline());
      if (isOffline()) mDest_->selectCellWithTag(0);
    }
  currentPanel = panel;
  panel->beginSheetForDirectory(core::documentsFolder(), "", {"csv", "CSV"}, window(),
                                [this](int code, const std::string& path) {
                                  // Cleared before the code is looked at, so that a cancelled
                                  // panel does not block the next file command.
                                  currentPanel.reset();
                                  if (code != appkit::NSOKButton) return;
                                  const bool device = mDest_ && mDest_->selectedTag() != 0;
                                  startFileWorker([this, device, path](FileWorker& w) {
                                    if (device)
                                      importDeviceFromFile(w, path);
                                    else
                                      importPCFaxFromFile(w, path);
                                    // Runs after either import, even one that could not read its
                                    // file, and before the call that ends the worker.
                                    FileWorker::handOff([this] {
                                      resort();
                                      if (appkit::NSWindow* win = window()) win->setViewsNeedDisplay();
                                    });
                                  });
                                });
}

void BookWindowController::importDeviceFromFile(FileWorker&, const std::string& path) {
  model::CSVFile file;
  if (!file.openFile(path, true))
    return FileWorker::handOff([this] { showSheet(L("Cannot read the file.")); });
  core::UndoManager* undo = windowWillReturnUndoManager();
  // The group is opened in one hand-off and closed in another, with one hand-off per entry between
  // them, so that the main thread can handle events while a long file is read. After this line the
  // function has no early return; one would leave the group open.
  FileWorker::handOff([undo] { undo->beginUndoGrouping(); });
  bool full = false, stop = false;
  while (!stop) {
    std::shared_ptr<model::PersonalEntry> entry = file.readNextPersonalAddress();
    if (!entry) break;
    // The entry is read on the worker, but the capacity test, the choice of an ID and the
    // insertion share one main-thread call, so nothing can take the ID in between.
    FileWorker::handOff([&] {
      model::AddressBookManager& book = addressBookManager();
      if (!book.canAddEntriesOfType(model::kCatalogPersonal, 1)) {
        appkit::runAlertPanel(L("Cannot add."), L("Exceeds the available number of registration."));
        full = stop = true;
        return;
      }
      // 0 means that no ID is free, and it ends the import.
      const std::uint16_t id = book.identifierOfAvailble(model::kCatalogPersonal);
      if (id == 0) {
        stop = true;
        return;
      }
      entry->setIdentifier(id);
      entry->setDirty(true);
      addEntry(entry);
    });
  }
  file.closeFile();
  FileWorker::handOff([&] {
    updateCurrentInfo();
    // When the book was full, the alert has already told the user why the import stopped.
    if (!full) showSheet(L("Import has been completed."));
    undo->endUndoGrouping();
  });
}

void BookWindowController::importPCFaxFromFile(FileWorker&, const std::string& path) {
  model::CSVPCFaxFile file;
  if (!file.openFile(path, true))
    return FileWorker::handOff([this] { showSheet(L("Cannot read the file.")); });
  core::UndoManager* undo = windowWillReturnUndoManager();
  FileWorker::handOff([this, undo] {
    undo->beginUndoGrouping();
    // The list belongs to one import, so the numbers of an earlier one are dropped before the
    // first entry.
    pcImportReloadsAfter.clear();
  });
  bool full = false, stop = false, added = false;
  std::uint16_t lastId = 0;
  while (!stop) {
    std::shared_ptr<model::LocalPersonalEntry> entry = file.readNextPersonalAddress();
    if (!entry) break;
    FileWorker::handOff([&] {
      model::AddressBookManager& book = addressBookManager();
      if (!book.canAddEntriesOfType(model::kCatalogLocalPersonal, 1)) {
        appkit::runAlertPanel(L("Cannot add."), L("Exceeds the available number of registration."));
        full = stop = true;
        return;
      }
      const std::uint16_t id = book.identifierOfAvailble(model::kCatalogLocalPersonal);
      if (id == 0) {
        stop = true;
        return;
      }
      entry->setIdentifier(id);
      entry->setDirty(true);
      // The table is not brought up to date for each entry but for IDs that divide by 100: of 98,
      // 99, 100 and 101 only 100 sets show.
      const bool show = id % 100 == 0;
      // An entry that is not added is skipped and the import goes on; lastId and added then keep
      // the state of the last entry that went in.
      if (!addEntryEx(entry, show)) return;
      if (show) pcImportReloadsAfter.push_back(id);
      lastId = id;
      if (!added) g_bEnabled_ = false;  // the save commands wait for the import's end
      added = true;
    });
  }
  file.closeFile();
  FileWorker::handOff([&] {
    // Makes up for entries added since the last shown one. An import ending at ID 250 reloads here
    // and records a 0; one ending at 300 does not, as 300 was itself added with show set.
    if (!added || lastId % 100 != 0) {
      if (m_tableView) m_tableView->reloadData();
      pcImportReloadsAfter.push_back(0);
    }
    // Set back even when nothing was added, so the save commands are usable after each import that
    // got past opening its file.
    g_bEnabled_ = true;
    updateCurrentInfo();
    if (!full) showSheet(L("Import has been completed."));
    undo->endUndoGrouping();
  });
}

// --- CSV export and backup: the bytes are made on the main thread, a worker writes them.

void BookWindowController::exportBook() {
  if (m_fileWorker || currentPanel) return;
  auto panel = appkit::NSSavePanel::savePanel();
  panel->setRequiredFileType("csv");
  panel->setAccessoryView(mExportPanel);
  if (mSrc_)
    if (appkit::NSButton* device = mSrc_->cellWithTag(1)) {
      device->setEnabled(!isOffline());
      if (isOffline()) mSrc_->selectCellWithTag(0);
    }
  currentPanel = panel;
  panel->beginSheetForDirectory(
      core::documentsFolder(), "", window(), [this](int code, const std::string& path) {
        currentPanel.reset();
        if (code != appkit::NSOKButton) return;
        const bool device = mSrc_ && mSrc_->selectedTag() != 0;
        // Held through the common base and shared with the worker, because this handler returns
        // while the worker still has to call closeFile on either kind of file.
        std::shared_ptr<model::CSVFileBase> file;
        bool ok = true;
        if (device) {
          auto csv = std::make_shared<model::CSVFile>();
          ok = csv->openFile(path, false);
          for (const model::EntryRef& e : addressBookManager().addressEntriesOfType(model::kCatalogPersonal))
            ok = ok && csv->writePersonalAddress(*e);
          file = csv;
        } else {
          auto csv = std::make_shared<model::CSVPCFaxFile>();
          ok = csv->openFile(path, false);
          for (const model::EntryRef& e :
               addressBookManager().addressEntriesOfType(model::kCatalogLocalPersonal))
            ok = ok && csv->writePersonalAddress(*e);
          file = csv;
        }
        if (!ok) return showSheet(L("Cannot write the file."));
        startFileWorker([this, file](FileWorker&) {
          // A failure may show only at closing, so success is reported from this result and not
          // from the writes before it.
          const bool written = file->closeFile();
          FileWorker::handOff([this, written] {
            showSheet(written ? L("Export has been completed.") : L("Cannot write the file."));
          });
        });
      });
}

void BookWindowController::backup() {
  if (m_fileWorker || currentPanel) return;
  // Pending edits go to the device first; if that does not succeed, no panel opens and nothing is
  // backed up.
  if (!saveChangesToDevice()) return;
  outlineViewSelectionDidChange();
  auto panel = appkit::NSSavePanel::savePanel();
  panel->setRequiredFileType("dmb");
  currentPanel = panel;
  panel->beginSheetForDirectory(
      core::documentsFolder(), "", window(), [this](int code, const std::string& path) {
        currentPanel.reset();
        if (code != appkit::NSOKButton) return;
        auto file = std::make_shared<model::AddressBookFile>();
        bool ok = file->openFile(path, false);
        // 15 is the mask of types 1, 2, 4 and 8, so PC-fax entries (32) stay out of the backup.
        for (const model::EntryRef& e : addressBookManager().addressEntriesOfType(15))
          ok = ok && file->writeEntry(*e);
        if (const model::EMail* email = addressBookManager().email()) ok = ok && file->writeEntry(*email);
        if (!ok) return showSheet(L("Cannot write the file."));
        startFileWorker([this, file](FileWorker&) {
          const bool written = file->closeFile();
          FileWorker::handOff([this, written] {
            showSheet(written ? L("Backup has been completed.") : L("Cannot write the file."));
          });
        });
      });
}

// --- Restore: the worker decodes and checks the whole file, the main thread replaces the book.

void BookWindowController::restore() {
  if (m_fileWorker || currentPanel) return;
  auto panel = appkit::NSOpenPanel::openPanel();
  currentPanel = panel;
  panel->beginSheetForDirectory(core::documentsFolder(), "", {"DMB", "dmb"}, window(),
                                [this](int code, const std::string& path) {
                                  currentPanel.reset();
                                  if (code != appkit::NSOKButton) return;
                                  startFileWorker([this, path](FileWorker& w) { restoreFromFile(w, path); });
                                });
}

void BookWindowController::restoreFromFile(FileWorker&, const std::string& path) {
  model::AddressBookFile file;
  std::vector<model::EntryRef> entries;
  std::shared_ptr<model::EMail> email;
  bool readable = file.openFile(path, true);
  if (readable) {
    // A scratch book takes the entries as the device book would: every ID in range, none repeated,
    // none over a catalog's capacity; the first that does not fit refuses the whole file.
    model::AddressBookManager scratch;
    while (model::BookFileObject o = file.readNextEntry()) {
      if (o.email) {
        // The mail texts are no catalog entry and skip the ID check. If the file holds several,
        // the last one wins.
        email = o.email;
        continue;
      }
      // The range is tested first, then the scratch book tests for repeats and capacity. Example:
      // personal ID 100 fails in idInRange, while a second personal ID 5 fails in addAddressEntry.
      if (!idInRange(*o.entry) || !scratch.addAddressEntry(o.entry)) {
        readable = false;
        break;
      }
      entries.push_back(o.entry);
    }
    // The loop also ends when no further entry can be read, so only a position at the end of the
    // file proves that all of it was decoded. This must be asked before closeFile.
    readable = readable && file.isAtEnd();
    file.closeFile();
  }
  // Up to here the device book is untouched, so a refused file changes nothing in it.
  if (!readable) return FileWorker::handOff([this] { showSheet(L("Cannot read the file.")); });
  FileWorker::handOff([&] {
    core::UndoManager* undo = windowWillReturnUndoManager();
    model::AddressBookManager& book = addressBookManager();
    undo->beginUndoGrouping();
    // The old entries go first, because the new ones were checked against an empty book and could
    // otherwise clash with old IDs or exceed the capacity. One undo group spans the deletions, the
    // mail texts and the additions.
    for (const model::EntryRef& e : book.addressEntriesOfType(15)) deleteEntry(e);
    // A file without mail texts leaves the present subject and content as they are.
    if (email) {
      book.setEmailSubject(email->subject(), undo);
      book.setEmailContent(email->content(), undo);
    }
    for (const model::EntryRef& e : entries) addEntry(e);
    undo->endUndoGrouping();
    m_deviceBookComplete = true;
    outlineViewSelectionDidChange();
    updateCurrentInfo();
    showSheet(L("Restore has been completed."));
  });
}

// --- The PC-fax book commands (main thread).

void BookWindowController::openPCFaxFile() {
  model::AddressBookManager& book = addressBookManager();
  // The question appears only when there are changes to lose; any answer but 1, the Yes button,
  // keeps the current book.
  if (book.isPCNeedToSave() &&
      appkit::runAlertPanel(
          L("Do you want to cancel changes and open PC Fax Address Book file?", "LocalBook"), "", L("Yes"),
          L("No")) != 1)
    return;
  PCFaxBookChooser chooser = makeFaxbookChooser ? makeFaxbookChooser(true, {}) : PCFaxBookChooser{};
  if (chooser.isCancel) return;
  const std::string kept = pcFaxFile_;
  pcFaxFile_ = chooser.fileName;
  book.removeAllPCEntry();
  // The undo actions refer to entries of the book just removed; left in place, they could be
  // replayed on the new one.
  windowWillReturnUndoManager()->removeAllActionsWithTarget(book.localTarget());
  bNewFile = false;
  loadPCAddressFromFile(model::Utils::fullPathName(pcFaxFile_));
  if (!bErrorFile) {
    // Reached only after a good load, so a name whose book cannot be read is not passed to
    // dmaToDefault.
    dmaToDefault(pcFaxFile_);
  } else {
    // The old entries are already gone from memory, so the former book is read again from its
    // file, without the changes the user agreed to give up.
    pcFaxFile_ = kept;
    loadPCAddressFromFile(model::Utils::fullPathName(pcFaxFile_));
  }
  updateCurrentInfo();
}

void BookWindowController::newPCFaxFile() {
  model::AddressBookManager& book = addressBookManager();
  if (book.isLocalAddressBookModified() &&
      appkit::runAlertPanel(
          L("Do you want to cancel changes and create new PC Fax Address Book file?", "LocalBook"), "",
          L("Yes"), L("No")) != 1)
    return;
  PCFaxBookChooser chooser = makeFaxbookChooser ? makeFaxbookChooser(false, {}) : PCFaxBookChooser{};
  bNewFile = false;
  if (chooser.isCancel) return;
  book.removeAllPCEntry();
  outlineViewSelectionDidChange();
  windowWillReturnUndoManager()->removeAllActionsWithTarget(book.localTarget());
  pcFaxFile_ = chooser.fileName;
  // No file is written yet. The flag makes savePCAddressToFile write an empty book even if no
  // entry is ever added.
  bNewFile = true;
  dmaToDefault(pcFaxFile_);
  updateCurrentInfo();
}

bool BookWindowController::savePCAddress() {
  if (!pcFaxFile_.empty()) return savePCAddressToFile(model::Utils::fullPathName(pcFaxFile_), false);
  return savePCAddressAs();
}

bool BookWindowController::savePCAddressAs() {
  PCFaxBookChooser chooser =
      makeFaxbookChooser ? makeFaxbookChooser(false, L("Save PC Fax Address Book As")) : PCFaxBookChooser{};
  if (chooser.isCancel) return false;
  const std::string kept = pcFaxFile_;
  pcFaxFile_ = chooser.fileName;
  // true forces the write: an unchanged book must still be stored under its new name, where the
  // plain save would return early.
  if (!savePCAddressToFile(model::Utils::fullPathName(pcFaxFile_), true)) {
    pcFaxFile_ = kept;  // the book was not written under the new name
    return false;
  }
  dmaToDefault(pcFaxFile_);
  return true;
}

bool BookWindowController::savePCAddressToFile(const std::string& path, bool overwrite) {
  model::AddressBookManager& book = addressBookManager();
  // A plain save of an unchanged book has nothing to write, except for a new book, whose file is
  // made by opening and closing it without any entry.
  if (!overwrite && !book.isPCNeedToSave()) {
    if (!bNewFile) return true;
    model::LocalBookFile empty;
    if (!empty.openFile(path, false) || !empty.closeFile()) {
      showSheet(L("Cannot write the file."));
      return false;
    }
    bNewFile = false;
    return true;
  }
  // A new user's home may have no Documents yet: the first save makes it, private to the user.
  const std::string documents = core::joinPath(core::homeFolder(), "Documents");
  // The slash belongs to the comparison, so a sibling folder such as "Documents2" does not match.
  // The result of mkdir is not needed: if the folder is there, the call changes nothing, and if it
  // cannot be made, the open below decides.
  if (!path.empty() && path.compare(0, documents.size() + 1, documents + "/") == 0)
    ::mkdir(documents.c_str(), 0700);
  model::LocalBookFile file;
  bool ok = file.openFile(path, false);
  for (const model::EntryRef& e : book.addressEntriesOfType(240)) ok = ok && file.writeEntry(*e);
  // The modified mark and the undo actions are cleared only past this point, so after a failed
  // write the book still counts as changed and can be saved again.
  if (!ok || !file.closeFile()) {
    showSheet(L("Cannot write the file."));
    return false;
  }
  bNewFile = false;
  // Drops the PC-fax undo steps, so that undo cannot lead back behind the saved state.
  windowWillReturnUndoManager()->removeAllActionsWithTarget(book.localTarget());
  book.clearLocalAddressBookModified();
  if (m_tableView) m_tableView->reloadData();
  updateCurrentInfo();
  return true;
}

}  // namespace bookvane
