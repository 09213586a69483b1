// The simulated scanner's button pipe: scripted presses answered after reads or after a delay.
#include "SimUsbFunction.h"

#include <algorithm>
#include <charconv>

namespace dxlld {
namespace {

using usb::IOReturn;

// Plays the device side of a scan-button pipe by pairing presses read from text with the interrupt
// reads a host queues. A press due by read count is answered inside the call that queued the read
// or added the press; a press with a delay is left to the timer thread, which sleeps on the shared
// condition variable. Both routes end in sendFront. One mutex guards the press queue, the waiting
// read and the counters, and opened() must run again before a further scripted press can go out.
constexpr std::uint8_t kClearFeatureType = 0x02;  // host to device, standard, endpoint
constexpr std::uint8_t kClearFeature = 1;
constexpr std::uint16_t kEndpointHalt = 0;

// The parse has to consume the whole text: "12x" stops at the x and gives false, though value may
// already hold 12, so it counts only after a true result.
bool Number(std::string_view text, long& value, int base = 10) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Repeated blanks give empty items, which are skipped, so "48  44" still yields two bytes. An item
// over two characters, a 65th byte or a text with no bytes is refused.
bool Hex(std::string_view text, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view item = text.substr(0, blank);
    long v = 0;
    if (!item.empty()) {
      if (item.size() > 2 || !Number(item, v, 16) || bytes.size() >= 64) return false;
      bytes.push_back(static_cast<std::uint8_t>(v));
    }
    if (blank == std::string_view::npos) break;
    text.remove_prefix(blank + 1);
  }
  return !bytes.empty();
}

// Empty parts are skipped, so "after=2;;delay=5;" calls item twice. The split is at the first '=',
// and the walk stops at the first part that has none or that item refuses.
template <typename Item>
bool EachItem(std::string_view text, std::string& error, Item item) {
  while (!text.empty()) {
    const std::size_t semi = text.find(';');
    const std::string_view part = text.substr(0, semi);
    const std::size_t eq = part.find('=');
    if (!part.empty() && (eq == std::string_view::npos || !item(part.substr(0, eq), part.substr(eq + 1)))) {
      error = "bad item: " + std::string(part);
      return false;
    }
    if (semi == std::string_view::npos) break;
    text.remove_prefix(semi + 1);
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> DefaultPressEvent() { return {'H', 'D', 3, 2, 0, 2, 0, 0, 0, 2, 0, 1}; }

bool ParsePress(std::string_view text, std::vector<SimPress>& presses, std::string& error) {
  SimPress p;
  p.event = DefaultPressEvent();
  long count = 1;
  const bool ok = EachItem(text, error, [&](std::string_view key, std::string_view value) {
    long v = 0;
    // Checked before the numeric test because its value is a list of hex bytes, which Number would
    // refuse.
    if (key == "event") return Hex(value, p.event);
    if (!Number(value, v) || v < 0 || v > 1000000) return false;
    // after=0 becomes 1, as a press needs at least one read to answer.
    if (key == "after")
      p.afterReads = static_cast<int>(std::max(1L, v));
    else if (key == "delay")
      p.delayMs = static_cast<int>(v);
    else if (key == "short")
      p.size = static_cast<std::uint32_t>(v);
    else if (key == "presses")
      count = std::min(v, 100L);
    else
      return false;
    return true;
  });
  // Presses are appended only after the whole text has parsed, so a bad item adds nothing.
  // presses=500 adds 100 copies, presses=0 none, and an empty text one default press.
  if (!ok) return false;
  for (long i = 0; i < count; ++i) presses.push_back(p);
  return true;
}

// Items are applied as they are read, so those before a bad one stay set in knobs when this
// returns false.
bool ParseUsbKnobs(std::string_view text, SimUsbKnobs& knobs, std::string& error) {
  return EachItem(text, error, [&](std::string_view key, std::string_view value) {
    if (value != "0" && value != "1") return false;
    const bool on = value == "1";
    if (key == "alt")
      knobs.alternateOnly = on;
    else if (key == "stall")
      knobs.stalled = on;
    else if (key == "busy")
      knobs.busy = on;
    else
      return false;
    return true;
  });
}

// The thread starts here and uses the other members at once; m_timer is declared last so that they
// are built before it runs.
SimUsbFunction::SimUsbFunction(SimUsbKnobs knobs) : m_knobs(knobs), m_timer([this] { timerLoop(); }) {}

SimUsbFunction::~SimUsbFunction() {
  {
    std::lock_guard hold(m_mutex);
    m_ending = true;
  }
  // The timer may be in a wait without a time limit, so join() would hang if it were not woken to
  // see m_ending.
  m_changed.notify_all();
  m_timer.join();
}

void SimUsbFunction::addPresses(const std::vector<SimPress>& presses) {
  std::unique_lock hold(m_mutex);
  m_presses.insert(m_presses.end(), presses.begin(), presses.end());
  answerDue(hold);
  m_changed.notify_all();
}

// Bypasses the scripted queue and leaves m_sentSinceOpen alone, so a scripted press can still
// follow in the same listen period.
bool SimUsbFunction::press(const std::vector<std::uint8_t>& event, std::uint32_t size) {
  std::shared_ptr<usb::PendingTransfer> read;
  {
    std::lock_guard hold(m_mutex);
    read = std::move(m_read);
    m_read.reset();
    if (!read) return false;
    ++m_sent;
    m_readsSincePress = 0;
  }
  // Sends no more than the event holds, even when size is larger.
  return read->complete(usb::kIOReturnSuccess, event.data(),
                        std::min(size, static_cast<std::uint32_t>(event.size())));
}

bool SimUsbFunction::waitForRead(std::chrono::milliseconds limit) {
  std::unique_lock hold(m_mutex);
  return m_changed.wait_for(hold, limit, [this] { return m_read && m_read->pending(); });
}

int SimUsbFunction::queuedReads() {
  std::lock_guard hold(m_mutex);
  return m_queued;
}

int SimUsbFunction::pressesSent() {
  std::lock_guard hold(m_mutex);
  return m_sent;
}

int SimUsbFunction::opens() {
  std::lock_guard hold(m_mutex);
  return m_opens;
}

void SimUsbFunction::opened() {
  std::lock_guard hold(m_mutex);
  ++m_opens;
  m_readsSincePress = 0;
  m_sentSinceOpen = false;
}

std::vector<usb::IOUSBDevRequest> SimUsbFunction::requests() {
  std::lock_guard hold(m_mutex);
  return m_requests;
}

IOReturn SimUsbFunction::bulkOut(std::uint8_t, const std::uint8_t*, std::uint32_t) {
  return usb::kIOUSBPipeStalled;
}

IOReturn SimUsbFunction::bulkIn(std::uint8_t, std::uint8_t*, std::uint32_t& size) {
  size = 0;
  return usb::kIOUSBPipeStalled;
}

IOReturn SimUsbFunction::interruptIn(std::shared_ptr<usb::PendingTransfer> transfer) {
  std::unique_lock hold(m_mutex);
  if (transfer->endpointAddress() != kSimButtonEndpoint) return usb::kIOUSBPipeStalled;
  if (m_knobs.stalled) return usb::kIOUSBPipeStalled;
  m_read = std::move(transfer);
  // Taken before the timer is woken, since the timer counts a press's delay from this moment.
  m_queuedAt = std::chrono::steady_clock::now();
  ++m_queued;
  ++m_readsSincePress;
  answerDue(hold);
  m_changed.notify_all();
  return usb::kIOReturnSuccess;
}

IOReturn SimUsbFunction::controlRequest(usb::IOUSBDevRequest& request) {
  std::lock_guard hold(m_mutex);
  // Recorded before it is judged, so requests() also lists the refused ones.
  m_requests.push_back(request);
  if (request.bmRequestType == kClearFeatureType && request.bRequest == kClearFeature &&
      request.wValue == kEndpointHalt && request.wIndex == kSimButtonEndpoint) {
    m_knobs.stalled = false;
    return usb::kIOReturnSuccess;
  }
  return usb::kIOUSBPipeStalled;
}

// Answers the waiting read when the next press is due by reads; a delayed one is the timer's.
void SimUsbFunction::answerDue(std::unique_lock<std::mutex>& hold) {
  // With after=3 the first two reads are left waiting and the third is answered; opened() and
  // every press sent restart that count.
  if (!m_read || m_presses.empty() || m_sentSinceOpen) return;
  const SimPress& next = m_presses.front();
  if (next.delayMs >= 0 || m_readsSincePress < next.afterReads) return;
  sendFront(hold);
}

// Completes the waiting read with the first queued press, outside the lock.
void SimUsbFunction::sendFront(std::unique_lock<std::mutex>& hold) {
  SimPress p = std::move(m_presses.front());
  m_presses.pop_front();
  std::shared_ptr<usb::PendingTransfer> read = std::move(m_read);
  m_read.reset();
  ++m_sent;
  m_readsSincePress = 0;
  m_sentSinceOpen = true;
  // The read and press are already detached and the counters settled, so a completion that queues
  // another read finds consistent state and can take the mutex.
  hold.unlock();
  read->complete(usb::kIOReturnSuccess, p.event.data(),
                 std::min(p.size, static_cast<std::uint32_t>(p.event.size())));
  hold.lock();
}

void SimUsbFunction::timerLoop() {
  std::unique_lock hold(m_mutex);
  while (!m_ending) {
    // Recomputed after every wake-up, because the read, the front press or the listen period may
    // have changed while the lock was released. opened() need not wake the timer, as the next
    // interruptIn does.
    const bool timed = m_read && m_read->pending() && !m_presses.empty() && m_presses.front().delayMs >= 0 &&
                       !m_sentSinceOpen;
    if (!timed) {
      m_changed.wait(hold);
      continue;
    }
    const auto due = m_queuedAt + std::chrono::milliseconds(m_presses.front().delayMs);
    if (std::chrono::steady_clock::now() < due) {
      m_changed.wait_until(hold, due);
      continue;
    }
    sendFront(hold);
  }
}

// Only alt and busy take effect here; stall acts inside SimUsbFunction, so the function needs the
// same knobs.
usb::ScriptedDevice SimUsbScanner(std::uint32_t location, std::shared_ptr<SimUsbFunction> function,
                                  const SimUsbKnobs& knobs) {
  usb::ScriptedDevice device;
  device.vendor = kSimUsbVendor;
  device.product = kSimUsbProduct;
  device.locationId = location;
  if (knobs.busy) device.openResult = usb::kIOReturnExclusiveAccess;
  usb::ScriptedInterface scan;
  scan.number = 0;
  scan.interfaceClass = 0xFF;
  const usb::ScriptedEndpoint button{kSimButtonEndpoint, usb::kUSBInterrupt, 16, 10};
  // The position in the outer list is the alternate setting: with alt=1, setting 0 has no
  // endpoints and setting 1 has the button.
  scan.altSettings = knobs.alternateOnly ? std::vector<std::vector<usb::ScriptedEndpoint>>{{}, {button}}
                                         : std::vector<std::vector<usb::ScriptedEndpoint>>{{button}};
  scan.function = std::move(function);
  device.interfaces.push_back(std::move(scan));
  return device;
}

}  // namespace dxlld
