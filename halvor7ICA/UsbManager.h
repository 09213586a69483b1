// The module's holder of the device access token and its matching of the scanner on the USB bus.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace halvor7ica {

// The scanner's USB identity.
inline constexpr std::uint16_t kScannerVendorID = 0x0B7E;
inline constexpr std::uint16_t kScannerProductID = 0x5A1C;

// The semaphore ID of the device access token while the module holds it, else -1. Held only
// inside a scan and inside one button poll.
extern int nDeviceOpenToken;

// Takes and releases the device access token for the module's scanners.
class UsbManager {
 public:
  explicit UsbManager(std::uint32_t locationID) : m_locationID(locationID) {}
  UsbManager(const UsbManager&) = delete;
  UsbManager& operator=(const UsbManager&) = delete;

  // The manager every open scanner shares; made with `locationID` when no scanner holds one.
  // It lives while any scanner holds it, so that closing one scanner never pulls it from another.
  static std::shared_ptr<UsbManager> shared(std::uint32_t locationID);
  // The shared manager when a scanner holds one (gUsbManager), else null.
  static std::shared_ptr<UsbManager> current();

  // The location ID the manager was made with (0 for a network scanner).
  std::uint32_t locationID() const { return m_locationID; }
  // The device access token: its semaphore ID, or -1 after three tries.
  int getDeviceOpenToken();
  // Gives a token back (by +1 only); -1 changes nothing.
  void ReleaseDeviceOpenToken(int semid);

  // Where the token file is: the Preferences folder's "QV 4410" unless a test sets it.
  static void setTockenPath(std::string path);
  // The pause between tries of the token (3 s) and of the driver's own tries (1 s); tests
  // replace it. Null restores the default.
  static void setPause(std::function<void(double seconds)> pause);
  static void pause(double seconds);

 private:
  std::uint32_t m_locationID = 0;
};

// Takes the token into nDeviceOpenToken: true when it is held.
bool TakeDeviceOpenToken();
// Releases a held nDeviceOpenToken and sets it to -1.
void ReleaseDeviceOpenToken();

// The location ID of the first attached USB device of the scanner's vendor and product, or 0.
std::uint32_t LocationIDOfMatchingUSBDevice();

// One listen period on the scanner's button for a location ID (0: a network scanner), run by
// the poll while it holds the token; null means the driver wrapper's startListen (tests set it).
extern std::function<void(std::uint32_t locationID)> g_buttonListenPeriod;

}  // namespace halvor7ica
