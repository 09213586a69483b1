// An in-process USB bus for tests and the simulated device: scripted descriptors and pipe handlers.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "usb/EventLoop.h"
#include "usb/Usb.h"

namespace usb {

// One asynchronous IN transfer that the device side answers once, from any thread, at any later time.
class PendingTransfer {
 public:
  PendingTransfer(uint8_t endpointAddress, void* buffer, uint32_t room, AsyncCompletion completion,
                  std::shared_ptr<EventLoop> loop);
  uint8_t endpointAddress() const { return m_endpoint; }
  uint32_t room() const { return m_room; }
  // Fills the host's buffer (at most its room) and runs the completion in the host's loop: false when
  // the transfer was answered or aborted already.
  bool complete(IOReturn result, const uint8_t* data, uint32_t size);
  // Whether it still waits for its answer.
  bool pending();

 private:
  std::mutex m_mutex;
  bool m_done = false;
  uint8_t m_endpoint;
  void* m_buffer;
  uint32_t m_room;
  AsyncCompletion m_completion;
  std::shared_ptr<EventLoop> m_loop;
};

// The device side of an interface's pipes; the simulator or a test implements it.
class ScriptedFunction {
 public:
  virtual ~ScriptedFunction() = default;
  // Bytes the host wrote to the OUT endpoint with this address.
  virtual IOReturn bulkOut(uint8_t endpointAddress, const uint8_t* data, uint32_t size) = 0;
  // Fills up to size bytes for the IN endpoint with this address; may block; size becomes the count.
  virtual IOReturn bulkIn(uint8_t endpointAddress, uint8_t* data, uint32_t& size) = 0;
  // Ends a blocked bulkIn with kIOReturnAborted (AbortPipe, or the device unplugged).
  virtual void abort() {}
  // A host has opened the interface: what an earlier host left in the pipes is gone.
  virtual void opened() {}
  // An interrupt IN read was queued: the answer is the queuing's result; the function completes the
  // transfer later (or at once), from any thread. By default the endpoint is halted.
  virtual IOReturn interruptIn(std::shared_ptr<PendingTransfer>) { return kIOUSBPipeStalled; }
  // A request on the default pipe other than GET_DEVICE_ID (a CLEAR_FEATURE, say).
  virtual IOReturn controlRequest(IOUSBDevRequest&) { return kIOUSBPipeStalled; }
};

// One endpoint of an alternate setting.
struct ScriptedEndpoint {
  uint8_t address = 0;  // bit 7 set for IN
  uint8_t transferType = kUSBBulk;
  uint16_t maxPacketSize = 512;
  uint8_t interval = 0;
};

// One interface: its descriptors per alternate setting, its device ID and the handler of its pipes.
struct ScriptedInterface {
  uint8_t number = 0;
  uint8_t interfaceClass = kUSBPrintingClass;
  uint8_t subClass = 1;
  std::vector<std::vector<ScriptedEndpoint>> altSettings{{}};
  std::vector<uint8_t> deviceId;  // the whole GET_DEVICE_ID answer, its two length bytes included
  IOReturn openResult = kIOReturnSuccess;
  bool deviceReachable = true;  // whether GetDevice answers
  std::shared_ptr<ScriptedFunction> function;
};

// One plugged-in device.
struct ScriptedDevice {
  uint16_t vendor = 0;
  uint16_t product = 0;
  uint32_t locationId = 0;
  uint8_t serialIndex = 3;
  std::vector<uint8_t> serialDescriptor;  // the whole string descriptor as the device sends it
  IOReturn openResult = kIOReturnSuccess;
  std::vector<ScriptedInterface> interfaces;
};

// The string descriptor of a text (length byte, type 3, UTF-16LE), as a device sends it.
std::vector<uint8_t> stringDescriptor(const std::u16string& text);

// The GET_DEVICE_ID answer of an IEEE 1284 device ID text (big-endian length, then the text).
std::vector<uint8_t> deviceIdAnswer(const std::string& text);

// A bus of scripted devices; interfaces are reported device by device, in plug order.
class ScriptedBackend : public Backend {
 public:
  ScriptedBackend();
  ~ScriptedBackend() override;

  // Plugs a device in; the answer names it for unplug.
  int plug(ScriptedDevice device);
  // Unplugs a device: its open interfaces then answer kIOReturnNoDevice.
  void unplug(int deviceHandle);

  std::vector<ServiceRef> matchingInterfaces(const InterfaceMatching& matching) override;
  std::unique_ptr<USBInterface> createInterface(ServiceRef service) override;

  struct Bus;  // shared with the interface objects, which may outlive a plug

 private:
  std::shared_ptr<Bus> m_bus;
};

}  // namespace usb
