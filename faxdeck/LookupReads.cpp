// The look-up's reads: workers with their own rows, handed over in the call that ends the panel.
#include "faxdeck/LookupReads.h"

#include <chrono>
#include <thread>

#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "faxdeck/FaxTexts.h"
#include "faxdeck/LookupRows.h"
#include "faxdeck/PrinterSelectorController.h"
#include "faxdeck/QVProgressWindowController.h"
#include "link/BookTableCodec.h"
#include "model/AddressBookManager.h"

namespace faxdeck {
namespace {

// The login the device takes when it needs no password.
constexpr const char* kPlaceholderPassword = "0000";

// A function-local static, like the two hooks below, so that it exists at its first use; while
// empty, pause really waits.
DeviceLookupReader::Sleep& workerSleep() {
  static DeviceLookupReader::Sleep s;
  return s;
}

DeviceLookupReader::LinkMaker& linkMaker() {
  static DeviceLookupReader::LinkMaker m;
  return m;
}

std::function<void(double)>& progressObserver() {
  static std::function<void(double)> o;
  return o;
}

// A progress value from the worker: performed on the main thread and serviced inside the panel.
void report(QVProgressWindowController& panel, double value) {
  if (progressObserver()) progressObserver()(value);
  panel.reportProgress(value);
}

void pause(double seconds) {
  if (workerSleep())
    workerSleep()(seconds);
  else
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::unique_ptr<model::Printer> newLink() {
  return linkMaker() ? linkMaker()() : std::make_unique<model::Printer>();
}

void disconnectAlert() {
  appkit::runAlertPanel(msg("Unable to connect to the device."),
                        msg("The USB or network may be disconnected, or the power may be off."));
}

std::unique_ptr<QVProgressWindowController> makePanel() {
  auto panel =
      std::make_unique<QVProgressWindowController>(std::const_pointer_cast<core::Bundle>(pluginBundle()));
  panel->setActDesc(msg("Retrieving status..."));
  return panel;
}

// Ends the panel from the worker and hands the rows over in the same main-thread call.
void endWithRows(QVProgressWindowController& panel, RowList rows, RowList* out) {
  // The block refers to this function's rows by reference, so the call must not return before the
  // block has run.
  appkit::performOnMainThread(
      [&panel, &rows, out] {
        *out = std::move(rows);
        // The rows are stored before the panel ends, so they are in place when the waiting caller
        // goes on.
        panel.terminateProgressWindow();
      },
      true, true);
}

}  // namespace

void DeviceLookupReader::setWorkerSleep(Sleep sleep) { workerSleep() = std::move(sleep); }
void DeviceLookupReader::setLinkMaker(LinkMaker maker) { linkMaker() = std::move(maker); }
void DeviceLookupReader::setProgressObserver(std::function<void(double)> o) {
  progressObserver() = std::move(o);
}

// Takes the entries on the calling thread, lists them on a worker while showProgress runs the
// panel, and returns the rows after the join.
RowList DeviceLookupReader::listLocal(addrBookLookup& lookup) {
  std::unique_ptr<QVProgressWindowController> panel = makePanel();
  RowList rows;
  // Without a panel window the listing runs right here, with no progress and no Cancel.
  if (!panel->window()) return listLocalEntries(lookup.localEntries(), {});
  const std::vector<model::EntryRef> entries = lookup.localEntries();
  std::thread worker([&panel, &entries, &rows] {
    pause(1);
    report(*panel, 0.0);
    RowList listed;
    // The worker's own list: empty before its first Cancel test, whatever the tab showed.
    if (!panel->isCancelled())
      listed = listLocalEntries(entries,
                                {[&](double p) { report(*panel, p); }, [&] { return panel->isCancelled(); }});
    endWithRows(*panel, std::move(listed), &rows);
  });
  panel->showProgress();
  // The worker holds references to the panel, the entries and the rows, so it must have finished
  // before they go.
  worker.join();
  panel->close();
  panel.reset();
  if (appkit::NSWindow* w = lookup.window()) w->makeKeyAndOrderFront();
  return rows;
}

// The URI is stored before the trial opening, so it stays set even when that opening fails.
bool DeviceLookupReader::connectToPrinter(addrBookLookup& lookup) {
  {
    // The inner block destroys the selector before the device is opened.
    PrinterSelectorController choice;
    if (!choice.selectPrinter(true, lookup.printerSuper)) return false;
    m_printerURI = choice.selectedPrinterLocation();
  }
  if (m_printerURI.empty()) return false;
  // Opened and released at once: the release logs out with token 0 and closes.
  return newLink()->openPrinter(m_printerURI);
}

// Tries the ways in by order: a device that needs no password, a password that worked before, then
// the password as a new one. A login answer of 0 means success.
bool DeviceLookupReader::authority(addrBookLookup& lookup, model::Printer& link) {
  bool notNeeded = false;
  // A failed query lets the read start; its first table read then fails.
  if (!link.isPasswordNotNeeded(notNeeded)) return true;
  if (notNeeded) {
    link.login(kPlaceholderPassword);
    return true;
  }
  // The length is tested before a login with this password: "12345" is refused here and not sent
  // to the device.
  if (lookup.password.size() > 4) {
    appkit::runAlertPanel(msg("Invalid Password."), msg("Please re-enter."));
    return false;
  }
  // The flag marks that a password has already been accepted. If the login now fails, the flag is
  // cleared and the same password is tried once more, and that second answer decides.
  if (lookup.bAuthoritySuccess && link.login(lookup.password) == 0) return true;
  lookup.bAuthoritySuccess = false;
  const int answer = link.login(lookup.password);
  if (answer == 0) {
    lookup.bAuthoritySuccess = true;
    return true;
  }
  // The alert needs answer 2 and a password that was given; an empty password or another answer
  // returns false silently, and readDevice then returns 2.
  if (answer == 2 && !lookup.password.empty())
    appkit::runAlertPanel(msg("Invalid Password."), msg("Please re-enter."));
  return false;
}

// Returns 0 with the rows, 1 when the connection or the read failed or was cancelled, and 2 when a
// password is wanted. The caller's rows are written only for 0.
int DeviceLookupReader::readDevice(addrBookLookup& lookup, RowList* rows) {
  if (!connectToPrinter(lookup)) {
    disconnectAlert();
    return 1;
  }
  // connectToPrinter has already released its trial link; this second one carries the login and
  // the table reads.
  std::unique_ptr<model::Printer> link = newLink();
  if (!link->openPrinter(m_printerURI)) {
    disconnectAlert();
    return 1;
  }
  if (!authority(lookup, *link)) return 2;

  std::unique_ptr<QVProgressWindowController> panel = makePanel();
  model::AddressBookManager& book = lookup.deviceBook();
  // Emptied before the read starts, so the former device entries are gone even after a Cancel or a
  // failure.
  book.deleteEntriesByType(model::kCatalogDeviceBook);
  // -1 stands for a failure, 0 for a Cancel, 1 for a completed read. Without a panel window it
  // stays -1, which leads to the alert.
  int result = -1;
  RowList built;
  if (panel->window()) {
    model::Printer* borrowed = link.get();
    std::thread worker([this, &panel, borrowed, &book, &result, &built] {
      pause(1);
      auto end = [&](RowList r) { endWithRows(*panel, std::move(r), &built); };
      report(*panel, 0.0);
      if (panel->isCancelled()) {
        result = 0;
        return end({});
      }
      model::BookTableCodec codec(book);
      // The single-precision third of 50, as the panel was always given.
      const double steps[] = {0, static_cast<double>(50.0f / 3), 100.0 / 3};
      // Three stages, reported at 0, about 16.7 and 33.3; the middle one reads two tables. Cancel
      // is tested between stages, so a stage in progress runs to its end first.
      const std::vector<std::vector<int>> tables = {{model::kCatalogPersonal},
                                                    {model::kCatalogDeviceGroups, model::kCatalogServer},
                                                    {model::kCatalogEmail}};
      for (size_t t = 0; t < tables.size(); ++t) {
        if (t > 0) {
          report(*panel, steps[t]);
          if (panel->isCancelled()) {
            result = 0;
            return end({});
          }
        }
        for (int catalog : tables[t])
          if (!borrowed->readAddressBookFromPrinter(catalog, codec)) {
            result = -1;
            return end({});
          }
      }
      // The tables fill the first half of the bar; listDeviceEntries reports the second half.
      report(*panel, 50.0);
      borrowed->getTimestampDate(m_DeviceTimestamp.dwDate, m_DeviceTimestamp.dwTime);
      // Set before the listing, so a Cancel during the listing still counts as success and gives
      // the rows built so far.
      result = 1;
      end(listDeviceEntries(book,
                            {[&](double p) { report(*panel, p); }, [&] { return panel->isCancelled(); }}));
    });
    panel->showProgress();
    // After the join, result and built can be read without a lock, and nothing borrows the link
    // any more.
    worker.join();
    panel->close();
  }
  panel.reset();
  if (appkit::NSWindow* w = lookup.window()) w->makeKeyAndOrderFront();
  link.reset();  // logout and close, on every path
  if (result == 1) {
    *rows = std::move(built);
    return 0;
  }
  // A Cancel returns 1 like a failure, but without the alert.
  if (result != 0) disconnectAlert();
  return 1;
}

std::unique_ptr<addrBookLookup> makeDeviceLookup() {
  return std::make_unique<addrBookLookup>(std::make_unique<DeviceLookupReader>());
}

}  // namespace faxdeck
