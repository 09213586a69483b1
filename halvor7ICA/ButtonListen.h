// The scan-button listener: the device's interrupt pipe, the read threads and the latched press.
#pragma once

#include <usb/EventLoop.h>
#include <usb/Usb.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace halvor7ica {

// Bytes of one press as the interrupt pipe sends it.
inline constexpr std::size_t kPushButtonEventBytes = 12;
// The location key that means "the first device of the scanner's vendor and product".
inline constexpr std::uint32_t kAnyScannerLocation = 1000000;
// DeviceAdded's results.
inline constexpr int kThreadAlreadyListening = -6991;
inline constexpr int kThreadRecordFailed = -6988;

using PushButtonBytes = std::array<std::uint8_t, kPushButtonEventBytes>;

// The opened interface of one device, with its interrupt IN pipe and its event source.
class CUsbDevice {
 public:
  CUsbDevice() = default;
  CUsbDevice(const CUsbDevice&) = delete;
  CUsbDevice& operator=(const CUsbDevice&) = delete;
  virtual ~CUsbDevice();

  // Opens interface 0 of the device at `locationID` (kAnyScannerLocation: the first of the scanner's
  // vendor and product, whose location then replaces it) with its event source on the calling
  // thread's loop; stops looking once `terminate` is set. True when an interface is open.
  bool Open(std::uint32_t& locationID, const std::atomic<bool>* terminate);
  // Queues an asynchronous read of the pipe: 0 queued, kIOReturnBadArgument for no buffer or size 0,
  // kIOReturnNoDevice without an interface or pipe, else the platform's result.
  usb::IOReturn ReadPushButton(std::uint8_t* buffer, std::uint32_t size, usb::AsyncCompletion completion);
  // Clears a halt of the interrupt pipe on the device and then on the host.
  void ClearEndpointStall();
  // Closes the interface (a pending read ends aborted).
  void Close();

  // The interrupt pipe's number, 255 when none.
  std::uint8_t pipe() const { return m_pipe; }

 private:
  std::unique_ptr<usb::USBInterface> m_interface;
  std::uint8_t m_pipe = 255;
  std::shared_ptr<usb::EventLoop> m_source;
};

// The record of one read thread, owned by the registry.
struct _ThreadInfo {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable cond;
  std::shared_ptr<usb::EventLoop> runloop;  // under mutex: recorded once the device is open
  std::atomic<bool> terminate{false};
  std::uint32_t locationID = 0;  // the thread's own once started
  PushButtonBytes buffer{};
  bool finished = false;  // under mutex: the thread's last touch of the record
};

// The latched press: its location (non-zero while one is latched) and its bytes.
struct PushButtonLatch {
  std::uint32_t locationID = 0;
  PushButtonBytes buffer{};
};
extern PushButtonLatch g_ThreadInfo;
// A press is latched and not yet handled: written with release, read with acquire ordering.
extern std::atomic<bool> g_bPushcan;

// Whether a press is latched (the flag set and a location recorded).
bool ButtonPressLatched();
// Forgets a latched press.
void ClearButtonPress();

// The registry of read threads, one per location ID; used from the framework's thread only.
class CUsbDevMgr {
 public:
  CUsbDevMgr() = default;
  CUsbDevMgr(const CUsbDevMgr&) = delete;
  CUsbDevMgr& operator=(const CUsbDevMgr&) = delete;
  ~CUsbDevMgr() { EmptyDeviceList(); }

  // Starts a read thread for a location: 0, kThreadAlreadyListening, kThreadRecordFailed.
  int DeviceAdded(std::uint32_t locationID);
  // Ends that location's thread, waiting until it has finished, and forgets it: 0.
  int DeviceRemoved(std::uint32_t locationID);
  // Ends and forgets every thread.
  void EmptyDeviceList();
  // How many read threads the registry holds.
  std::size_t size() const { return m_threads.size(); }

 private:
  std::multimap<std::uint32_t, std::unique_ptr<_ThreadInfo>> m_threads;
  std::uint32_t m_removing = 0;
};
extern CUsbDevMgr gUsbDevMgr;

// Runs the button scan of a handed-over press; null means the module's UsbEventHandle (tests set it).
extern std::function<void(std::uint32_t locationID, const PushButtonBytes& bytes)> g_usbEventHandler;

}  // namespace halvor7ica
