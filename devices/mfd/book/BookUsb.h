// The simulated device on the USB layer's scripted bus: printer interface, device ID, serial, bulk pipes.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "book/BookDevice.h"
#include "usb/ScriptedBackend.h"

namespace mfd {

// The device side of the printer interface's bulk pipes, speaking the book protocol.
class BookUsbFunction : public usb::ScriptedFunction {
 public:
  explicit BookUsbFunction(BookDevice& device)
      : m_device(device), m_session(std::make_unique<BookDevice::Session>(device)) {}
  usb::IOReturn bulkOut(uint8_t endpointAddress, const uint8_t* data, uint32_t size) override;
  usb::IOReturn bulkIn(uint8_t endpointAddress, uint8_t* data, uint32_t& size) override;
  usb::IOReturn bulkInWithin(uint8_t endpointAddress, uint8_t* data, uint32_t& size, uint32_t ms) override;
  void abort() override;
  // A new host session: the protocol state and anything left unread are dropped.
  void opened() override;

 private:
  BookDevice& m_device;
  std::unique_ptr<BookDevice::Session> m_session;
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<uint8_t> m_out;
  bool m_stalled = false;
  bool m_silent = false;  // dropped its reply half-way: nothing more will come
  bool m_aborted = false;
};

// The scripted USB device of the simulated device, its pipes answered by function.
usb::ScriptedDevice makeUsbDevice(std::shared_ptr<BookUsbFunction> function);

}  // namespace mfd
