// Checks the scripted bus as the transports use it: matching, class requests, alternate settings, pipes.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

#include "usb/ScriptedBackend.h"

using namespace usb;

namespace {

// Echoes every OUT transfer back on the IN pipe.
class Echo : public ScriptedFunction {
 public:
  IOReturn bulkOut(uint8_t, const uint8_t* data, uint32_t size) override {
    // Appends to one byte queue, so the borders between transfers are lost and one read can return
    // the bytes of several writes.
    m_pending.insert(m_pending.end(), data, data + size);
    return kIOReturnSuccess;
  }
  IOReturn bulkIn(uint8_t, uint8_t* data, uint32_t& size) override {
    // Never more than the caller's room; an empty queue gives success with size 0 instead of
    // blocking.
    uint32_t n = std::min<uint32_t>(size, static_cast<uint32_t>(m_pending.size()));
    for (uint32_t i = 0; i < n; ++i) data[i] = m_pending[i];
    // Only the delivered bytes leave the queue: with 8 waiting and room for 5, the last 3 stay for
    // the next read.
    m_pending.erase(m_pending.begin(), m_pending.begin() + n);
    size = n;
    return kIOReturnSuccess;
  }
  std::deque<uint8_t> m_pending;
};

ScriptedDevice printer(std::shared_ptr<ScriptedFunction> function) {
  ScriptedDevice d;
  d.vendor = 0x1234;
  d.product = 0x0042;
  d.serialDescriptor = stringDescriptor(u"A1B2");
  // A non-printing interface comes first, so a search by printing class has to pass over it and
  // the printing interface's number, 1, differs from its place in the results.
  ScriptedInterface scanner;
  scanner.number = 0;
  scanner.interfaceClass = 0xFF;
  ScriptedInterface print;
  print.number = 1;
  // Setting 0 has no endpoints. Setting 1 numbers its pipes in this order: 1 is interrupt IN, 2 is
  // bulk OUT and 3 is bulk IN.
  print.altSettings = {{}, {{0x81, kUSBInterrupt, 8, 10}, {0x02, kUSBBulk, 512}, {0x83, kUSBBulk, 64}}};
  print.deviceId = deviceIdAnswer("MFG:Zenta;MDL:Kestrelbox 2280;");
  print.function = std::move(function);
  d.interfaces = {scanner, print};
  return d;
}

TEST(ScriptedBackend, FindsPrinterInterfacesAndAnswersTheirDeviceId) {
  ScriptedBackend bus;
  bus.plug(printer(std::make_shared<Echo>()));
  // The fields are class, vendor and product; an empty one matches anything.
  std::vector<ServiceRef> found = bus.matchingInterfaces({kUSBPrintingClass, {}, {}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(bus.matchingInterfaces({kUSBPrintingClass, 0x9999, {}}).empty());
  auto intf = bus.createInterface(found[0]);
  ASSERT_TRUE(intf);

  uint8_t buffer[1024];
  // GET_DEVICE_ID of the printer class: type 0xA1 is a class request to an interface that reads
  // data, and the high byte of the index names the interface, so 1 << 8 is interface 1.
  IOUSBDevRequest request{0xA1, 0, 0, 1 << 8, sizeof buffer, buffer, 0};
  EXPECT_EQ(intf->ControlRequest(0, request), kIOReturnNotOpen);
  ASSERT_EQ(intf->USBInterfaceOpen(), kIOReturnSuccess);
  ASSERT_EQ(intf->ControlRequest(0, request), kIOReturnSuccess);
  // Two length bytes and the 30 characters of the ID text.
  EXPECT_EQ(request.wLenDone, 2u + 30u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 2, request.wLenDone - 2),
            "MFG:Zenta;MDL:Kestrelbox 2280;");

  IOUSBDevRequest shortRequest{0xA1, 0, 0, 1 << 8, 4, buffer, 0};
  ASSERT_EQ(intf->ControlRequest(0, shortRequest), kIOReturnSuccess);
  EXPECT_EQ(shortRequest.wLenDone, 4u);  // never more than asked

  // Index 0 names interface 0 although the request goes through interface 1, so it must not get
  // interface 1's ID.
  IOUSBDevRequest otherInterface{0xA1, 0, 0, 0, sizeof buffer, buffer, 0};
  EXPECT_EQ(intf->ControlRequest(0, otherInterface), kIOUSBPipeStalled);
}

TEST(ScriptedBackend, AlternateSettingBringsItsEndpointsAndPipesMoveBytes) {
  ScriptedBackend bus;
  auto echo = std::make_shared<Echo>();
  bus.plug(printer(echo));
  auto intf = bus.createInterface(bus.matchingInterfaces({kUSBPrintingClass, {}, {}}).at(0));
  ASSERT_EQ(intf->USBInterfaceOpen(), kIOReturnSuccess);
  uint8_t count = 99;
  ASSERT_EQ(intf->GetNumEndpoints(count), kIOReturnSuccess);
  // Setting 0 is in force after the open, and the 99 shows that the count was really written.
  EXPECT_EQ(count, 0);
  ASSERT_EQ(intf->SetAlternateInterface(1), kIOReturnSuccess);
  ASSERT_EQ(intf->GetNumEndpoints(count), kIOReturnSuccess);
  EXPECT_EQ(count, 3);
  // Only settings 0 and 1 exist. The pipe checks that follow also show that a refused change
  // leaves setting 1 in force.
  EXPECT_NE(intf->SetAlternateInterface(2), kIOReturnSuccess);

  PipeProperties p;
  ASSERT_EQ(intf->GetPipeProperties(1, p), kIOReturnSuccess);
  EXPECT_EQ(p.direction, kUSBIn);
  EXPECT_EQ(p.transferType, kUSBInterrupt);
  ASSERT_EQ(intf->GetPipeProperties(3, p), kIOReturnSuccess);
  EXPECT_EQ(p.direction, kUSBIn);
  EXPECT_EQ(p.number, 3);
  EXPECT_EQ(p.maxPacketSize, 64);
  EXPECT_EQ(intf->GetPipeProperties(4, p), kIOUSBUnknownPipeErr);

  const char hello[] = "hello";
  EXPECT_EQ(intf->WritePipe(3, hello, 5), kIOUSBUnknownPipeErr);  // an IN pipe
  ASSERT_EQ(intf->WritePipe(2, hello, 5), kIOReturnSuccess);
  // Zeroed and longer than the five bytes read, so the string comparison below finds a terminator.
  char back[8] = {};
  uint32_t size = sizeof back;
  ASSERT_EQ(intf->ReadPipe(3, back, size), kIOReturnSuccess);
  EXPECT_EQ(size, 5u);
  EXPECT_STREQ(back, "hello");
}

TEST(ScriptedBackend, SerialDescriptorAndUnplug) {
  ScriptedBackend bus;
  int handle = bus.plug(printer(std::make_shared<Echo>()));
  auto intf = bus.createInterface(bus.matchingInterfaces({kUSBPrintingClass, {}, {}}).at(0));
  ASSERT_EQ(intf->USBInterfaceOpen(), kIOReturnSuccess);
  auto device = intf->GetDevice();
  ASSERT_TRUE(device);
  ASSERT_EQ(device->USBDeviceOpen(), kIOReturnSuccess);
  uint8_t index = 0;
  ASSERT_EQ(device->USBGetSerialNumberStringIndex(index), kIOReturnSuccess);
  uint8_t buffer[256];
  // A standard GET_DESCRIPTOR request: the value holds type 3 (string) above the index, 0x0303
  // with the default serial index of 3, and 0x0409 asks for US English.
  IOUSBDevRequest request{0x80, 6, static_cast<uint16_t>(0x0300 | index), 0x0409, sizeof buffer, buffer, 0};
  ASSERT_EQ(device->DeviceRequest(request), kIOReturnSuccess);
  // Two header bytes and four UTF-16 characters of two bytes each; the first character's low byte
  // is at offset 2.
  ASSERT_EQ(request.wLenDone, 10u);
  EXPECT_EQ(buffer[0], 10);
  EXPECT_EQ(buffer[2], 'A');

  bus.unplug(handle);
  uint8_t cls = 0;
  EXPECT_EQ(intf->GetInterfaceClass(cls), kIOReturnNoDevice);
  uint32_t size = 4;
  // Setting 1 was never selected, so pipe 3 does not exist here either: the missing device must be
  // reported first, and the size must drop from 4 to 0.
  EXPECT_EQ(intf->ReadPipe(3, buffer, size), kIOReturnNoDevice);
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(bus.matchingInterfaces({}).empty());
}

TEST(ScriptedBackend, OpenAnswersWhatTheScriptSays) {
  ScriptedBackend bus;
  ScriptedDevice d = printer(nullptr);
  // Index 1 is the printing interface; the device's own open result stays success.
  d.interfaces[1].openResult = kIOReturnExclusiveAccess;
  bus.plug(d);
  auto intf = bus.createInterface(bus.matchingInterfaces({kUSBPrintingClass, {}, {}}).at(0));
  EXPECT_EQ(intf->USBInterfaceOpen(), kIOReturnExclusiveAccess);
  uint8_t b[4];
  uint32_t size = 4;
  // A refused open leaves the interface closed, and that is reported ahead of the pipe number,
  // which setting 0 does not have.
  EXPECT_EQ(intf->ReadPipe(1, b, size), kIOReturnNotOpen);
}

TEST(LibusbBackend, ListsTheMachinesPrinterInterfacesWithoutFailing) {
  // No printer is attached here; the search must simply come back (possibly empty).
  std::shared_ptr<Backend> machine = backend();
  ASSERT_TRUE(machine);
  for (ServiceRef s : machine->matchingInterfaces({kUSBPrintingClass, {}, {}})) {
    auto intf = machine->createInterface(s);
    uint8_t cls = 0;
    // A device can disappear between the search and this call, so null is no failure here.
    if (intf) {
      EXPECT_EQ(intf->GetInterfaceClass(cls), kIOReturnSuccess);
    }
  }
  // A reference with all bits set names no interface and must give null.
  EXPECT_FALSE(machine->createInterface(~ServiceRef{0}));
}

}  // namespace
