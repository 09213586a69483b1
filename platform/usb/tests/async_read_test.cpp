// Checks asynchronous interrupt reads on the scripted bus: completion on the reading thread's loop,
// abort, close, the device's control requests, and the bus's devices listed once each.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "usb/EventLoop.h"
#include "usb/ScriptedBackend.h"

using namespace usb;

namespace {

// Keeps the queued reads for the test to answer, and the control requests it was sent.
class Pipe : public ScriptedFunction {
 public:
  IOReturn bulkOut(uint8_t, const uint8_t*, uint32_t) override { return kIOReturnSuccess; }
  // Answers with success and no bytes instead of blocking, since these tests read through
  // interruptIn only.
  IOReturn bulkIn(uint8_t, uint8_t*, uint32_t& size) override {
    size = 0;
    return kIOReturnSuccess;
  }
  IOReturn interruptIn(std::shared_ptr<PendingTransfer> transfer) override {
    std::lock_guard hold(m_mutex);
    // A set refusal becomes the result of the queuing, and the transfer is not kept, so last()
    // will not return it.
    if (m_refuse) return m_refuse;
    m_reads.push_back(std::move(transfer));
    return kIOReturnSuccess;
  }
  IOReturn controlRequest(IOUSBDevRequest& request) override {
    std::lock_guard hold(m_mutex);
    m_requests.push_back(request);
    return kIOReturnSuccess;
  }
  // Shares ownership of the newest queued read, so a test can still try to answer it after an
  // abort or a close.
  std::shared_ptr<PendingTransfer> last() {
    std::lock_guard hold(m_mutex);
    return m_reads.empty() ? nullptr : m_reads.back();
  }
  // Guards the lists, because one thread may queue a read while another asks for last().
  std::mutex m_mutex;
  IOReturn m_refuse = kIOReturnSuccess;
  std::vector<std::shared_ptr<PendingTransfer>> m_reads;
  std::vector<IOUSBDevRequest> m_requests;
};

ScriptedDevice scanner(std::shared_ptr<Pipe> pipe, uint32_t location) {
  ScriptedDevice d;
  d.vendor = 0x0B7E;
  d.product = 0x5A1C;
  d.locationId = location;
  ScriptedInterface i;
  i.interfaceClass = 0xFF;
  // One alternate setting with one endpoint: IN address 0x81, interrupt, 16-byte packets, interval
  // 10. Pipe 1 is therefore the only endpoint pipe, and the tests use 2 and 5 as unknown ones.
  i.altSettings = {{{0x81, kUSBInterrupt, 16, 10}}};
  i.function = std::move(pipe);
  // Copied after the function was set, so both interfaces report to the same Pipe.
  ScriptedInterface second = i;
  second.number = 1;
  d.interfaces = {i, second};
  return d;
}

// Expects rather than asserts the open, because a fatal gtest assertion needs a function that
// returns void. An empty bus makes at(0) throw instead of reading past the end.
std::unique_ptr<USBInterface> openFirst(ScriptedBackend& bus) {
  auto intf = bus.createInterface(bus.matchingInterfaces({}).at(0));
  EXPECT_EQ(intf->USBInterfaceOpen(), kIOReturnSuccess);
  return intf;
}

TEST(AsyncRead, CompletesInTheLoopOfTheThreadThatMadeTheSourceWithTheBytesThatCame) {
  ScriptedBackend bus;
  auto pipe = std::make_shared<Pipe>();
  bus.plug(scanner(pipe, 0x14100000));
  auto intf = openFirst(bus);
  uint8_t buffer[12] = {};
  uint8_t tiny = 0;
  // No event source has been made yet, so there is no loop for the completion to run in and the
  // read is refused.
  EXPECT_EQ(intf->ReadPipeAsync(1, buffer, 12, [](IOReturn, uint32_t) {}), kIOReturnNoResources);

  std::atomic<bool> done{false};
  std::thread::id ranOn;
  IOReturn result = kIOReturnError;
  uint32_t bytes = 0;
  std::thread reader([&] {
    // current() has to be called on the reader thread, since that is the thread the completion is
    // expected to run on.
    auto loop = EventLoop::current();
    ASSERT_EQ(intf->CreateInterfaceAsyncEventSource(loop), kIOReturnSuccess);
    EXPECT_EQ(intf->ReadPipeAsync(1, nullptr, 12, [](IOReturn, uint32_t) {}), kIOReturnBadArgument);
    EXPECT_EQ(intf->ReadPipeAsync(1, &tiny, 0, [](IOReturn, uint32_t) {}), kIOReturnBadArgument);
    ASSERT_EQ(intf->ReadPipeAsync(1, buffer, 12,
                                  [&](IOReturn r, uint32_t n) {
                                    ranOn = std::this_thread::get_id();
                                    result = r;
                                    bytes = n;
                                    // Ends the reader's run() from inside the completion, which
                                    // lets the join below return.
                                    EventLoop::current()->stop();
                                  }),
              kIOReturnSuccess);
    // Set only after the read is queued, so the main thread finds a transfer in last() once it
    // sees the flag.
    done = true;
    loop->run();
  });
  while (!done) std::this_thread::yield();
  // Sixteen bytes are offered for a room of 12: the four 9s must be cut off, which leaves the 1 at
  // index 11 as the last byte stored.
  const uint8_t event[16] = {'H', 'D', 3, 2, 0, 3, 0, 0, 0, 1, 0, 1, 9, 9, 9, 9};
  auto transfer = pipe->last();
  ASSERT_TRUE(transfer);
  EXPECT_TRUE(transfer->complete(kIOReturnSuccess, event, sizeof event));
  EXPECT_FALSE(transfer->complete(kIOReturnSuccess, event, sizeof event));  // answered once only
  // Taken before the join, because a joined std::thread reports an empty id. The join also orders
  // the completion's writes before the checks below, so those variables need no lock.
  const std::thread::id readerId = reader.get_id();
  reader.join();
  EXPECT_EQ(ranOn, readerId);
  EXPECT_EQ(result, kIOReturnSuccess);
  EXPECT_EQ(bytes, 12u);  // never more than the room
  EXPECT_EQ(buffer[0], 'H');
  EXPECT_EQ(buffer[11], 1);
}

TEST(AsyncRead, AbortAndCloseEndAPendingReadWithAbortedAndWriteTheBufferNoMore) {
  // Each way of ending the read gets a bus, a loop and a buffer of its own, so the first pass
  // cannot affect the second.
  for (bool byClose : {false, true}) {
    SCOPED_TRACE(byClose ? "close" : "abort");
    ScriptedBackend bus;
    auto pipe = std::make_shared<Pipe>();
    bus.plug(scanner(pipe, 1));
    auto intf = openFirst(bus);
    auto loop = std::make_shared<EventLoop>();
    ASSERT_EQ(intf->CreateInterfaceAsyncEventSource(loop), kIOReturnSuccess);
    uint8_t buffer[12] = {};
    // Starts as success, so finding kIOReturnAborted later proves that the completion ran.
    IOReturn result = kIOReturnSuccess;
    ASSERT_EQ(intf->ReadPipeAsync(1, buffer, 12,
                                  [&](IOReturn r, uint32_t) {
                                    result = r;
                                    loop->stop();
                                  }),
              kIOReturnSuccess);
    if (byClose)
      intf->USBInterfaceClose();
    else
      intf->AbortPipe(1);
    // Runs on the test's own thread and returns through the completion's stop().
    loop->run();
    EXPECT_EQ(result, kIOReturnAborted);
    // If this late answer were still copied, the zeroed buffer would begin with 'H'.
    const uint8_t late[12] = {'H', 'D'};
    EXPECT_FALSE(pipe->last()->complete(kIOReturnSuccess, late, 12));
    EXPECT_EQ(buffer[0], 0);
  }
}

TEST(AsyncRead, AStopBeforeTheRunEndsTheNextRunAndRefusedQueuesAreReported) {
  EventLoop loop;
  loop.stop();
  loop.run();  // returns at once: the stop is not lost
  ScriptedBackend bus;
  auto pipe = std::make_shared<Pipe>();
  pipe->m_refuse = kIOUSBPipeStalled;
  bus.plug(scanner(pipe, 1));
  auto intf = openFirst(bus);
  ASSERT_EQ(intf->CreateInterfaceAsyncEventSource(std::make_shared<EventLoop>()), kIOReturnSuccess);
  uint8_t buffer[12];
  EXPECT_EQ(intf->ReadPipeAsync(1, buffer, 12, [](IOReturn, uint32_t) {}), kIOUSBPipeStalled);
  // The function would refuse with a stall, so the unknown-pipe answer shows that the pipe number
  // is checked before the function is asked.
  EXPECT_EQ(intf->ReadPipeAsync(2, buffer, 12, [](IOReturn, uint32_t) {}), kIOUSBUnknownPipeErr);
}

TEST(AsyncRead, StandardRequestsReachTheFunctionAndTheHostSideClears) {
  ScriptedBackend bus;
  auto pipe = std::make_shared<Pipe>();
  bus.plug(scanner(pipe, 1));
  auto intf = openFirst(bus);
  // CLEAR_FEATURE as USB defines it: type 0x02 addresses an endpoint, value 0 is the halt feature
  // and the index is the endpoint's address, 0x81.
  IOUSBDevRequest clear{0x02, 1, 0, 0x81, 0, nullptr, 0};
  EXPECT_EQ(intf->ControlRequest(0, clear), kIOReturnSuccess);
  ASSERT_EQ(pipe->m_requests.size(), 1u);
  EXPECT_EQ(pipe->m_requests[0].bmRequestType, 0x02);
  EXPECT_EQ(pipe->m_requests[0].wIndex, 0x81);
  // Takes a pipe number, not an endpoint address: 1 is the pipe of 0x81, and 5 lies past the only
  // endpoint.
  EXPECT_EQ(intf->ClearPipeStall(1), kIOReturnSuccess);
  EXPECT_EQ(intf->ClearPipeStall(5), kIOUSBUnknownPipeErr);
}

TEST(DeviceServices, EachDeviceOnceWithItsInterfacesAndABusyDeviceRefusesItsOpen) {
  ScriptedBackend bus;
  bus.plug(scanner(std::make_shared<Pipe>(), 0x11));
  ScriptedDevice busy = scanner(std::make_shared<Pipe>(), 0x22);
  // Set on the device, not on its interfaces, so the device is still listed and its object can be
  // made; only the open is refused.
  busy.openResult = kIOReturnExclusiveAccess;
  bus.plug(busy);
  // Four interfaces, two on each device, must come back as two devices.
  std::vector<ServiceRef> devices = bus.matchingDevices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(bus.interfacesOfDevice(devices[0]).size(), 2u);
  uint32_t location = 0;
  // Works through an interface object that was never opened, so GetDevice() must answer without an
  // open.
  auto first = bus.createDevice(devices[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetLocationID(location), kIOReturnSuccess);
  EXPECT_EQ(location, 0x11u);
  EXPECT_EQ(first->USBDeviceOpen(), kIOReturnSuccess);
  EXPECT_EQ(bus.createDevice(devices[1])->USBDeviceOpen(), kIOReturnExclusiveAccess);
}

}  // namespace
