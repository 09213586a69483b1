// The look-up's reads behind the progress panel: the PC-fax listing and the device book's read.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "faxdeck/addrBookLookup.h"
#include "link/Printer.h"

namespace faxdeck {

// Reads for the look-up on the print dialog's printer, each on a worker thread of its own while the
// main thread runs the progress panel. The device link belongs to the main thread, which releases it
// after the panel on every path; the worker only borrows it.
class DeviceLookupReader : public LookupReader {
 public:
  // The worker's waits (one second before each starts); tests move a virtual clock instead.
  using Sleep = std::function<void(double seconds)>;
  static void setWorkerSleep(Sleep sleep);
  // How a device link is made (tests may count or script them).
  using LinkMaker = std::function<std::unique_ptr<model::Printer>()>;
  static void setLinkMaker(LinkMaker maker);
  // Sees every progress value a worker reports, on the worker's thread, before the panel shows it.
  static void setProgressObserver(std::function<void(double)> observer);

  RowList listLocal(addrBookLookup& lookup) override;
  int readDevice(addrBookLookup& lookup, RowList* rows) override;

  // The connection test on the print dialog's printer: a supported fax queue with a device URI that
  // opens; keeps the URI.
  bool connectToPrinter(addrBookLookup& lookup);
  // The password step on an opened link; false when the look-up must ask for a password.
  bool authority(addrBookLookup& lookup, model::Printer& link);
  const std::string& printerURI() const { return m_printerURI; }
  model::DeviceTimestamp deviceTimestamp() const { return m_DeviceTimestamp; }

 private:
  std::string m_printerURI;
  model::DeviceTimestamp m_DeviceTimestamp{};
};

// The look-up of faxdeck.plugin: reads through DeviceLookupReader.
std::unique_ptr<addrBookLookup> makeDeviceLookup();

}  // namespace faxdeck
