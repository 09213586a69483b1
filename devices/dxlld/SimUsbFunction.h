// The simulated scanner's USB function on the scripted bus: its scan-button interrupt pipe and presses.
#pragma once

#include <usb/ScriptedBackend.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace dxlld {

// The scanner's USB identity and its button endpoint.
inline constexpr std::uint16_t kSimUsbVendor = 0x0B7E;
inline constexpr std::uint16_t kSimUsbProduct = 0x5A1C;
inline constexpr std::uint8_t kSimButtonEndpoint = 0x81;

// One scripted press of the scan button.
struct SimPress {
  int afterReads = 1;               // after=N: answers the N-th read queued since the previous press
  int delayMs = -1;                 // delay=MS: answers this long after its read was queued instead
  std::vector<std::uint8_t> event;  // event=48 44 ...: the bytes (12 unless short)
  std::uint32_t size = 12;          // short=N: only the first N bytes are sent
};

// Faults of the USB function.
struct SimUsbKnobs {
  bool alternateOnly = false;  // alt=1: the button endpoint exists only in alternate setting 1
  bool stalled = false;        // stall=1: the endpoint is halted until a CLEAR_FEATURE
  bool busy = false;           // busy=1: another client holds the device exclusively
};

// A 300 dpi colour A4 flatbed JPEG press, the panel's default.
std::vector<std::uint8_t> DefaultPressEvent();
// Reads "after=N;delay=MS;event=HEX ...;short=N;presses=K" into K presses; false with a message.
bool ParsePress(std::string_view text, std::vector<SimPress>& presses, std::string& error);
// Reads "alt=0|1;stall=0|1;busy=0|1"; false with a message.
bool ParseUsbKnobs(std::string_view text, SimUsbKnobs& knobs, std::string& error);

// The device side of the scanner's interface 0: answers interrupt reads with the scripted presses, at most
// one press each time a host opens the interface (one listen period).
class SimUsbFunction : public usb::ScriptedFunction {
 public:
  explicit SimUsbFunction(SimUsbKnobs knobs = {});
  ~SimUsbFunction() override;

  // Queues presses, answered in order.
  void addPresses(const std::vector<SimPress>& presses);
  // Answers the queued read now with `size` bytes of `event` (a test's press): false when none waits.
  bool press(const std::vector<std::uint8_t>& event, std::uint32_t size = 12);
  // Waits until a read is queued and unanswered: false after `limit`.
  bool waitForRead(std::chrono::milliseconds limit);
  // Reads queued so far, presses sent, and the control requests received.
  int queuedReads();
  int pressesSent();
  // How often a host opened the interface.
  int opens();
  std::vector<usb::IOUSBDevRequest> requests();

  usb::IOReturn bulkOut(std::uint8_t, const std::uint8_t*, std::uint32_t) override;
  usb::IOReturn bulkIn(std::uint8_t, std::uint8_t*, std::uint32_t& size) override;
  usb::IOReturn interruptIn(std::shared_ptr<usb::PendingTransfer> transfer) override;
  usb::IOReturn controlRequest(usb::IOUSBDevRequest& request) override;
  void opened() override;

 private:
  void answerDue(std::unique_lock<std::mutex>& hold);
  void sendFront(std::unique_lock<std::mutex>& hold);
  void timerLoop();

  std::mutex m_mutex;
  std::condition_variable m_changed;
  SimUsbKnobs m_knobs;
  std::deque<SimPress> m_presses;
  std::shared_ptr<usb::PendingTransfer> m_read;
  std::chrono::steady_clock::time_point m_queuedAt;
  int m_readsSincePress = 0;
  int m_queued = 0;
  int m_sent = 0;
  int m_opens = 0;
  bool m_sentSinceOpen = false;
  std::vector<usb::IOUSBDevRequest> m_requests;
  bool m_ending = false;
  std::thread m_timer;
};

// The scanner as the scripted bus holds it: 0B7E:5A1C at `location`, interface 0 with the button's
// interrupt IN endpoint 0x81 (in alternate setting 1 only, with alt=1).
usb::ScriptedDevice SimUsbScanner(std::uint32_t location, std::shared_ptr<SimUsbFunction> function,
                                  const SimUsbKnobs& knobs = {});

}  // namespace dxlld
