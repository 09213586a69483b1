// Configuration of the simulated scanner, read from one environment variable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dxlld {

// Name of the environment variable that configures the simulated scanner.
inline constexpr const char* kConfigVariable = "DXLLD_SIM";

// What the simulated scanner offers and which faults it injects.
struct SimConfig {
  bool usbPresent = true;              // usb=0|1: the USB device is attached
  std::vector<std::string> addresses;  // net=a,b: addresses the scanner answers on
  std::optional<int> scopeID;          // scope=N: scope a link-local address must come with
  std::uint32_t locationID = 0;        // location=N: USB location ID of the device (0 = none)
  bool feeder = true;                  // adf=0|1: a document feeder is connected
  int pages = 0;                       // pages=N: sheets in the feeder
  int jamPage = 0;                     // jam=P: the P-th feeder page jams (0 = never)
  long failLine = -1;                  // failline=J: ReadScan fails at native line J of a page
  int lineDelayMs = 0;                 // linedelay=MS: each ReadScan line takes this long (a slow scan)
  int refuseCall = 0;                  // refuse=K: the K-th SetScanParameter is refused (-1 = all)
  std::optional<int> status;           // status=N: code GetScannerStatus reports
  std::vector<std::string> throwing;   // throw=Name,...: these exports throw
  std::vector<std::string> failing;    // fail=Name,...: these exports return false
  bool checker = false;                // chart=checker: 8 x 8 black and white squares
  std::string logPath;                 // log=PATH: call log, one line per call
};

// Parses "key=value;key=value"; a malformed or unknown item is an error naming it.
bool ParseSimConfig(std::string_view text, SimConfig& config, std::string& error);

// True when name is in the list.
bool Listed(const std::vector<std::string>& list, std::string_view name);

}  // namespace dxlld
