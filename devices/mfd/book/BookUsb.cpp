// The simulated device's USB side: a printer-class interface whose bulk pipes carry the book protocol.
#include "book/BookUsb.h"

#include <cstring>

namespace mfd {

using namespace usb;

// Carries book requests and replies over simulated USB bulk pipes. A write feeds the session and
// queues its reply in m_out; a read waits on m_ready until there are bytes or a stall, silence or
// abort to report. One mutex guards the queue and flags. opened() has to run before the first
// write, as it creates the session.
IOReturn BookUsbFunction::bulkOut(uint8_t, const uint8_t* data, uint32_t size) {
  std::vector<uint8_t> reply;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_stalled) return kIOUSBPipeStalled;
  After after = m_session->feed(data, size, reply);
  m_out.insert(m_out.end(), reply.begin(), reply.end());
  if (after == After::Stall) m_stalled = true;
  if (after == After::Close) m_silent = true;
  m_ready.notify_all();
  return kIOReturnSuccess;
}

IOReturn BookUsbFunction::bulkIn(uint8_t endpointAddress, uint8_t* data, uint32_t& size) {
  // A time of 0 means waiting without limit.
  return bulkInWithin(endpointAddress, data, size, 0);
}

IOReturn BookUsbFunction::bulkInWithin(uint8_t, uint8_t* data, uint32_t& size, uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  auto ready = [&] { return !m_out.empty() || m_stalled || m_silent || m_aborted; };
  if (ms == 0) {
    m_ready.wait(lock, ready);
  } else if (!m_ready.wait_for(lock, std::chrono::milliseconds(ms), ready)) {
    size = 0;
    return kIOReturnTimeout;
  }
  // Queued bytes go out before any flag is reported. An abort is reported once, while stall and
  // silence last until opened().
  if (m_out.empty()) {
    size = 0;
    if (m_aborted) {
      m_aborted = false;
      return kIOReturnAborted;
    }
    return m_stalled ? kIOUSBPipeStalled : kIOReturnNotResponding;
  }
  uint32_t n = 0;
  while (n < size && !m_out.empty()) {
    data[n++] = m_out.front();
    m_out.pop_front();
  }
  size = n;
  return kIOReturnSuccess;
}

void BookUsbFunction::opened() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A new session drops the old login token and any half-received request.
  m_session = std::make_unique<BookDevice::Session>(m_device);
  m_out.clear();
  m_stalled = m_silent = m_aborted = false;
}

void BookUsbFunction::abort() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_aborted = true;
  m_ready.notify_all();
}

ScriptedDevice makeUsbDevice(std::shared_ptr<BookUsbFunction> function) {
  ScriptedDevice d;
  d.vendor = 0x2F1A;
  d.product = 0x2280;
  d.locationId = 0x14200000;
  const char* serial = BookDevice::serialNumber();
  d.serialDescriptor = stringDescriptor(std::u16string(serial, serial + std::strlen(serial)));
  ScriptedInterface printer;
  printer.number = 0;
  printer.interfaceClass = kUSBPrintingClass;
  printer.subClass = 1;
  // The top bit of 0x82 marks the IN endpoint; 0x01 is OUT.
  printer.altSettings = {{{0x01, kUSBBulk, 512, 0}, {0x82, kUSBBulk, 512, 0}}};
  printer.deviceId = deviceIdAnswer(BookDevice::deviceId());
  printer.function = std::move(function);
  d.interfaces = {printer};
  return d;
}

}  // namespace mfd
