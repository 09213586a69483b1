// The USB calls the suite makes: return codes, requests, pipes, devices, interfaces and the backend.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace usb {

// IOKit-style return code: 0 success, 0xe00002xx / 0xe0004xxx failures, carried as a signed 32-bit value.
using IOReturn = int32_t;

constexpr IOReturn code(uint32_t value) { return static_cast<IOReturn>(value); }

constexpr IOReturn kIOReturnSuccess = 0;
constexpr IOReturn kIOReturnError = code(0xe00002bc);
constexpr IOReturn kIOReturnNoMemory = code(0xe00002bd);
constexpr IOReturn kIOReturnNoResources = code(0xe00002be);
constexpr IOReturn kIOReturnNoDevice = code(0xe00002c0);
constexpr IOReturn kIOReturnBadArgument = code(0xe00002c2);
constexpr IOReturn kIOReturnExclusiveAccess = code(0xe00002c5);
constexpr IOReturn kIOReturnUnsupported = code(0xe00002c7);
constexpr IOReturn kIOReturnNotOpen = code(0xe00002cd);
constexpr IOReturn kIOReturnTimeout = code(0xe00002d6);
constexpr IOReturn kIOReturnNotPermitted = code(0xe00002e2);
constexpr IOReturn kIOReturnUnderrun = code(0xe00002e7);
constexpr IOReturn kIOReturnOverrun = code(0xe00002e8);
constexpr IOReturn kIOReturnAborted = code(0xe00002eb);
constexpr IOReturn kIOReturnNotResponding = code(0xe00002ed);
constexpr IOReturn kIOReturnNotFound = code(0xe00002f0);
constexpr IOReturn kIOUSBPipeStalled = code(0xe000404f);
constexpr IOReturn kIOUSBUnknownPipeErr = code(0xe0004061);

constexpr uint8_t kUSBPrintingClass = 7;

// Pipe directions and transfer types as pipe properties report them.
enum : uint8_t { kUSBOut = 0, kUSBIn = 1 };
enum : uint8_t { kUSBControl = 0, kUSBIsoc = 1, kUSBBulk = 2, kUSBInterrupt = 3 };

// A request on the default pipe; wLenDone tells how many data bytes really moved.
struct IOUSBDevRequest {
  uint8_t bmRequestType = 0;
  uint8_t bRequest = 0;
  uint16_t wValue = 0;
  uint16_t wIndex = 0;
  uint16_t wLength = 0;
  void* pData = nullptr;
  uint32_t wLenDone = 0;
};

// What GetPipeProperties tells of one pipe.
struct PipeProperties {
  uint8_t direction = 0;
  uint8_t number = 0;
  uint8_t transferType = 0;
  uint16_t maxPacketSize = 0;
  uint8_t interval = 0;
};

class EventLoop;

// The end of an asynchronous read: its result and the bytes that arrived. It runs inside the loop that
// the interface's event source was made on.
using AsyncCompletion = std::function<void(IOReturn result, uint32_t bytes)>;

// A USB device as a client opens it for device requests.
class USBDevice {
 public:
  virtual ~USBDevice() = default;
  virtual IOReturn USBDeviceOpen() = 0;
  virtual IOReturn USBDeviceClose() = 0;
  virtual IOReturn GetDeviceVendor(uint16_t& vendor) = 0;
  virtual IOReturn GetDeviceProduct(uint16_t& product) = 0;
  virtual IOReturn GetLocationID(uint32_t& locationId) = 0;
  virtual IOReturn USBGetSerialNumberStringIndex(uint8_t& index) = 0;
  // A request on the device's default pipe.
  virtual IOReturn DeviceRequest(IOUSBDevRequest& request) = 0;
};

// One interface of a USB device: its descriptors, class requests and pipes (pipe 0 is the default pipe,
// pipes 1..n the endpoints of the current alternate setting).
class USBInterface {
 public:
  virtual ~USBInterface() = default;
  virtual IOReturn USBInterfaceOpen() = 0;
  virtual IOReturn USBInterfaceClose() = 0;
  virtual IOReturn GetInterfaceClass(uint8_t& interfaceClass) = 0;
  virtual IOReturn GetInterfaceSubClass(uint8_t& subClass) = 0;
  virtual IOReturn GetInterfaceNumber(uint8_t& number) = 0;
  virtual IOReturn GetNumEndpoints(uint8_t& count) = 0;
  virtual IOReturn SetAlternateInterface(uint8_t alternateSetting) = 0;
  virtual IOReturn GetPipeProperties(uint8_t pipeRef, PipeProperties& properties) = 0;
  // A request on the default pipe (pipeRef 0).
  virtual IOReturn ControlRequest(uint8_t pipeRef, IOUSBDevRequest& request) = 0;
  // Blocks until the device sends; size is the room on entry and the bytes read on return.
  virtual IOReturn ReadPipe(uint8_t pipeRef, void* buffer, uint32_t& size) = 0;
  // Blocks until the whole buffer has gone out.
  virtual IOReturn WritePipe(uint8_t pipeRef, const void* buffer, uint32_t size) = 0;
  // Ends a transfer that is waiting on the pipe with kIOReturnAborted.
  virtual IOReturn AbortPipe(uint8_t pipeRef) = 0;
  // The device this interface belongs to; null when it cannot be reached.
  virtual std::unique_ptr<USBDevice> GetDevice() = 0;
  // Makes the interface's event source on a loop: asynchronous completions then run in that loop.
  virtual IOReturn CreateInterfaceAsyncEventSource(std::shared_ptr<EventLoop>) {
    return kIOReturnUnsupported;
  }
  // Queues a read of up to size bytes on an IN pipe. The buffer must stay valid until the completion
  // has run, the pipe was aborted (kIOReturnAborted) or the interface closed.
  virtual IOReturn ReadPipeAsync(uint8_t, void*, uint32_t, AsyncCompletion) { return kIOReturnUnsupported; }
  // Clears the host side's halt of a pipe, after the device's own was cleared by CLEAR_FEATURE.
  virtual IOReturn ClearPipeStall(uint8_t) { return kIOReturnUnsupported; }
};

// Which interfaces a search wants; unset fields match anything.
struct InterfaceMatching {
  std::optional<uint8_t> interfaceClass;
  std::optional<uint16_t> vendor;
  std::optional<uint16_t> product;
};

// An interface found by a search, to be made into a USBInterface.
using ServiceRef = uint64_t;

// One source of USB devices: the machine's bus, or the scripted devices of tests and the simulator.
class Backend {
 public:
  virtual ~Backend() = default;
  // The interfaces that match, in the bus's order.
  virtual std::vector<ServiceRef> matchingInterfaces(const InterfaceMatching& matching) = 0;
  // The interface object of a found service (not yet opened); null when it is gone.
  virtual std::unique_ptr<USBInterface> createInterface(ServiceRef service) = 0;
  // The devices ("IOUSBDevice" services), each once whatever its interfaces, in the bus's order.
  virtual std::vector<ServiceRef> matchingDevices();
  // The device object of a found device service (not yet opened); null when it is gone.
  virtual std::unique_ptr<USBDevice> createDevice(ServiceRef device);
  // The interface services of a device service, in the device's order.
  virtual std::vector<ServiceRef> interfacesOfDevice(ServiceRef device);
};

// The process's backend: libusb's view of the machine's bus unless one was set.
std::shared_ptr<Backend> backend();

// Replaces the process's backend (null goes back to the machine's bus).
void setBackend(std::shared_ptr<Backend> newBackend);

}  // namespace usb
