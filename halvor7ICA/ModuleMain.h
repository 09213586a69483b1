// halvor7ICA's start, its Image Capture callbacks and the registry of open devices.
#pragma once

#include <ica/ICADevices.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <variant>

namespace halvor7ica {

class VirtualScanner;

// Registry key of an open device: USB location ID, FireWire GUID, or Bonjour service name.
using ScannerKey = std::variant<std::uint32_t, std::uint64_t, std::string>;
// The key a scanner is registered under: location ID when set, else GUID when set, else the
// service name of its network parameters.
ScannerKey ScannerKeyOf(const VirtualScanner& scanner);

// Guards every look-up and change of the registry.
extern std::mutex _gScannersMutex;
// The open scanner under a key; null when none.
VirtualScanner* LookUpScanner(const ScannerKey& key);
// How many devices are open.
std::size_t NumberOfOpenScanners();

// Fills the framework's info of an opened device: type, subtype, name (31 bytes at most, cut at a
// whole character), the creation date of `now` and the scanner as private data.
void FillDeviceObjectInfo(ica::ScannerObjectInfo& info, VirtualScanner& scanner, double now);

// The longest -d value handed to the framework, in bytes; a longer one is cut at a whole character.
inline constexpr std::size_t kMaxDeviceArgument = 30;

// The program's start: fills the callback table, makes the registry and the driver wrapper
// (-9921 at once when a library of the bundle cannot be loaded), runs the framework's loop and
// cleans up; the loop's result.
int ModuleMain(int argc, char** argv);

}  // namespace halvor7ica
