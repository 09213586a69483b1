// The device flows of the main window: retrieve behind the progress window, the password step, and
// the save with its connection test, change stamp, lock and overwrite checks.
#include <cstdio>
#include <mutex>
#include <thread>

#include "BookWindowController.h"
#include "Offline.h"
#include "PasswordWindowController.h"
#include "ProgressWindowController.h"
#include "appkit/Alert.h"
#include "core/bundle.h"
#include "core/format.h"
#include "link/BookTableCodec.h"
#include "link/Protocol.h"
#include "link/RawTableCodec.h"

namespace bookvane {

namespace {

// The order links several places: encodeDeviceTables() builds its tables in it, and the save pairs
// table, catalog and progress value by the same index. A catalog added here also needs a value in
// kProgressAfter.
constexpr int kDeviceCatalogs[] = {model::kCatalogPersonal, model::kCatalogDeviceGroups,
                                   model::kCatalogServer, model::kCatalogEmail};

// The offline flag as the process's first retrieve found it; none until then.
std::optional<bool>& offlineAtFirstRetrieve() {
  static std::optional<bool> s;
  return s;
}

std::string L(const char* key) { return core::localized(key, "Localizable"); }

// The link a worker uses, and whether it is still open: the progress window's Cancel ends the link's
// wait only while the worker has not released it.
struct SharedLink {
  std::mutex mutex;
  model::Printer* printer = nullptr;
  void cancelWait() {
    // Held across both the test and the call, so the worker cannot close the link in between. The
    // worker reads without this mutex, so a cancel gets through while a read is waiting.
    std::lock_guard<std::mutex> lock(mutex);
    if (printer && printer->transport()) printer->transport()->cancelWait();
  }
  // Logs out and closes the link; no cancel reaches it afterwards.
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    if (printer) printer->closePrinter();
    printer = nullptr;
  }
};

std::optional<model::DeviceTimestamp> readStamp(model::Printer& p) {
  model::DeviceTimestamp t;
  if (!p.getTimestampDate(t.dwDate, t.dwTime)) return std::nullopt;
  return t;
}

}  // namespace

// Afterwards the next retrieve looks at isOffline() afresh.
void BookWindowController::resetFirstRetrieve() { offlineAtFirstRetrieve().reset(); }

void BookWindowController::reloadAddressBookFromDevice(appkit::NSObject* sender) {
  // Later setOffline() calls do not change this value. If the first retrieve found the window
  // offline, each later one stops here until the reset; if it found it online, a retrieve after a
  // lost connection still tries to connect.
  if (!offlineAtFirstRetrieve()) offlineAtFirstRetrieve() = isOffline();
  if (*offlineAtFirstRetrieve()) {
    std::fprintf(stderr, "reload from device error: Offline\n");
    refreshTitle();
    return;
  }
  // A null sender skips the question; saveDeviceAddressBook() calls it that way when there are no
  // changes to lose.
  if (sender && addressBookManager().isDeviceNeedToSave() &&
      appkit::runAlertPanel(L("Do you want to cancel changes and retrieve updated device information?"), "",
                            L("Yes"), L("Cancel")) != 1) {
    refreshTitle();
    return;
  }
  std::unique_ptr<model::Printer> printer = makePrinter();
  if (!printer->openPrinter(deviceUri())) {
    showDeviceDisconnectErrMsg();
    setOffline(true);
    printer.reset();
    refreshTitle();
    return;
  }
  // Must come before authority(), which returns true without logging in while the offline flag is
  // set.
  setOffline(false);
  if (!authority(*printer)) {
    printer.reset();
    setOffline(true);
    refreshTitle();
    return;
  }
  model::AddressBookManager& book = addressBookManager();
  // Undo steps for device entries go before the entries they act on are deleted.
  windowWillReturnUndoManager()->removeAllActionsWithTarget(book.deviceTarget());
  ProgressWindowController progress;
  book.deleteEntriesByType(15);
  book.setEmail(nullptr);
  // Stays false if the retrieve is cancelled or fails, and saveDeviceAddressBook() then refuses to
  // write the partly filled book.
  m_deviceBookComplete = false;
  progress.setActDesc(L("Retrieving status..."));

  SharedLink link;
  link.printer = printer.get();
  progress.onCancel = [&link] { link.cancelWait(); };
  // 1 is a complete retrieve, 0 a cancelled one, -1 a failed one.
  std::atomic<int> result{-1};
  // The worker fills this local copy. The member is set on the main thread after the join, and
  // only for a complete retrieve.
  std::optional<model::DeviceTimestamp> stamp = m_DeviceTimestamp;
  // Reads the tables in a fixed order and looks for a cancel between them. Each way out releases
  // the link before reporting the end, so a late Cancel finds no printer to act on.
  std::thread worker([&] {
    auto end = [&](int r) {
      result = r;
      progress.reportEnd();
    };
    // A read that failed because Cancel ended its wait is a cancel, not a failure.
    auto failed = [&] {
      link.release();
      end(progress.isCancelled() ? 0 : -1);
    };
    progress.reportProgress(0);
    if (progress.isCancelled()) return link.release(), end(0);
    model::BookTableCodec codec(book);
    if (!printer->readAddressBookFromPrinter(model::kCatalogPersonal, codec) ||
        !printer->readAddressBookFromPrinter(model::kCatalogDeviceGroups, codec))
      return failed();
    progress.reportProgress(60);
    if (progress.isCancelled()) return link.release(), end(0);
    if (!printer->readAddressBookFromPrinter(model::kCatalogServer, codec)) return failed();
    progress.reportProgress(100);
    if (progress.isCancelled()) return link.release(), end(0);
    if (!printer->readAddressBookFromPrinter(model::kCatalogEmail, codec)) return failed();
    // A stamp that cannot be read does not fail the retrieve. It is kept as none, and the next
    // save then counts the device as changed.
    stamp = readStamp(*printer);
    link.release();
    appkit::performOnMainThread([this] { outlineViewSelectionDidChange(); }, true, true);
    end(1);
  });
  progress.showProgress();
  // The worker refers to locals of this function, so it must have ended before they are read or
  // the printer is destroyed.
  worker.join();
  progress.close();
  printer.reset();
  if (appkit::NSWindow* w = window()) w->makeKeyAndOrderFront();
  if (result == 1) {
    m_DeviceTimestamp = stamp;
    m_deviceBookComplete = true;
    appkit::NSAlert alert;
    alert.setMessageText(L("Retrieval successful"));
    alert.beginSheetModalForWindow(window(), nullptr);
  } else if (result == -1) {
    showDeviceDisconnectErrMsg();
    setOffline(true);
  }
  outlineViewSelectionDidChange();
  updateCurrentInfo();
  refreshTitle();
}

// Gets the link ready for use: without a prompt when no password is needed or the remembered one
// still works, otherwise by asking up to three times. False means the caller must not go on with
// this link.
bool BookWindowController::authority(model::Printer& printer) {
  if (isOffline()) {
    std::fprintf(stderr, "authority: Offline\n");
    return true;
  }
  bool notNeeded = false;
  if (!printer.isPasswordNotNeeded(notNeeded)) {
    showDeviceDisconnectErrMsg();
    return false;
  }
  if (notNeeded) {
    (void)printer.login(model::kPlaceholderPassword);
    return true;
  }
  if (bAuthoritySuccess && printer.login(password) == 0) return true;
  // Forgets the earlier success once the remembered password is refused, so the next call prompts
  // unless a login succeeds below.
  bAuthoritySuccess = false;
  PasswordWindowController prompt;
  for (int tries = 1;; ++tries) {
    password.clear();
    if (!prompt.showPasswordWindow()) {
      prompt.close();
      return false;
    }
    int r = printer.login(prompt.password());
    if (r == 0) {
      password = prompt.password();
      bAuthoritySuccess = true;
      prompt.close();
      return true;
    }
    // Result 2 is the one answer that leads to another try; any other nonzero result is reported
    // as a lost connection.
    if (r != 2) {
      prompt.close();
      showDeviceDisconnectErrMsg();
      return false;
    }
    // The third refusal ends the loop and sets the window offline. The message to re-enter
    // therefore appears after the first and second refusals only.
    if (tries == 3) {
      prompt.close();
      setOffline(true);
      return false;
    }
    appkit::runAlertPanel(L("Invalid Password."), L("Please re-enter."));
  }
}

// Works in two passes: a trial of each single entry, which can name the one that fails, then the
// real tables. On false the tables may be partly filled and must not be used.
bool BookWindowController::encodeDeviceTables(std::vector<std::vector<uint8_t>>& tables) {
  model::AddressBookManager& book = addressBookManager();
  // Every entry must go into its slot whole: one that cannot is named, and nothing is written.
  for (int catalog : {model::kCatalogPersonal, model::kCatalogDeviceGroups, model::kCatalogServer}) {
    // Group entries are looked up under a different mask from the catalog value that names their
    // table.
    const int mask = catalog == model::kCatalogDeviceGroups ? 6 : catalog;
    const uint32_t size = model::tableSizeOfCatalog(catalog);
    for (const model::EntryRef& e : book.addressEntriesOfType(mask)) {
      const int record = catalog == model::kCatalogPersonal ? 160
                         : catalog == model::kCatalogServer ? 368
                                                            : 48;
      std::vector<uint8_t> scratch(static_cast<size_t>(record), 0xFF);
      // IDs count from 1, and ID n needs room for n whole records: ID 3 with 160-byte records
      // needs a table of at least 480 bytes. The product is taken in 64 bits so that it cannot
      // wrap.
      const bool fits = e->identifier() >= 1 &&
                        static_cast<uint64_t>(e->identifier()) * static_cast<uint64_t>(record) <= size;
      if (!fits || !e->encodeDeviceFmtData(scratch.data(), record)) {
        appkit::runAlertPanel(
            L("Cannot save because an entry cannot be written to the device."),
            core::format("%@: %d, %@: %@", {L("ID"), static_cast<int>(e->identifier()), L("Name"),
                                            e->valueForKey("Name").value_or("")}));
        return false;
      }
    }
  }
  tables.clear();
  for (int catalog : kDeviceCatalogs) {
    // Filled with 0xFF first, so bytes the encoder does not touch go out as 0xFF.
    std::vector<uint8_t> t(model::tableSizeOfCatalog(catalog), 0xFF);
    if (!book.encodeDeviceFmtData(t.data(), static_cast<uint32_t>(t.size()), catalog)) {
      showDeviceDisconnectErrMsg();
      return false;
    }
    tables.push_back(std::move(t));
  }
  return true;
}

// Returns 0 when saved or nothing needed saving, 2 for Don't Save, 3 when cancelled or offline
// with changes, 4 for a failure, 5 when the device has the book locked and 6 when the password
// step fails.
int BookWindowController::saveDeviceAddressBook(bool ask) {
  model::AddressBookManager& book = addressBookManager();
  {
    // The block destroys the test connection before another one is opened.
    std::unique_ptr<model::Printer> test = makePrinter();
    setOffline(!test->openPrinter(deviceUri()));
  }
  const bool changes = book.isDeviceNeedToSave();
  if (isOffline()) {
    if (!changes) return 0;
    showDeviceDisconnectErrMsg();
    return 3;
  }
  if (!changes) {
    bool moved = false;
    {
      std::unique_ptr<model::Printer> p = makePrinter();
      if (p->openPrinter(deviceUri()))
        if (std::optional<model::DeviceTimestamp> now = readStamp(*p))
          moved = !m_DeviceTimestamp || *now != *m_DeviceTimestamp;
    }
    if (moved) reloadAddressBookFromDevice(nullptr);
    return 0;
  }
  if (ask) {
    int answer = appkit::runAlertPanel(L("Address Book has been updated.\nDo you want to save changes?"), "",
                                       L("Save"), L("Don't Save"), L("Cancel"));
    if (answer == 0) return 2;
    if (answer != 1) return 3;
  }
  // A book that is not the device's whole book would overwrite what it lacks with empty slots.
  if (!m_deviceBookComplete) {
    showDeviceDisconnectErrMsg();
    return 4;
  }
  std::unique_ptr<model::Printer> printer = makePrinter();
  if (!printer->openPrinter(deviceUri())) {
    showDeviceDisconnectErrMsg();
    return 4;
  }
  // Fail closed: a stamp that cannot be read counts as changed, a lock state that cannot be read
  // ends the save before anything is written.
  std::optional<model::DeviceTimestamp> now = readStamp(*printer);
  const bool differs = !now || !m_DeviceTimestamp || *now != *m_DeviceTimestamp;
  bool locked = false;
  if (!printer->readAddressBookLocked(locked)) {
    printer.reset();
    showDeviceDisconnectErrMsg();
    setOffline(true);
    return 4;
  }
  if (locked) {
    appkit::runAlertPanel(L("Cannot save because Address Book is being used by the device."),
                          L("Wait a while and then try again."));
    return 5;
  }
  if (differs && appkit::runAlertPanel(L("The device will be overwritten. Are you sure?"), "", L("Yes"),
                                       L("Cancel")) != 1)
    return 3;
  if (!authority(*printer)) return 6;
  std::vector<std::vector<uint8_t>> tables;
  // Encoding comes after the last question and before the first write, so an entry that does not
  // fit leaves the device untouched.
  if (!encodeDeviceTables(tables)) return 4;

  ProgressWindowController progress;
  progress.setActDesc(L("Updating..."));
  model::RawTableCodec codec;
  for (size_t i = 0; i < tables.size(); ++i) codec.table(kDeviceCatalogs[i]) = std::move(tables[i]);
  bool written = false;
  std::optional<model::DeviceTimestamp> stamp;
  // written and stamp need no lock because the main thread reads them only after the join. This
  // progress window gets no onCancel, so the writes run to the end or to the first refusal.
  std::thread worker([&] {
    // The worker moves bytes the main thread encoded; it stops at the first write the device refuses.
    static constexpr double kProgressAfter[] = {40, 60, 100, 100};
    progress.reportProgress(0);
    bool ok = true;
    for (size_t i = 0; i < std::size(kDeviceCatalogs) && ok; ++i) {
      ok = printer->writeAddressBookToPrinter(kDeviceCatalogs[i], codec);
      // Reports 40, 60 and 100 after the first three tables. The last table is followed by
      // reportEnd() instead, so its value is not used.
      if (ok && i + 1 < std::size(kDeviceCatalogs)) progress.reportProgress(kProgressAfter[i]);
    }
    // Read after the last write, so the next save compares against the device as this one left it
    // and not against the stamp of the earlier retrieve.
    if (ok) stamp = readStamp(*printer);
    printer->closePrinter();
    written = ok;
    progress.reportEnd();
  });
  progress.showProgress();
  worker.join();
  progress.close();
  printer.reset();
  if (!written) {
    // What was written may differ from the book now: the next save asks before it overwrites.
    m_DeviceTimestamp.reset();
    showDeviceDisconnectErrMsg();
    setOffline(true);
    return 4;
  }
  m_DeviceTimestamp = stamp;
  return 0;
}

}  // namespace bookvane
