// The scripted USB bus: descriptors from the script, pipes handed to the device side's handler.
#include "usb/ScriptedBackend.h"

#include <algorithm>
#include <cstring>

namespace usb {

// State shared by the backend and the interface and device objects it hands out. Each of them
// holds it by shared_ptr, so those objects stay usable after an unplug or after the backend is
// gone. The mutex guards the slot list and the slots' contents.
struct ScriptedBackend::Bus {
  struct Slot {
    int handle = 0;
    // Cleared by unplug. Objects that still hold the slot test it and answer kIOReturnNoDevice.
    bool plugged = true;
    ScriptedDevice device;
  };
  std::mutex mutex;
  std::vector<std::shared_ptr<Slot>> slots;
  // Counts up and is not reused, so a stale handle finds nothing instead of a device plugged in
  // later.
  int nextHandle = 1;

  // The caller must hold the mutex. An unknown or unplugged handle gives nullptr.
  std::shared_ptr<Slot> find(int handle) {
    for (auto& slot : slots)
      if (slot->handle == handle) return slot;
    return nullptr;
  }
};

namespace {

using Slot = ScriptedBackend::Bus::Slot;

constexpr uint8_t kGetDeviceIdType = 0xA1;  // device to host, class, interface
constexpr uint8_t kGetDescriptorType = 0x80;
constexpr uint8_t kGetDescriptor = 6;
constexpr uint8_t kStringDescriptor = 3;

// Answers with the smaller of wLength and the answer's size, so a short request is not an error:
// wLength 4 against a 34-byte answer copies 4 bytes and sets wLenDone to 4. A null pData is
// refused only when there are bytes to copy.
IOReturn copyAnswer(IOUSBDevRequest& request, const std::vector<uint8_t>& answer) {
  uint32_t count = std::min<uint32_t>(request.wLength, static_cast<uint32_t>(answer.size()));
  if (count > 0 && request.pData == nullptr) return kIOReturnBadArgument;
  if (count > 0) std::memcpy(request.pData, answer.data(), count);
  request.wLenDone = count;
  return kIOReturnSuccess;
}

// A scripted device as a client sees it through GetDevice.
class DeviceObject : public USBDevice {
 public:
  DeviceObject(std::shared_ptr<ScriptedBackend::Bus> bus, std::shared_ptr<Slot> slot)
      : m_bus(std::move(bus)), m_slot(std::move(slot)) {}

  IOReturn USBDeviceOpen() override {
    std::lock_guard<std::mutex> lock(m_bus->mutex);
    if (!m_slot->plugged) return kIOReturnNoDevice;
    IOReturn result = m_slot->device.openResult;
    // A failed open also clears the flag, so requests are refused until an open succeeds.
    m_open = result == kIOReturnSuccess;
    return result;
  }
  IOReturn USBDeviceClose() override {
    if (!m_open) return kIOReturnNotOpen;
    m_open = false;
    return kIOReturnSuccess;
  }
  IOReturn GetDeviceVendor(uint16_t& vendor) override {
    return read([&](const ScriptedDevice& d) { vendor = d.vendor; });
  }
  IOReturn GetDeviceProduct(uint16_t& product) override {
    return read([&](const ScriptedDevice& d) { product = d.product; });
  }
  IOReturn GetLocationID(uint32_t& id) override {
    return read([&](const ScriptedDevice& d) { id = d.locationId; });
  }
  IOReturn USBGetSerialNumberStringIndex(uint8_t& index) override {
    return read([&](const ScriptedDevice& d) { index = d.serialIndex; });
  }

  // Serves string descriptors only and stalls on everything else. The high byte of wValue is the
  // descriptor type and the low byte the string index, so 0x0302 asks for string 2.
  IOReturn DeviceRequest(IOUSBDevRequest& request) override {
    std::lock_guard<std::mutex> lock(m_bus->mutex);
    if (!m_slot->plugged) return kIOReturnNoDevice;
    if (!m_open) return kIOReturnNotOpen;
    const ScriptedDevice& d = m_slot->device;
    if (request.bmRequestType != kGetDescriptorType || request.bRequest != kGetDescriptor ||
        (request.wValue >> 8) != kStringDescriptor)
      return kIOUSBPipeStalled;
    uint8_t index = request.wValue & 0xFF;
    // String 0 is the list of languages, here the single entry 0x0409 with its low byte first. It
    // is tested before the serial index, so a serialIndex of 0 never yields a serial number.
    if (index == 0) return copyAnswer(request, {4, kStringDescriptor, 0x09, 0x04});
    if (index == d.serialIndex && !d.serialDescriptor.empty()) return copyAnswer(request, d.serialDescriptor);
    return kIOUSBPipeStalled;
  }

 private:
  // Runs f under the bus lock. On an unplugged device f is not run, so the caller's output keeps
  // its old value. The device need not be open.
  template <typename F>
  IOReturn read(F f) {
    std::lock_guard<std::mutex> lock(m_bus->mutex);
    if (!m_slot->plugged) return kIOReturnNoDevice;
    f(m_slot->device);
    return kIOReturnSuccess;
  }

  std::shared_ptr<ScriptedBackend::Bus> m_bus;
  std::shared_ptr<Slot> m_slot;
  bool m_open = false;
};

// One interface of a scripted device.
class InterfaceObject : public USBInterface {
 public:
  InterfaceObject(std::shared_ptr<ScriptedBackend::Bus> bus, std::shared_ptr<Slot> slot, size_t index)
      : m_bus(std::move(bus)), m_slot(std::move(slot)), m_index(index) {}

  // The handler's opened() runs after the lock is released, because the mutex is not recursive and
  // a handler that called back into the bus would deadlock. The local shared_ptr keeps the handler
  // alive meanwhile.
  IOReturn USBInterfaceOpen() override {
    std::shared_ptr<ScriptedFunction> function;
    IOReturn result;
    {
      std::lock_guard<std::mutex> lock(m_bus->mutex);
      if (!m_slot->plugged) return kIOReturnNoDevice;
      result = desc().openResult;
      m_open = result == kIOReturnSuccess;
      if (m_open) function = desc().function;
    }
    if (function) function->opened();
    return result;
  }
  IOReturn USBInterfaceClose() override {
    if (!m_open) return kIOReturnNotOpen;
    abortPending();
    m_open = false;
    // The next open starts again from alternate setting 0.
    m_alt = 0;
    return kIOReturnSuccess;
  }

  // A handler may still hold a transfer that points at the host's buffer, so queued reads are
  // ended before this object goes away.
  ~InterfaceObject() override { abortPending(); }

  IOReturn CreateInterfaceAsyncEventSource(std::shared_ptr<EventLoop> loop) override {
    if (!loop) return kIOReturnBadArgument;
    m_loop = std::move(loop);
    return kIOReturnSuccess;
  }

  // Needs an event loop set beforehand and an open IN pipe. The buffer must stay valid until the
  // transfer completes or is aborted. When the handler refuses the transfer, it is dropped from
  // the list and its result returned.
  IOReturn ReadPipeAsync(uint8_t pipeRef, void* buffer, uint32_t size, AsyncCompletion completion) override {
    if (!buffer || size == 0 || !completion) return kIOReturnBadArgument;
    if (!m_loop) return kIOReturnNoResources;
    uint8_t address = 0;
    std::shared_ptr<ScriptedFunction> function;
    if (IOReturn r = pipeFor(pipeRef, true, address, function); r != kIOReturnSuccess) return r;
    auto transfer = std::make_shared<PendingTransfer>(address, buffer, size, std::move(completion), m_loop);
    {
      std::lock_guard<std::mutex> lock(m_pendingMutex);
      // Completing a transfer does not take it off this list, so finished ones are swept out here
      // to keep it from growing.
      std::erase_if(m_pending, [](const std::shared_ptr<PendingTransfer>& t) { return !t->pending(); });
      m_pending.push_back(transfer);
    }
    // The transfer is listed before the handler sees it, so an abort from another thread can
    // already find it. No lock is held here, which lets the handler complete it at once.
    IOReturn queued = function->interruptIn(transfer);
    if (queued != kIOReturnSuccess) {
      std::lock_guard<std::mutex> lock(m_pendingMutex);
      std::erase(m_pending, transfer);
    }
    return queued;
  }

  IOReturn ClearPipeStall(uint8_t pipeRef) override {
    std::lock_guard<std::mutex> lock(m_bus->mutex);
    if (!m_slot->plugged) return kIOReturnNoDevice;
    if (!m_open) return kIOReturnNotOpen;
    return endpoint(pipeRef) ? kIOReturnSuccess : kIOUSBUnknownPipeErr;
  }
  IOReturn GetInterfaceClass(uint8_t& value) override {
    return read([&] { value = desc().interfaceClass; });
  }
  IOReturn GetInterfaceSubClass(uint8_t& value) override {
    return read([&] { value = desc().subClass; });
  }
  IOReturn GetInterfaceNumber(uint8_t& value) override {
    return read([&] { value = desc().number; });
  }
  IOReturn GetNumEndpoints(uint8_t& count) override {
    return read([&] { count = static_cast<uint8_t>(desc().altSettings.at(m_alt).size()); });
  }

  // The setting is an index into altSettings: with two settings, 0 and 1 are accepted and 2
  // stalls. Changing it changes which endpoints the pipe numbers refer to.
  IOReturn SetAlternateInterface(uint8_t alternateSetting) override {
    std::lock_guard<std::mutex> lock(m_bus->mutex);
    if (!m_slot->plugged) return kIOReturnNoDevice;
    if (!m_open) return kIOReturnNotOpen;
    if (alternateSetting >= desc().altSettings.size()) return kIOUSBPipeStalled;
    m_alt = alternateSetting;
    return kIOReturnSuccess;
  }

  // Works without opening the interface. Bit 7 of the address is the direction and the low four
  // bits the number, so 0x81 reports kUSBIn and 1.
  IOReturn GetPipeProperties(uint8_t pipeRef, PipeProperties& properties) override {
    std::lock_guard<std::mutex> lock(m_bus->mutex);
    if (!m_slot->plugged) return kIOReturnNoDevice;
    const ScriptedEndpoint* ep = endpoint(pipeRef);
    if (!ep) return kIOUSBUnknownPipeErr;
    properties.direction = (ep->address & 0x80) ? kUSBIn : kUSBOut;
    properties.number = ep->address & 0x0F;
    properties.transferType = ep->transferType;
    properties.maxPacketSize = ep->maxPacketSize;
    properties.interval = ep->interval;
    return kIOReturnSuccess;
  }

  IOReturn ControlRequest(uint8_t pipeRef, IOUSBDevRequest& request) override {
    std::unique_lock<std::mutex> lock(m_bus->mutex);
    if (!m_slot->plugged) return kIOReturnNoDevice;
    if (!m_open) return kIOReturnNotOpen;
    if (pipeRef != 0) return kIOReturnBadArgument;
    const ScriptedInterface& d = desc();
    // The interface number is expected in the high byte of wIndex, so interface 1 matches 0x0100.
    // With an empty deviceId the request goes on to the handler.
    if (request.bmRequestType == kGetDeviceIdType && request.bRequest == 0 &&
        (request.wIndex >> 8) == d.number && !d.deviceId.empty())
      return copyAnswer(request, d.deviceId);
    if (!d.function) return kIOUSBPipeStalled;
    std::shared_ptr<ScriptedFunction> function = d.function;
    // The handler runs unlocked so that it can block or call back into the bus; the copied
    // shared_ptr keeps it alive.
    lock.unlock();
    return function->controlRequest(request);
  }

  IOReturn ReadPipe(uint8_t pipeRef, void* buffer, uint32_t& size) override {
    uint8_t address = 0;
    std::shared_ptr<ScriptedFunction> function;
    if (IOReturn r = pipeFor(pipeRef, true, address, function); r != kIOReturnSuccess) {
      // Keeps the caller from taking the room it passed in for a count of bytes received.
      size = 0;
      return r;
    }
    return function->bulkIn(address, static_cast<uint8_t*>(buffer), size);
  }

  IOReturn WritePipe(uint8_t pipeRef, const void* buffer, uint32_t size) override {
    uint8_t address = 0;
    std::shared_ptr<ScriptedFunction> function;
    if (IOReturn r = pipeFor(pipeRef, false, address, function); r != kIOReturnSuccess) return r;
    return function->bulkOut(address, static_cast<const uint8_t*>(buffer), size);
  }

  // The pipe number is ignored: all queued asynchronous reads of this interface end, then the
  // handler is told to abort. It works on a closed or unplugged interface too.
  IOReturn AbortPipe(uint8_t) override {
    abortPending();
    std::shared_ptr<ScriptedFunction> function;
    {
      std::lock_guard<std::mutex> lock(m_bus->mutex);
      function = desc().function;
    }
    if (function) function->abort();
    return kIOReturnSuccess;
  }

  // Each call makes a separate object with its own open flag over the same slot.
  std::unique_ptr<USBDevice> GetDevice() override {
    std::lock_guard<std::mutex> lock(m_bus->mutex);
    if (!m_slot->plugged || !desc().deviceReachable) return nullptr;
    return std::make_unique<DeviceObject>(m_bus, m_slot);
  }

 private:
  // The caller must hold the bus mutex. The index was checked by createInterface, and the
  // interface list keeps its size after plug.
  const ScriptedInterface& desc() const { return m_slot->device.interfaces[m_index]; }

  // Pipe numbers start at 1, so pipe 1 is endpoints[0]. Pipe 0, the control pipe, gives nullptr,
  // as does a number past the end. The caller must hold the bus mutex.
  const ScriptedEndpoint* endpoint(uint8_t pipeRef) const {
    const auto& endpoints = desc().altSettings.at(m_alt);
    if (pipeRef == 0 || pipeRef > endpoints.size()) return nullptr;
    return &endpoints[pipeRef - 1];
  }

  template <typename F>
  IOReturn read(F f) {
    std::lock_guard<std::mutex> lock(m_bus->mutex);
    if (!m_slot->plugged) return kIOReturnNoDevice;
    f();
    return kIOReturnSuccess;
  }

  // The common gate for reads and writes. It copies the address and handler out under the lock, so
  // the caller can run the transfer after the lock is gone. A pipe of the wrong direction counts
  // as unknown: a read on address 0x02 is refused.
  IOReturn pipeFor(uint8_t pipeRef, bool in, uint8_t& address, std::shared_ptr<ScriptedFunction>& function) {
    std::lock_guard<std::mutex> lock(m_bus->mutex);
    if (!m_slot->plugged) return kIOReturnNoDevice;
    if (!m_open) return kIOReturnNotOpen;
    const ScriptedEndpoint* ep = endpoint(pipeRef);
    if (!ep || ((ep->address & 0x80) != 0) != in) return kIOUSBUnknownPipeErr;
    if (!desc().function) return kIOUSBPipeStalled;
    address = ep->address;
    function = desc().function;
    return kIOReturnSuccess;
  }

  // Ends every queued asynchronous read with kIOReturnAborted: none writes the host's buffer afterwards.
  void abortPending() {
    std::vector<std::shared_ptr<PendingTransfer>> pending;
    {
      std::lock_guard<std::mutex> lock(m_pendingMutex);
      // Emptying the list first lets the transfers complete without m_pendingMutex held. Those
      // already finished ignore the second completion.
      pending.swap(m_pending);
    }
    for (auto& t : pending) t->complete(kIOReturnAborted, nullptr, 0);
  }

  std::shared_ptr<ScriptedBackend::Bus> m_bus;
  std::shared_ptr<Slot> m_slot;
  size_t m_index;
  bool m_open = false;
  uint8_t m_alt = 0;
  std::shared_ptr<EventLoop> m_loop;
  // Guards m_pending only, and is not held together with the bus mutex.
  std::mutex m_pendingMutex;
  std::vector<std::shared_ptr<PendingTransfer>> m_pending;
};

}  // namespace

PendingTransfer::PendingTransfer(uint8_t endpointAddress, void* buffer, uint32_t room,
                                 AsyncCompletion completion, std::shared_ptr<EventLoop> loop)
    : m_endpoint(endpointAddress),
      m_buffer(buffer),
      m_room(room),
      m_completion(std::move(completion)),
      m_loop(std::move(loop)) {}

// The first call wins; later ones return false and touch nothing. Data beyond the room is cut off:
// 10 bytes into a room of 8 copies and reports 8. Copying under the mutex means that once an abort
// returns, no copy is running or can start.
bool PendingTransfer::complete(IOReturn result, const uint8_t* data, uint32_t size) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_done) return false;
  m_done = true;
  const uint32_t count = data ? std::min(size, m_room) : 0;
  if (count > 0) std::memcpy(m_buffer, data, count);
  // The completion is handed to the loop instead of being called directly. It can be moved out
  // because m_done lets this line run only once.
  m_loop->post([completion = std::move(m_completion), result, count] { completion(result, count); });
  return true;
}

bool PendingTransfer::pending() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_done;
}

// Builds the length byte, the type byte and then the text as UTF-16 with the low byte first: "AB"
// becomes 6, 3, 0x41, 0, 0x42, 0.
std::vector<uint8_t> stringDescriptor(const std::u16string& text) {
  // One more unit would make the length 256, which wraps to 0 in a byte.
  size_t units = std::min<size_t>(text.size(), 126);  // a descriptor's length byte holds at most 254
  std::vector<uint8_t> d{static_cast<uint8_t>(2 + 2 * units), kStringDescriptor};
  for (size_t i = 0; i < units; ++i) {
    d.push_back(static_cast<uint8_t>(text[i] & 0xFF));
    d.push_back(static_cast<uint8_t>(text[i] >> 8));
  }
  return d;
}

// The two leading bytes give the length, high byte first, and count themselves: 300 characters
// give 302, stored as 0x01 0x2E.
std::vector<uint8_t> deviceIdAnswer(const std::string& text) {
  size_t length = text.size() + 2;
  std::vector<uint8_t> answer(length);
  answer[0] = static_cast<uint8_t>(length >> 8);
  answer[1] = static_cast<uint8_t>(length & 0xFF);
  std::copy(text.begin(), text.end(), answer.begin() + 2);
  return answer;
}

ScriptedBackend::ScriptedBackend() : m_bus(std::make_shared<Bus>()) {}

ScriptedBackend::~ScriptedBackend() = default;

int ScriptedBackend::plug(ScriptedDevice device) {
  std::lock_guard<std::mutex> lock(m_bus->mutex);
  auto slot = std::make_shared<Slot>();
  slot->handle = m_bus->nextHandle++;
  slot->device = std::move(device);
  // An interface without settings gets one with no endpoints, so looking up setting 0 always
  // succeeds.
  for (ScriptedInterface& i : slot->device.interfaces)
    if (i.altSettings.empty()) i.altSettings.emplace_back();
  m_bus->slots.push_back(slot);
  return slot->handle;
}

// An unknown handle is ignored. Handlers are gathered under the lock but aborted after it, since a
// handler's abort may lead back into code that takes the mutex.
void ScriptedBackend::unplug(int deviceHandle) {
  std::vector<std::shared_ptr<ScriptedFunction>> functions;
  {
    std::lock_guard<std::mutex> lock(m_bus->mutex);
    std::shared_ptr<Slot> slot = m_bus->find(deviceHandle);
    if (!slot) return;
    slot->plugged = false;
    for (const ScriptedInterface& i : slot->device.interfaces)
      if (i.function) functions.push_back(i.function);
    std::erase(m_bus->slots, slot);
  }
  for (auto& f : functions) f->abort();
}

// An unset field in matching accepts any value. The result has one entry per matching interface,
// not per device.
std::vector<ServiceRef> ScriptedBackend::matchingInterfaces(const InterfaceMatching& matching) {
  std::lock_guard<std::mutex> lock(m_bus->mutex);
  std::vector<ServiceRef> found;
  for (const auto& slot : m_bus->slots) {
    const ScriptedDevice& d = slot->device;
    if (matching.vendor && *matching.vendor != d.vendor) continue;
    if (matching.product && *matching.product != d.product) continue;
    for (size_t i = 0; i < d.interfaces.size(); ++i) {
      if (matching.interfaceClass && *matching.interfaceClass != d.interfaces[i].interfaceClass) continue;
      // Packs the handle above an 8-bit interface index: handle 3, interface 1 becomes 0x301.
      // createInterface takes it apart the same way.
      found.push_back((static_cast<ServiceRef>(slot->handle) << 8) | i);
    }
  }
  return found;
}

// Returns nullptr when the device has been unplugged since the match or the index is out of range.
// The new interface still has to be opened.
std::unique_ptr<USBInterface> ScriptedBackend::createInterface(ServiceRef service) {
  std::lock_guard<std::mutex> lock(m_bus->mutex);
  std::shared_ptr<Slot> slot = m_bus->find(static_cast<int>(service >> 8));
  size_t index = service & 0xFF;
  if (!slot || index >= slot->device.interfaces.size()) return nullptr;
  return std::make_unique<InterfaceObject>(m_bus, slot, index);
}

}  // namespace usb
