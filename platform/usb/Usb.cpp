// The process's USB backend.
#include <algorithm>
#include <mutex>

#include "LibusbBackend.h"
#include "usb/Usb.h"

namespace usb {
namespace {
// Keeps one process-wide backend and answers device searches from interface searches. The libusb
// backend is made on the first request that finds none set, and later requests share it. The
// device searches keep no state: they list the bus's interfaces anew and group them by the upper
// bits of their service number.
std::mutex g_backendMutex;
std::shared_ptr<Backend> g_backend;
}  // namespace

std::shared_ptr<Backend> backend() {
  std::lock_guard<std::mutex> lock(g_backendMutex);
  if (!g_backend) g_backend = makeLibusbBackend();
  return g_backend;
}

// Both backends name an interface by its device in the upper bits and its number in the lowest byte.
std::vector<ServiceRef> Backend::matchingDevices() {
  std::vector<ServiceRef> devices;
  for (ServiceRef ref : matchingInterfaces({})) {
    // Clearing the lowest byte leaves the device part: 0x200 and 0x201 both give 0x200, listed
    // once at its first interface's place.
    const ServiceRef device = ref & ~ServiceRef{0xFF};
    if (std::find(devices.begin(), devices.end(), device) == devices.end()) devices.push_back(device);
  }
  return devices;
}

std::unique_ptr<USBDevice> Backend::createDevice(ServiceRef device) {
  // An interface that is gone, or whose device cannot be reached, is passed over for the next one.
  for (ServiceRef ref : interfacesOfDevice(device))
    if (std::unique_ptr<USBInterface> interface = createInterface(ref))
      if (std::unique_ptr<USBDevice> made = interface->GetDevice()) return made;
  return nullptr;
}

std::vector<ServiceRef> Backend::interfacesOfDevice(ServiceRef device) {
  std::vector<ServiceRef> interfaces;
  for (ServiceRef ref : matchingInterfaces({}))
    if ((ref & ~ServiceRef{0xFF}) == device) interfaces.push_back(ref);
  return interfaces;
}

void setBackend(std::shared_ptr<Backend> newBackend) {
  std::lock_guard<std::mutex> lock(g_backendMutex);
  // After a null, the next backend() call builds a libusb backend again.
  g_backend = std::move(newBackend);
}

}  // namespace usb
