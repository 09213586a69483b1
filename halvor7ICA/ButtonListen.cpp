// The scan-button listen period: one read thread on the interrupt pipe and the hand-over of a press.
#include "halvor7ICA/ButtonListen.h"

#include "halvor7ICA/PushScanEvent.h"
#include "halvor7ICA/ScannerLLD.h"
#include "halvor7ICA/UsbManager.h"

#include <chrono>

namespace halvor7ica {

PushButtonLatch g_ThreadInfo;
std::atomic<bool> g_bPushcan{false};
CUsbDevMgr gUsbDevMgr;
std::function<void(std::uint32_t, const PushButtonBytes&)> g_usbEventHandler;

namespace {

constexpr int kMaxFailedQueues = 100;
constexpr double kFailedQueuePause = 0.010;
constexpr double kFailedOpenPause = 2.0;
constexpr double kCheckPause = 1.0;
constexpr int kChecks = 3;
// How long a removal sleeps before it stops the thread's loop again.
constexpr auto kRemovalWake = std::chrono::milliseconds(10);

// The thread's last touch of its record: the finished flag under the mutex, then the signal.
void Finish(_ThreadInfo* info) {
  std::lock_guard hold(info->mutex);
  info->finished = true;
  info->cond.notify_all();
}

// Latches a press of exactly 12 bytes; one already latched is kept until it is handled.
void Latch(std::uint32_t locationID, const PushButtonBytes& bytes) {
  if (g_bPushcan.load(std::memory_order_acquire)) return;
  g_ThreadInfo.locationID = locationID;
  g_ThreadInfo.buffer = bytes;
  g_bPushcan.store(true, std::memory_order_release);
}

void ReadThread(_ThreadInfo* info) {
  CUsbDevice device;
  std::uint32_t location = info->locationID;
  if (!device.Open(location, &info->terminate)) {
    UsbManager::pause(kFailedOpenPause);
    Finish(info);
    return;
  }
  info->locationID = location;
  {
    std::lock_guard hold(info->mutex);
    info->runloop = usb::EventLoop::current();
  }
  int failures = 0;
  while (!info->terminate.load() && failures < kMaxFailedQueues) {
    const usb::IOReturn queued = device.ReadPushButton(
        info->buffer.data(), kPushButtonEventBytes, [info](usb::IOReturn result, std::uint32_t bytes) {
          usb::EventLoop::current()->stop();
          // A short completion would latch stale bytes of an earlier press.
          if (result == usb::kIOReturnSuccess && bytes == kPushButtonEventBytes)
            Latch(info->locationID, info->buffer);
        });
    if (queued != usb::kIOReturnSuccess) {
      ++failures;
      UsbManager::pause(kFailedQueuePause);
      continue;
    }
    failures = 0;
    usb::EventLoop::current()->run();
  }
  device.ClearEndpointStall();
  device.Close();
  {
    std::lock_guard hold(info->mutex);
    info->runloop.reset();
  }
  Finish(info);
}

// Hands the latched press to the button scan and forgets it.
void HandOver() {
  const std::uint32_t location = g_ThreadInfo.locationID;
  const PushButtonBytes bytes = g_ThreadInfo.buffer;
  if (g_usbEventHandler)
    g_usbEventHandler(location, bytes);
  else
    UsbEventHandle(location, bytes.data());
  ClearButtonPress();
}

}  // namespace

bool ButtonPressLatched() {
  return g_bPushcan.load(std::memory_order_acquire) && g_ThreadInfo.locationID != 0;
}

void ClearButtonPress() {
  g_ThreadInfo = {};
  g_bPushcan.store(false, std::memory_order_release);
}

int CUsbDevMgr::DeviceAdded(std::uint32_t locationID) {
  if (m_threads.count(locationID)) return kThreadAlreadyListening;
  std::unique_ptr<_ThreadInfo> info(new (std::nothrow) _ThreadInfo);
  if (!info) return kThreadRecordFailed;
  info->locationID = locationID;
  try {
    info->thread = std::thread(ReadThread, info.get());
  } catch (const std::system_error& e) {
    return e.code().value();
  }
  m_threads.emplace(locationID, std::move(info));
  return 0;
}

int CUsbDevMgr::DeviceRemoved(std::uint32_t locationID) {
  if (m_removing == locationID && locationID != 0) return 0;
  m_removing = locationID;
  auto it = m_threads.find(locationID);
  if (it != m_threads.end()) {
    _ThreadInfo* info = it->second.get();
    info->terminate.store(true);
    std::unique_lock hold(info->mutex);
    // A stop sent between the thread's check and its run would be lost: stop again on each wake.
    while (!info->finished) {
      if (info->runloop) info->runloop->stop();
      info->cond.wait_for(hold, kRemovalWake);
    }
    hold.unlock();
    info->thread.join();
    m_threads.erase(it);
  }
  m_removing = 0;
  return 0;
}

void CUsbDevMgr::EmptyDeviceList() {
  while (!m_threads.empty()) DeviceRemoved(m_threads.begin()->first);
}

int ScannerLLD::startListen(std::uint32_t locationID) {
  static bool busy = false;
  if (busy) return 0;
  busy = true;
  struct Idle {
    ~Idle() { busy = false; }
  } idle;
  if (ButtonPressLatched()) {
    HandOver();
    return 0;
  }
  const std::uint32_t key = locationID == 0 ? kAnyScannerLocation : locationID;
  gUsbDevMgr.DeviceAdded(key);
  for (int check = 0; check < kChecks; ++check) {
    if (ButtonPressLatched()) {
      gUsbDevMgr.DeviceRemoved(key);
      HandOver();
      return 0;
    }
    UsbManager::pause(kCheckPause);
  }
  gUsbDevMgr.DeviceRemoved(key);
  return 0;
}

}  // namespace halvor7ica
