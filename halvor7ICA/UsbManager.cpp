// The shared token holder of the module's scanners and the scanner's look-up on the USB bus.
#include "halvor7ICA/UsbManager.h"

#include "halvor7ICA/BridgeRevisions.h"

#include <usb/Usb.h>
#include "scanner/AccessTocken.h"

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace halvor7ica {

using scanner::kDeviceAccessTockenName;
using scanner::ReleaseAccessTocken;
using scanner::TockenFilePath;

int nDeviceOpenToken = -1;

namespace {

constexpr int kTokenTries = 3;
constexpr double kTokenPause = 3.0;
constexpr double kDriverTokenPause = 1.0;

std::mutex g_managerLock;
// The scanners that use the manager own it; the module only knows of it while one does.
std::weak_ptr<UsbManager> gUsbManager;
std::string g_tockenPath;
std::function<void(double)> g_pause;

std::string TockenPath() {
  {
    std::lock_guard hold(g_managerLock);
    if (!g_tockenPath.empty()) return g_tockenPath;
  }
  return TockenFilePath(kDeviceAccessTockenName).value_or(std::string());
}

}  // namespace

std::shared_ptr<UsbManager> UsbManager::shared(std::uint32_t locationID) {
  std::lock_guard hold(g_managerLock);
  std::shared_ptr<UsbManager> manager = gUsbManager.lock();
  if (!manager) {
    manager = std::make_shared<UsbManager>(locationID);
    gUsbManager = manager;
  }
  return manager;
}

std::shared_ptr<UsbManager> UsbManager::current() {
  std::lock_guard hold(g_managerLock);
  return gUsbManager.lock();
}

void UsbManager::setTockenPath(std::string path) {
  std::lock_guard hold(g_managerLock);
  g_tockenPath = std::move(path);
}

void UsbManager::setPause(std::function<void(double)> pause) {
  std::lock_guard hold(g_managerLock);
  g_pause = std::move(pause);
}

void UsbManager::pause(double seconds) {
  std::function<void(double)> pause;
  {
    std::lock_guard hold(g_managerLock);
    pause = g_pause;
  }
  if (pause)
    pause(seconds);
  else
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

int UsbManager::getDeviceOpenToken() {
  const std::string path = TockenPath();
  if (path.empty()) return -1;
  for (int attempt = 0; attempt < kTokenTries; ++attempt) {
    int semid = icabridge::GetAccessTocken(path, [] { pause(kDriverTokenPause); });
    if (semid != -1) return semid;
    pause(kTokenPause);
  }
  return -1;
}

void UsbManager::ReleaseDeviceOpenToken(int semid) { ReleaseAccessTocken(semid); }

bool TakeDeviceOpenToken() {
  if (nDeviceOpenToken != -1) return true;  // already held for this scan or poll
  std::shared_ptr<UsbManager> manager = UsbManager::current();
  if (!manager) return false;
  nDeviceOpenToken = manager->getDeviceOpenToken();
  return nDeviceOpenToken != -1;
}

void ReleaseDeviceOpenToken() {
  if (nDeviceOpenToken == -1) return;
  // The token is the machine's, not the manager's: it goes back even when no scanner is left.
  ReleaseAccessTocken(nDeviceOpenToken);
  nDeviceOpenToken = -1;
}

namespace {

// One "IOUSBDevice" service of the bus with the properties the look-up reads.
struct USBDeviceService {
  std::uint16_t idVendor = 0;
  std::uint16_t idProduct = 0;
  std::uint32_t locationID = 0;
};

// The bus's devices, one service per device in the bus's order (a device shows once, however
// many interfaces it has).
std::vector<USBDeviceService> MatchingUSBDeviceServices() {
  std::vector<USBDeviceService> services;
  std::shared_ptr<usb::Backend> bus = usb::backend();
  if (!bus) return services;
  std::set<std::uint32_t> seen;
  for (usb::ServiceRef ref : bus->matchingInterfaces({})) {
    std::unique_ptr<usb::USBInterface> interface = bus->createInterface(ref);
    std::unique_ptr<usb::USBDevice> device = interface ? interface->GetDevice() : nullptr;
    if (!device) continue;
    USBDeviceService s;
    if (device->GetLocationID(s.locationID) != usb::kIOReturnSuccess || !seen.insert(s.locationID).second)
      continue;
    if (device->GetDeviceVendor(s.idVendor) != usb::kIOReturnSuccess ||
        device->GetDeviceProduct(s.idProduct) != usb::kIOReturnSuccess)
      continue;
    services.push_back(s);
  }
  return services;
}

}  // namespace

std::uint32_t LocationIDOfMatchingUSBDevice() {
  for (const USBDeviceService& s : MatchingUSBDeviceServices())
    if (s.idVendor == kScannerVendorID && s.idProduct == kScannerProductID) return s.locationID;
  return 0;
}

}  // namespace halvor7ica
