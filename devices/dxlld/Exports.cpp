// The C entry points of DXLLD.dylib, each a guarded call into the one simulated scanner.
#include <devlib/ScannerDriver.h>

#include <mutex>
#include <stdexcept>
#include <string>

#include "SimScanner.h"

// Gives the simulated scanner its C interface. Each scanner call passes its own name and a lambda
// to Guarded, which takes the lock, rereads the configuration if the call is a find, applies
// scripted throws and failures, and only then runs the lambda on the shared g_scanner. The
// lambda's bool becomes the 1 or 0 that the caller sees. The name passed must match the export,
// because the throw and fail lists are matched against it.
#define DXLLD_EXPORT extern "C" __attribute__((visibility("default")))

namespace dxlld {
namespace {

// Serialises all exports, since SimScanner has no lock of its own. A CancelScan from another
// thread therefore waits until a running ReadScan has finished its line, delay included.
std::mutex g_lock;
SimScanner g_scanner;

// Runs one export: refreshes the configuration for finds, then applies scripted throws and failures.
template <typename Call>
DXBool Guarded(const char* name, bool refresh, Call&& call) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Only finds reread the variable, so a scan in progress keeps the settings it began with.
  if (refresh) g_scanner.Refresh();
  const SimConfig& config = g_scanner.Config();
  // Throwing is tested first, so a name on both lists throws. The lock is released as the
  // exception leaves.
  if (Listed(config.throwing, name)) {
    g_scanner.Log(std::string(name) + " throws");
    throw std::runtime_error(std::string("simulated failure in ") + name);
  }
  // A scripted failure never reaches the scanner: its state and its last status code stay as they
  // were.
  if (Listed(config.failing, name)) {
    g_scanner.Log(std::string(name) + " fails");
    return 0;
  }
  return call() ? 1 : 0;
}

// Takes the lock itself and skips Guarded, so the throw and fail lists have no effect on these
// names.
DXBool Unexpected(const char* name) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_scanner.Log(std::string(name) + " unexpected call");
  return 0;
}

}  // namespace
}  // namespace dxlld

// The exports are global C calls; they reach the module through its namespace.
using namespace dxlld;

// The network flag decides how target is read: as a C string when it is nonzero, as a table of USB
// IDs when it is 0.
DXLLD_EXPORT DXBool FindScannerEx(DXBool network, void* target) {
  return Guarded("FindScannerEx", true, [&] {
    return network ? g_scanner.FindNetwork(static_cast<const char*>(target))
                   : g_scanner.FindUSB(static_cast<const USBDeviceID*>(target));
  });
}

#ifndef DXLLD_WITHOUT_OPTIONAL
// A build with DXLLD_WITHOUT_OPTIONAL lacks this export and the next, so looking them up by name
// finds nothing.
DXLLD_EXPORT DXBool FindScannerEx_Scopeid(int network, char* address, int scopeID) {
  return Guarded("FindScannerEx_Scopeid", true,
                 [&] { return g_scanner.FindNetworkScoped(network, address, scopeID); });
}

DXLLD_EXPORT DXBool FindScannerByLocation(std::uint32_t locationID) {
  return Guarded("FindScannerByLocation", true, [&] { return g_scanner.FindByLocation(locationID); });
}
#endif

DXLLD_EXPORT DXBool InitializeDriver() {
  return Guarded("InitializeDriver", false, [] { return g_scanner.InitializeDriver(); });
}

DXLLD_EXPORT DXBool InitializeScanner() {
  return Guarded("InitializeScanner", false, [] { return g_scanner.InitializeScanner(); });
}

DXLLD_EXPORT DXBool TerminateDriver() {
  return Guarded("TerminateDriver", false, [] { return g_scanner.TerminateDriver(); });
}

DXLLD_EXPORT DXBool GetADFMode(ADFParam* adf) {
  return Guarded("GetADFMode", false, [&] { return g_scanner.GetADFMode(adf); });
}

DXLLD_EXPORT DXBool SetScanParameter(_ScanParameter* param) {
  return Guarded("SetScanParameter", false, [&] { return g_scanner.SetScanParameter(param); });
}

DXLLD_EXPORT DXBool GetScanParameter(_ScanParameter* param) {
  return Guarded("GetScanParameter", false, [&] { return g_scanner.GetScanParameter(param); });
}

DXLLD_EXPORT DXBool StartScan() {
  return Guarded("StartScan", false, [] { return g_scanner.StartScan(); });
}

#ifndef DXLLD_WITHOUT_READSCAN
DXLLD_EXPORT DXBool ReadScan(std::uint8_t* flag, std::uint8_t* buffer, std::uint32_t bytes,
                             std::uint32_t* bytesRead) {
  return Guarded("ReadScan", false, [&] { return g_scanner.ReadScan(flag, buffer, bytes, bytesRead); });
}
#endif

DXLLD_EXPORT DXBool StopScan() {
  return Guarded("StopScan", false, [] { return g_scanner.StopScan(false); });
}

DXLLD_EXPORT DXBool CancelScan() {
  // Shares StopScan with the export above; the flag changes only the name in the log.
  return Guarded("CancelScan", false, [] { return g_scanner.StopScan(true); });
}

DXLLD_EXPORT DXBool GetScannerStatus(std::uint8_t* code) {
  return Guarded("GetScannerStatus", false, [&] { return g_scanner.GetScannerStatus(code); });
}

// Present because the bridge looks them up; the suite never calls them.
DXLLD_EXPORT DXBool CheckScannerReady() { return Unexpected("CheckScannerReady"); }
DXLLD_EXPORT DXBool FindSnmpAgent() { return Unexpected("FindSnmpAgent"); }
DXLLD_EXPORT DXBool FindSnmpAgentCOMM() { return Unexpected("FindSnmpAgentCOMM"); }
