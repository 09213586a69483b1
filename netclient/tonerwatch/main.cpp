// tonerwatch PRINTER-ID: prints the toner levels of the queue's device as a property list.
#include <cstdio>
#include <string>

#include "core/bundle.h"
#include "netclient/TonerWatch.h"

int main(int argc, char** argv) {
  // A refused settings file is the user's to mend, so its message goes out before standard error is
  // discarded; the exit status says it all the same.
  netclient::UsmSettingsRead settings = netclient::readUsmSettings(
      netclient::snmpSettingsPath(), "tonerwatch", netclient::tonerwatchDefaults());
  if (!settings.ok()) {
    std::fprintf(stderr, "tonerwatch: %s\n", settings.error.c_str());
    return netclient::kTonerFailed;
  }
  // Messages are not part of the tool's answer: only the property list and the exit status are.
  if (!std::freopen("/dev/null", "w", stderr)) return netclient::kTonerFailed;
  if (argc < 2) return netclient::kTonerFailed;
  netclient::TonerWatchSetup setup;
  setup.usbStatusProgram = TONERWATCH_USB_STATUS_PROGRAM;
  setup.credentials = settings.settings;
  setup.localize = [](const std::string& key) { return core::localized(key); };
  printing::CupsPrintQueues queues;
  std::string out;
  int status = netclient::tonerwatch(argv[1], queues, setup, out);
  if (status == netclient::kTonerPrinted) {
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
      return netclient::kTonerFailed;
  }
  return status;
}
