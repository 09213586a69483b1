// Tests of the scan-button listener on the scripted bus with a fake clock: listen periods, hand-overs,
// which device, the read thread's ends, the stall clear, and the poll under the device token.
#include "halvor7ICA/ButtonListen.h"
#include "halvor7ICA/ScannerLLD.h"
#include "halvor7ICA/UsbManager.h"

#include "ModuleTestSupport.h"

#include <SimUsbFunction.h>
#include <scanner/AccessTocken.h>
#include <usb/ScriptedBackend.h>

#include <gtest/gtest.h>

#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

namespace halvor7ica {
namespace {

using namespace std::chrono_literals;

// The full twelve-byte message. PressAt passes these same bytes for a short press too and changes
// only the size, so the size alone decides whether a press latches.
const PushButtonBytes kPress = {'H', 'D', 1, 1, 4, 2, 0, 0, 0, 1, 0, 1};

// The kernel keeps one entry per thread of this process, the main thread included. The tests
// therefore compare with a count taken beforehand and not with a fixed number.
std::size_t ThreadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Waits (really) until a condition holds, at most two seconds.
template <typename F>
bool WaitFor(F condition) {
  // The condition is evaluated at least twice, even when it holds at once, so it must be
  // repeatable and free of side effects. The last evaluation also catches a change during the
  // final sleep.
  for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(1ms);
  return condition();
}

// The thread count once joined threads have left /proc: a join returns when the kernel clears the
// thread's id, a moment before it takes the thread off the task list (longer on a loaded machine).
// A thread that still runs keeps the count up past the wait.
std::size_t ThreadCountSettledAt(std::size_t expected) {
  // The wait's result is dropped on purpose: the count is read afresh, so a failing test shows the
  // real number of threads.
  WaitFor([&] { return ThreadCount() <= expected; });
  return ThreadCount();
}

// The fake clock: the main thread's pauses advance it; a test may act when it passes a time.
class Listener : public ::testing::Test {
 protected:
  // The latched press, the backend, the pause hook and the event handler are all process-wide.
  // Each test clears or replaces them here so that nothing carries over from the test before.
  void SetUp() override {
    m_main = std::this_thread::get_id();
    m_bus = std::make_shared<usb::ScriptedBackend>();
    usb::setBackend(m_bus);
    ClearButtonPress();
    UsbManager::setPause([this](double seconds) {
      // Pauses of other threads are recorded and return at once. Only the main thread moves the
      // clock, and a read thread's retry waits cost no real time.
      if (std::this_thread::get_id() != m_main) {
        std::lock_guard hold(m_mutex);
        m_threadPauses.push_back(seconds);
        return;
      }
      // The hook gets both ends of the step, so an action set for 0.5 falls into the step from 0
      // to 1 and into no later one.
      const double before = m_clock;
      m_clock += seconds;
      if (m_at) m_at(before, m_clock.load());
    });
    g_usbEventHandler = [this](std::uint32_t location, const PushButtonBytes& bytes) {
      // The record is stored before the extra action runs, so a nested listen period started there
      // already finds this hand-over counted.
      m_handed.push_back({location, bytes});
      if (m_duringHandOver) m_duringHandOver();
    };
  }
  // The device list is emptied while the hooks and the bus are still in place: a thread left over
  // from a failed test could still call the pause hook, which captures this fixture.
  void TearDown() override {
    gUsbDevMgr.EmptyDeviceList();
    g_usbEventHandler = nullptr;
    UsbManager::setPause(nullptr);
    usb::setBackend(nullptr);
    ClearButtonPress();
  }

  // The bus and the test share the returned function object, which is how a test presses the
  // button and counts opens and reads on a device that the listener opened itself.
  std::shared_ptr<dxlld::SimUsbFunction> Plug(std::uint32_t location, dxlld::SimUsbKnobs knobs = {}) {
    auto function = std::make_shared<dxlld::SimUsbFunction>(knobs);
    m_bus->plug(dxlld::SimUsbScanner(location, function, knobs));
    return function;
  }

  // Presses on `function` once the clock passes `at`, and waits until the press is latched.
  void PressAt(double at, std::shared_ptr<dxlld::SimUsbFunction> function, std::uint32_t size = 12) {
    // This runs inside the main thread's pause, so the fake clock stands still until the press has
    // taken effect. That makes the order of press and check certain. The captures are copies
    // because the lambda outlives this call.
    m_at = [=, this](double before, double after) {
      if (before <= at && at < after) {
        // A press needs a queued read to answer. The read count is taken before pressing, since a
        // count taken afterwards could already include the thread's next read and the wait below
        // would then never see it rise.
        ASSERT_TRUE(function->waitForRead(2000ms));
        const int reads = function->queuedReads();
        ASSERT_TRUE(function->press(std::vector<std::uint8_t>(kPress.begin(), kPress.end()), size));
        if (size == 12) {
          ASSERT_TRUE(WaitFor([] { return ButtonPressLatched(); }));
        } else {  // a short message latches nothing: the thread queues its next read instead
          ASSERT_TRUE(WaitFor([&] { return function->queuedReads() > reads; }));
        }
      }
    };
  }

  struct HandedOver {
    std::uint32_t location;
    PushButtonBytes bytes;
  };
  std::thread::id m_main;
  std::shared_ptr<usb::ScriptedBackend> m_bus;
  ScannerLLD m_lld;
  // Seconds of fake time. A test sets it back to 0 before a second period so that the times given
  // to PressAt apply again.
  std::atomic<double> m_clock{0};
  std::function<void(double, double)> m_at;
  std::function<void()> m_duringHandOver;
  std::vector<HandedOver> m_handed;
  std::mutex m_mutex;
  // Guarded by m_mutex, because the read thread appends to it through the pause hook.
  std::vector<double> m_threadPauses;
};

// The device is never opened here, yet a null buffer or a zero size gives the bad-argument code:
// the arguments are checked before the device state.
TEST_F(Listener, ReadPushButtonRefusesNoBufferAndADeviceNotOpen) {
  CUsbDevice device;
  std::uint8_t buffer[12];
  EXPECT_EQ(device.ReadPushButton(nullptr, 12, [](usb::IOReturn, std::uint32_t) {}),
            usb::kIOReturnBadArgument);
  EXPECT_EQ(device.ReadPushButton(buffer, 0, [](usb::IOReturn, std::uint32_t) {}), usb::kIOReturnBadArgument);
  EXPECT_EQ(device.ReadPushButton(buffer, 12, [](usb::IOReturn, std::uint32_t) {}), usb::kIOReturnNoDevice);
  EXPECT_EQ(static_cast<std::uint32_t>(usb::kIOReturnBadArgument), 0xE00002C2u);
  EXPECT_EQ(static_cast<std::uint32_t>(usb::kIOReturnNoDevice), 0xE00002C0u);
  std::uint32_t location = 0x999;
  EXPECT_FALSE(device.Open(location, nullptr));  // no such device on the bus
}

TEST_F(Listener, APeriodWithoutAPressLastsThreeSecondsAndLeavesNoThread) {
  auto function = Plug(kLocation);
  // The baseline must be taken before the period starts, or a leaked read thread would be counted
  // in it.
  const std::size_t threads = ThreadCount();
  EXPECT_EQ(m_lld.startListen(kLocation), 0);
  EXPECT_EQ(m_clock, 3.0);
  EXPECT_TRUE(m_handed.empty());
  EXPECT_EQ(gUsbDevMgr.size(), 0u);
  EXPECT_EQ(ThreadCountSettledAt(threads), threads);
  EXPECT_FALSE(ButtonPressLatched());
}

TEST_F(Listener, APressIsHandedOverAtTheNextCheckOnce) {
  auto function = Plug(kLocation);
  // The press at 0.5 is latched during the step from 0 to 1, so the check at 1.0 finds it and the
  // rest of the three seconds is not waited out.
  PressAt(0.5, function);
  m_lld.startListen(kLocation);
  EXPECT_EQ(m_clock, 1.0);  // the check after the first second
  ASSERT_EQ(m_handed.size(), 1u);
  EXPECT_EQ(m_handed[0].location, kLocation);
  EXPECT_EQ(m_handed[0].bytes, kPress);
  EXPECT_FALSE(ButtonPressLatched());
  EXPECT_EQ(gUsbDevMgr.size(), 0u);
  // The second period has no new press. The count staying at 1 shows that the hand-over used up
  // the latched press.
  m_at = nullptr;
  m_lld.startListen(kLocation);
  EXPECT_EQ(m_handed.size(), 1u);
}

TEST_F(Listener, APressAfterTheLastCheckIsHandedOverWhenTheNextPeriodStarts) {
  auto function = Plug(kLocation);
  // 2.5 lies in the step from 2 to 3, after which this period makes no further check, so the press
  // stays latched beyond its end.
  PressAt(2.5, function);
  m_lld.startListen(kLocation);
  EXPECT_TRUE(m_handed.empty());
  EXPECT_TRUE(ButtonPressLatched());
  m_at = nullptr;
  const int reads = function->queuedReads();
  // From zero, even a single pause before the hand-over would show in the clock.
  m_clock = 0;
  m_lld.startListen(kLocation);
  ASSERT_EQ(m_handed.size(), 1u);
  EXPECT_EQ(m_clock, 0.0);                    // at once
  EXPECT_EQ(function->queuedReads(), reads);  // without a read thread
}

TEST_F(Listener, TheAnyScannerKeyListensOnTheFirstOfThreeScanners) {
  // A foreign device with a lower location is plugged in first, so taking simply the first device
  // on the bus would fail.
  usb::ScriptedDevice other;
  other.vendor = 0x1234;
  other.locationId = 0x100;
  other.interfaces.push_back({});
  m_bus->plug(other);
  auto first = Plug(0x200), second = Plug(0x300), third = Plug(0x400);
  PressAt(0.5, first);
  m_lld.startListen(0);  // a network scanner's poll
  ASSERT_EQ(m_handed.size(), 1u);
  EXPECT_EQ(m_handed[0].location, 0x200u);  // the found device's location replaces the key
  // The other scanners were not even opened to look at them.
  EXPECT_EQ(second->opens() + third->opens(), 0);

  // The list is keyed by the location asked for, here the any-scanner key. A second add under that
  // key is refused and leaves the size at 1, and the removal must use the same key, not the
  // location of the device found.
  EXPECT_EQ(gUsbDevMgr.DeviceAdded(kAnyScannerLocation), 0);
  EXPECT_EQ(gUsbDevMgr.DeviceAdded(kAnyScannerLocation), kThreadAlreadyListening);
  EXPECT_EQ(gUsbDevMgr.size(), 1u);
  EXPECT_EQ(gUsbDevMgr.DeviceRemoved(kAnyScannerLocation), 0);
  EXPECT_EQ(gUsbDevMgr.size(), 0u);
}

TEST_F(Listener, ABusyScannerIsSkippedAndAShortMessageLatchesNothing) {
  // The knob set here makes the first scanner busy, so the any-scanner search must go on to 0x300.
  Plug(0x200, {false, false, true});
  auto free = Plug(0x300);
  PressAt(0.5, free, 6);
  m_lld.startListen(0);
  EXPECT_TRUE(m_handed.empty());
  EXPECT_FALSE(ButtonPressLatched());
  // One read was answered by the six-byte message and at least one more was queued after it: a
  // short message does not end the thread.
  EXPECT_GE(free->queuedReads(), 2);
}

TEST_F(Listener, RemovingAThreadThatFailedToOpenWaitsForIt) {
  std::mutex gate;
  std::unique_lock closed(gate);
  std::atomic<bool> sleeping{false};
  // This replaces the fixture's hook. The 2.0 picks out the pause after a failed open, and the
  // gate is already locked, so the thread stops there. It uses locals of this test, so the thread
  // must be over before they go.
  UsbManager::setPause([&](double seconds) {
    if (seconds != 2.0) return;
    sleeping = true;
    std::lock_guard wait(gate);  // the thread's 2 s after a failed open last until the test lets go
  });
  // Adding succeeds although nothing is plugged in, because the open happens later on the new
  // thread.
  ASSERT_EQ(gUsbDevMgr.DeviceAdded(kLocation), 0);  // no device on the bus
  ASSERT_TRUE(WaitFor([&] { return sleeping.load(); }));
  std::atomic<bool> removed{false};
  // The removal needs a thread of its own: it blocks until the gate opens, and the main thread
  // holds the gate.
  std::thread remover([&] {
    gUsbDevMgr.DeviceRemoved(kLocation);
    removed = true;
  });
  // This is real time. A correct removal stays blocked however long the sleep takes, so a slow
  // machine cannot fail the check.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(removed);
  closed.unlock();
  remover.join();
  EXPECT_TRUE(removed);
  EXPECT_EQ(gUsbDevMgr.size(), 0u);
}

TEST_F(Listener, AStalledPipeEndsTheThreadAfterAHundredFailedQueuesAndIsClearedForTheNextPeriod) {
  auto function = Plug(kLocation, {false, true, false});
  // The first pause holds the clock until the clear request has arrived, so all the failed queues
  // fall inside this one period.
  m_at = [&](double before, double) {
    if (before == 0) {
      ASSERT_TRUE(WaitFor([&] { return !function->requests().empty(); }));
    }
  };
  m_lld.startListen(kLocation);
  {
    std::lock_guard hold(m_mutex);
    // One pause of ten milliseconds for each failed queue. They are only recorded, so the hundred
    // take no real second.
    EXPECT_EQ(std::count(m_threadPauses.begin(), m_threadPauses.end(), 0.010), 100);
  }
  const std::vector<usb::IOUSBDevRequest> requests = function->requests();
  ASSERT_EQ(requests.size(), 1u);
  // The four fields form the standard USB request CLEAR_FEATURE with ENDPOINT_HALT, sent to IN
  // endpoint 1.
  EXPECT_EQ(requests[0].bmRequestType, 0x02);
  EXPECT_EQ(requests[0].bRequest, 1);
  EXPECT_EQ(requests[0].wValue, 0);
  EXPECT_EQ(requests[0].wIndex, 0x81);
  PressAt(0.5, function);
  m_clock = 0;
  m_lld.startListen(kLocation);
  EXPECT_EQ(m_handed.size(), 1u);  // the pipe reads again
}

TEST_F(Listener, TheEndpointOfAlternateSettingOneIsFound) {
  auto function = Plug(kLocation, {true, false, false});
  // A listener that looked only at alternate setting 0 would queue no read, and the wait inside
  // PressAt would fail.
  PressAt(0.5, function);
  m_lld.startListen(kLocation);
  EXPECT_EQ(m_handed.size(), 1u);
}

TEST_F(Listener, APeriodNestedInTheButtonScanReturnsAtOnce) {
  auto function = Plug(kLocation);
  PressAt(0.5, function);
  // Starts at -1 so that a handler that never ran cannot pass for a nested period with no reads.
  int nestedReads = -1;
  m_duringHandOver = [&] {
    m_at = nullptr;
    const double clock = m_clock;
    const int reads = function->queuedReads();
    // The nested call comes from inside the hand-over, while the outer period is still on the
    // stack. It must return 0 without a pause and without queuing a read.
    EXPECT_EQ(m_lld.startListen(kLocation), 0);
    EXPECT_EQ(m_clock, clock);
    nestedReads = function->queuedReads() - reads;
  };
  m_lld.startListen(kLocation);
  EXPECT_EQ(m_handed.size(), 1u);
  EXPECT_EQ(nestedReads, 0);
}

TEST_F(Listener, AThousandAddAndRemoveCyclesWithRandomTimingEndClean) {
  auto function = Plug(kLocation);
  function->addPresses(
      std::vector<dxlld::SimPress>(200, dxlld::SimPress{3, -1, {kPress.begin(), kPress.end()}, 12}));
  const std::size_t threads = ThreadCount();
  // The fixed seed repeats the same series of waits on each run. Waits of 0 to 300 microseconds
  // let the removal meet the thread at different stages of its work.
  std::mt19937 random(31);
  std::uniform_int_distribution<int> micros(0, 300);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(gUsbDevMgr.DeviceAdded(kLocation), 0);
    std::this_thread::sleep_for(std::chrono::microseconds(micros(random)));
    ASSERT_EQ(gUsbDevMgr.DeviceRemoved(kLocation), 0);
    // Whether a press was latched before the removal depends on timing, so both outcomes are
    // accepted.
    if (ButtonPressLatched()) ClearButtonPress();
  }
  EXPECT_EQ(gUsbDevMgr.size(), 0u);
  EXPECT_EQ(ThreadCountSettledAt(threads), threads);
}

// The module's poll around the listener: the token held by another process keeps it from the device.
TEST_F(Module, WithTheTokenHeldByAnotherProcessThePollNeitherListensNorOpensTheDevice) {
  auto function = std::make_shared<dxlld::SimUsbFunction>();
  m_bus->plug(dxlld::SimUsbScanner(kLocation, function));
  // The pipe makes the parent wait until the child has tried for the token. Without it the poll
  // could run first and get the token itself.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t helper = ::fork();
  ASSERT_NE(helper, -1);
  if (helper == 0) {
    // The child reports y only if it got the token, then sleeps until it is killed, so the token
    // stays held throughout the poll.
    const char ok = scanner::GetAccessTocken(m_tokenFile, [] {}) != -1 ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  Run([&](ica::ScriptedClient& client) {
    ica::ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), ica::noErr);
    // A token held elsewhere is no error to the caller: the poll returns noErr and merely skips
    // its work.
    EXPECT_EQ(client.periodic(device), ica::noErr);
    EXPECT_EQ(nDeviceOpenToken, -1);
  });
  // With a count and flags of 0 this only looks up the existing semaphore set and cannot create
  // one.
  const int set = ::semget(::ftok(m_tokenFile.c_str(), 'a'), 0, 0);
  EXPECT_EQ(TokenCount(set), 0);  // still the helper's
  EXPECT_EQ(function->opens(), 0);
  EXPECT_EQ(function->queuedReads(), 0);
  ::kill(helper, SIGTERM);
  ::waitpid(helper, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(Module, TheModulesStartForgetsALatchedPress) {
  // The press is latched by hand before the start, so the script, which runs once the module is
  // up, shows whether the start cleared it.
  g_ThreadInfo.locationID = kLocation;
  g_bPushcan = true;
  Run([&](ica::ScriptedClient&) { EXPECT_FALSE(ButtonPressLatched()); });
}

TEST_F(Module, APollWithoutAPressTakesThreeSecondsAndOneOfRestUnderAFreeToken) {
  auto function = std::make_shared<dxlld::SimUsbFunction>();
  m_bus->plug(dxlld::SimUsbScanner(kLocation, function));
  const std::thread::id main = std::this_thread::get_id();
  double paused = 0;
  UsbManager::setPause([&](double seconds) {
    if (std::this_thread::get_id() != main) return;
    // Only the first pause waits for the read thread. Without this the fake seconds could pass
    // before the thread had queued anything.
    if (paused == 0) {
      EXPECT_TRUE(function->waitForRead(2000ms));  // the thread reads before time moves on
    }
    paused += seconds;
  });
  Run([&](ica::ScriptedClient& client) {
    ica::ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), ica::noErr);
    EXPECT_EQ(client.periodic(device), ica::noErr);
  });
  EXPECT_EQ(paused, 3.0 + 1.0);
  EXPECT_GE(function->queuedReads(), 1);
  EXPECT_EQ(gUsbDevMgr.size(), 0u);
}

}  // namespace
}  // namespace halvor7ica
