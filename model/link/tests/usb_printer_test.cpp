// Checks the USB transport: URIs, device-ID and serial matching, pipe choice, bounds and its log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>

#include "link/Printer.h"
#include "link/Protocol.h"
#include "link/RawTableCodec.h"
#include "link/UsbPrinter.h"
#include "testsupport/LinkLog.h"
#include "usb/ScriptedBackend.h"

using namespace model;

using namespace usb;

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps what the host wrote and answers reads from a queue of bytes.
class QueueFunction : public ScriptedFunction {
 public:
  // Ignores the pipe number and stores each transfer as its own element, so the element count
  // shows how many transfers the host made.
  IOReturn bulkOut(uint8_t, const uint8_t* data, uint32_t size) override {
    written.emplace_back(data, data + size);
    return kIOReturnSuccess;
  }
  // `size` is the room on entry and the bytes delivered on return. A partly filled request
  // succeeds as a short read; only an empty queue stalls the pipe.
  IOReturn bulkIn(uint8_t, uint8_t* data, uint32_t& size) override {
    if (queued.empty()) {
      size = 0;
      return kIOUSBPipeStalled;
    }
    uint32_t n = 0;
    while (n < size && !queued.empty()) {
      data[n++] = queued.front();
      queued.pop_front();
    }
    size = n;
    return kIOReturnSuccess;
  }
  // Appends to one continuous stream, so a header and its data may be queued separately and the
  // host may read across or within them.
  void queue(const Bytes& b) { queued.insert(queued.end(), b.begin(), b.end()); }
  std::vector<Bytes> written;
  std::deque<uint8_t> queued;
};

// One alternate setting with an interrupt endpoint ahead of the bulk ones. Address bit 0x80 marks
// the direction to the host, so 0x02 carries writes and 0x83 reads. The interrupt endpoint takes
// the first pipe number, which means that code assuming the bulk pipes come first would fail.
std::vector<std::vector<ScriptedEndpoint>> bulkPair() {
  return {{{0x81, kUSBInterrupt, 8, 1}, {0x02}, {0x83}}};
}

// Builds an interface that can be matched and opened. Tests then overwrite single fields, such as
// the settings or the device ID, to break one thing at a time.
ScriptedInterface printerInterface(uint8_t number, const std::string& deviceId,
                                   std::shared_ptr<ScriptedFunction> function) {
  ScriptedInterface i;
  i.number = number;
  i.altSettings = bulkPair();
  i.deviceId = deviceIdAnswer(deviceId);
  i.function = std::move(function);
  return i;
}

// The vendor and product numbers are the same for every device here, so matching in these tests
// rests on the device ID and the serial.
ScriptedDevice device(const std::u16string& serial, std::vector<ScriptedInterface> interfaces) {
  ScriptedDevice d;
  d.vendor = 0x1234;
  d.product = 0x5678;
  d.serialDescriptor = stringDescriptor(serial);
  d.interfaces = std::move(interfaces);
  return d;
}

const char kDeviceId[] = "MFG:Zenta;CMD:VGPL,PJL;MDL:Kestrelbox 2280;CLS:PRINTER;";

// Moves the log into a temporary file for the test's life.
class UsbLog : public testing::Test {
 protected:
  std::string logText() { return m_log.text(); }
  testsupport::ScopedLinkLog m_log;
};

// For an invalid URI only `valid` is compared. An absent `serial` differs from an empty one: it
// stands for a URI without a query.
struct UriCase {
  const char* uri;
  bool valid;
  const char* manufacturer;
  const char* model;
  std::optional<std::string> serial;
};

class UsbUris : public testing::TestWithParam<UriCase> {};

TEST_P(UsbUris, Split) {
  const UriCase& c = GetParam();
  std::optional<UsbDeviceUri> parts = UsbPrinter::parseDeviceURI(c.uri);
  ASSERT_EQ(parts.has_value(), c.valid) << c.uri;
  // An expected rejection ends here, since there are no parts to look into and dereferencing the
  // empty optional would be undefined.
  if (!parts) return;
  EXPECT_EQ(parts->manufacturer, c.manufacturer) << c.uri;
  EXPECT_EQ(parts->model, c.model) << c.uri;
  EXPECT_EQ(parts->serial, c.serial) << c.uri;
}

// Everything after "serial=", matched in any case, is the serial, so "ABC&interface=1" stays
// whole. A query without that prefix is taken as the serial as it stands. The escape "%2" is cut
// off, and that rejects the whole URI.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsbUris,
    testing::Values(
        UriCase{"usb://Zenta/Kestrelbox%202280?serial=A1B2C3", true, "Zenta", "Kestrelbox 2280", "A1B2C3"},
        UriCase{"USB://Zenta/Kestrelbox%202280?serial=A1", true, "Zenta", "Kestrelbox 2280", "A1"},
        UriCase{"usb://Zenta/K?serial=ABC&interface=1", true, "Zenta", "K", "ABC&interface=1"},
        UriCase{"usb://Zenta/K?SERIAL=abc", true, "Zenta", "K", "abc"},
        UriCase{"usb://Zenta/K?interface=1", true, "Zenta", "K", "interface=1"},
        UriCase{"usb://Zenta/K", true, "Zenta", "K", std::nullopt},
        UriCase{"usb://Zenta/K%2", false, "", "", std::nullopt},
        UriCase{"socket://10.0.0.5", false, "", "", std::nullopt}));

struct FieldCase {
  const char* deviceId;
  const char* key;
  std::optional<std::string> value;
};

class DeviceIdFields : public testing::TestWithParam<FieldCase> {};

TEST_P(DeviceIdFields, Found) {
  const FieldCase& c = GetParam();
  EXPECT_EQ(UsbPrinter::findStringFromDeviceID(c.deviceId, c.key), c.value) << c.deviceId;
}

// Keys match in any case. A space before the value is dropped but one after it is kept, as in
// "Model X ". The last field needs no closing semicolon, and a missing key gives no value instead
// of an empty one.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceIdFields,
                         testing::Values(FieldCase{"MFG: Maker;MDL:Model X;", "MFG:", "Maker"},
                                         FieldCase{"mfg:Maker;mdl:Model X ;", "MDL:", "Model X "},
                                         FieldCase{"MFG:Maker;MDL:Model X", "MDL:", "Model X"},
                                         FieldCase{"MFG:Maker;", "MDL:", std::nullopt}));

struct MatchCase {
  const char* what;
  const char* uri;
  const char* deviceId;
  std::u16string serial;
  bool opens;
};

class UsbMatching : public UsbLog, public testing::WithParamInterface<MatchCase> {};

// Each case gets a fresh bus with a single device, so a failed open means that this device was
// rejected.
TEST_P(UsbMatching, OpensOnlyTheQueuesDevice) {
  const MatchCase& c = GetParam();
  auto bus = std::make_shared<ScriptedBackend>();
  bus->plug(device(c.serial, {printerInterface(0, c.deviceId, std::make_shared<QueueFunction>())}));
  UsbPrinter printer(bus);
  EXPECT_EQ(printer.openPrinter(c.uri), c.opens) << c.what;
  EXPECT_EQ(printer.isPrinterOpen(), c.opens) << c.what;
}

// Manufacturer, model and serial are compared without regard to case. The serial is checked only
// if the URI has a query, which is why SN9 opens without one, while "SN1&interface=1" is compared
// whole and does not equal SN1.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsbMatching,
    testing::Values(
        MatchCase{"all equal", "usb://Zenta/Kestrelbox%202280?serial=SN1", kDeviceId, u"SN1", true},
        MatchCase{"case differs everywhere", "USB://zenta/KESTRELBOX%202280?serial=sn1", kDeviceId, u"SN1",
                  true},
        MatchCase{"other serial", "usb://Zenta/Kestrelbox%202280?serial=SN2", kDeviceId, u"SN1", false},
        MatchCase{"the whole query is the serial", "usb://Zenta/Kestrelbox%202280?serial=SN1&interface=1",
                  kDeviceId, u"SN1", false},
        MatchCase{"no query: no serial check", "usb://Zenta/Kestrelbox%202280", kDeviceId, u"SN9", true},
        MatchCase{"other model", "usb://Zenta/Kestrelbox%204410", kDeviceId, u"SN1", false},
        MatchCase{"device ID without model", "usb://Zenta/Kestrelbox%202280", "MFG:Zenta;CLS:PRINTER;",
                  u"SN1", false},
        MatchCase{"not a usb URI", "socket://Zenta/Kestrelbox", kDeviceId, u"SN1", false}));

TEST_F(UsbLog, TheSecondMatchingInterfaceIsUsedWhenTheFirstHasNoPipes) {
  auto bus = std::make_shared<ScriptedBackend>();
  auto first = std::make_shared<QueueFunction>();
  auto second = std::make_shared<QueueFunction>();
  ScriptedInterface noPipes = printerInterface(0, kDeviceId, first);
  // Setting 0 is empty, which leads the link to try setting 1, and there it finds no bulk pipe
  // either. The search must then go on to the next interface.
  noPipes.altSettings = {{}, {{0x81, kUSBInterrupt, 8, 1}}};  // only an interrupt pipe, even in setting 1
  ScriptedInterface good = printerInterface(1, kDeviceId, second);
  // Pipes are numbered from 1 in endpoint order. 0x84 is second and becomes the in pipe 2; 0x06 is
  // third and becomes the out pipe 3. The further out endpoint 0x07 must not replace the one
  // already found.
  good.altSettings = {{{0x85, kUSBInterrupt, 8, 1}, {0x84}, {0x06}, {0x07}}};
  bus->plug(device(u"SN1", {noPipes, good}));
  UsbPrinter printer(bus);
  ASSERT_TRUE(printer.openPrinter("usb://Zenta/Kestrelbox%202280?serial=SN1"));
  EXPECT_EQ(printer.inPipe(), 2);
  EXPECT_EQ(printer.outPipe(), 3);
  Bytes b = {1, 2, 3};
  EXPECT_EQ(printer.writeDataOfBuffer(b.data(), 3, {}).error, 0);
  // Both interfaces carry the same device ID, so only the separate functions reveal which one
  // received the bytes.
  EXPECT_TRUE(first->written.empty());
  EXPECT_EQ(second->written.size(), 1u);
}

TEST_F(UsbLog, AnInterfaceWithoutEndpointsIsSwitchedToAlternateSettingOne) {
  auto bus = std::make_shared<ScriptedBackend>();
  ScriptedInterface i = printerInterface(0, kDeviceId, std::make_shared<QueueFunction>());
  // Here setting 1 holds both bulk pipes, the out endpoint first, so the expected numbers are the
  // reverse of the usual order: out 1 and in 2.
  i.altSettings = {{}, {{0x01}, {0x82}}};
  bus->plug(device(u"SN1", {i}));
  UsbPrinter printer(bus);
  ASSERT_TRUE(printer.openPrinter("usb://Zenta/Kestrelbox%202280"));
  EXPECT_EQ(printer.outPipe(), 1);
  EXPECT_EQ(printer.inPipe(), 2);
}

TEST_F(UsbLog, AnUnreachableDeviceLeavesTheModelMatchStanding) {
  auto bus = std::make_shared<ScriptedBackend>();
  ScriptedInterface i = printerInterface(0, kDeviceId, std::make_shared<QueueFunction>());
  // Without the device the serial cannot be read. The URI asks for a serial that differs from SN1,
  // so a successful open proves that an unreadable serial does not veto a match on manufacturer
  // and model.
  i.deviceReachable = false;
  bus->plug(device(u"SN1", {i}));
  UsbPrinter printer(bus);
  EXPECT_TRUE(printer.openPrinter("usb://Zenta/Kestrelbox%202280?serial=OTHER"));
}

TEST_F(UsbLog, ADeviceIdOf1024BytesWithoutTerminatorStaysInItsBuffer) {
  auto bus = std::make_shared<ScriptedBackend>();
  std::string text = "MFG:Zenta;MDL:Kestrelbox 2280;";
  // The answer has two length bytes in front, so 1022 characters make exactly 1024. A parser that
  // looks for a terminating zero would run past the end.
  text.resize(1022, 'X');  // fills the whole answer: no zero byte anywhere
  ScriptedInterface i = printerInterface(0, "", std::make_shared<QueueFunction>());
  i.deviceId = deviceIdAnswer(text);
  ASSERT_EQ(i.deviceId.size(), 1024u);
  int handle = bus->plug(device(u"SN1", {i}));
  UsbPrinter printer(bus);
  EXPECT_TRUE(printer.openPrinter("usb://Zenta/Kestrelbox%202280"));
  printer.closePrinter();
  // The first device has to leave the bus, or the second open could match it and hide the result
  // for the truncated one.
  bus->unplug(handle);

  ScriptedInterface cut = printerInterface(0, "", std::make_shared<QueueFunction>());
  // In the big-endian order of IEEE 1284 these bytes announce 1024, but no text follows, so there
  // is no model to match.
  cut.deviceId = {0x04, 0x00};  // length bytes and nothing else
  bus->plug(device(u"SN1", {cut}));
  EXPECT_FALSE(printer.openPrinter("usb://Zenta/Kestrelbox%202280"));
}

TEST_F(UsbLog, SerialDescriptorsOfOddLengthsAreReadWithinWhatArrived) {
  struct Case {
    Bytes descriptor;
    std::string serial;
    bool opens;
  };
  // Of the 6 bytes that arrive, 2 are the descriptor's length and type. The remaining 4 are two
  // UTF-16 units, "SN", and the claimed 255 must not extend the serial beyond them.
  Bytes claims255 = {255, 3, 'S', 0, 'N', 0};  // claims 255 bytes, sends 6
  Bytes full255(255, 0);
  full255[0] = 255;
  full255[1] = 3;
  // Fills the low byte of each UTF-16 unit from offset 2 to 252, which makes 126 letters. Offset
  // 254 is half a unit without a partner and must be left out of the serial.
  for (size_t k = 2; k + 1 < 255; k += 2) full255[k] = 'A';
  // The first two descriptors are too short to hold a character, so they yield no "SN" and the
  // open is refused.
  for (const Case& c : {Case{{0, 3}, "SN", false}, Case{{1}, "SN", false}, Case{claims255, "SN", true},
                        Case{full255, std::string(126, 'A'), true}}) {
    auto bus = std::make_shared<ScriptedBackend>();
    ScriptedDevice d = device(u"", {printerInterface(0, kDeviceId, std::make_shared<QueueFunction>())});
    // Replaces the well-formed descriptor that device() built from the empty string.
    d.serialDescriptor = c.descriptor;
    bus->plug(d);
    UsbPrinter printer(bus);
    EXPECT_EQ(printer.openPrinter("usb://Zenta/Kestrelbox%202280?serial=" + c.serial), c.opens)
        << c.descriptor.size();
  }
}

TEST_F(UsbLog, ClosedTransfersFailWithNoDeviceAndEmptyReadsMoveNothing) {
  auto bus = std::make_shared<ScriptedBackend>();
  UsbPrinter printer(bus);
  uint8_t b[4] = {};
  // Nothing has been opened yet, so this must fail by itself, without a pipe to ask.
  IOResult r = printer.readDataToBuffer(b, 4, {});
  EXPECT_EQ(r.error, kIOReturnNoDeviceResult);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(printer.writeDataOfBuffer(b, 4, {}).error, kIOReturnNoDeviceResult);

  bus->plug(device(u"SN1", {printerInterface(0, kDeviceId, std::make_shared<QueueFunction>())}));
  ASSERT_TRUE(printer.openPrinter("usb://Zenta/Kestrelbox%202280"));
  // The queue is empty and would stall a real transfer, so error 0 shows that a read of zero bytes
  // is not passed on as one.
  r = printer.readDataToBuffer(b, 0, {});
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.count, 0);
  r = printer.readDataToBuffer(b, 4, {});  // the device has nothing: the pipe stalls, nothing is logged
  EXPECT_EQ(r.error, kIOUSBPipeStalled);
  EXPECT_EQ(logText(), "");
  printer.closePrinter();
  EXPECT_FALSE(printer.isPrinterOpen());
  // Closing also forgets the pipe number, so 0 stands for "no pipe"; real ones start at 1.
  EXPECT_EQ(printer.inPipe(), 0);
}

TEST_F(UsbLog, ServerTablesAreLoggedWithoutAPasswordByte) {
  auto bus = std::make_shared<ScriptedBackend>();
  auto function = std::make_shared<QueueFunction>();
  bus->plug(device(u"SN1", {printerInterface(0, kDeviceId, function)}));
  Printer printer(std::make_unique<UsbPrinter>(bus));
  // Opens the injected transport directly, which keeps the test on the scripted bus.
  ASSERT_TRUE(printer.transport()->openPrinter("usb://Zenta/Kestrelbox%202280"));

  // The filler 0xAB and the password byte 0x5A differ, so any " 5a" in the log must be a password
  // byte that escaped masking.
  Bytes table(kServerTableSize, 0xAB);
  for (uint32_t r = 0; r < 32; ++r)
    for (uint32_t k = 0; k < kServerPasswordWidth; ++k)
      table[r * kServerRecordSize + kServerPasswordOffset + k] = 0x5A;
  // The length bytes 00 2E are little-endian for 0x2E00, which is 11776, the size of the server
  // table.
  Bytes header = {0, 0, kCmdReadServers, 0, 0x00, 0x2E, 0, 0, 0, 0, 0, 0};
  function->queue(header);
  function->queue(table);
  RawTableCodec codec;
  ASSERT_TRUE(printer.readAddressBookFromPrinter(kCatalogServer, codec));
  ASSERT_EQ(codec.table(kCatalogServer), table);  // masking touches the log only
  function->queue({0, 0, kCmdWriteServers, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(printer.writeAddressBookToPrinter(kCatalogServer, codec));
  EXPECT_EQ(function->written.back().size(), 16u + kServerTableSize);

  std::string log = logText();
  EXPECT_EQ(log.find(" 5a"), std::string::npos);
  size_t masked = 0;
  // Each match is three characters long, so the search resumes 3 further on and counts every
  // masked byte once.
  for (size_t at = log.find(" **"); at != std::string::npos; at = log.find(" **", at + 3)) ++masked;
  // The table passes through the log twice, once read and once written, with 32 records each time.
  EXPECT_EQ(masked, 2u * 32u * kServerPasswordWidth);
  // The table is read apart from its 12-byte header, so its dump starts at record 0. The write is
  // one buffer of 16 + 11776 = 11792 bytes, so there the password positions lie 16 bytes further
  // on and masking must allow for that.
  EXPECT_NE(log.find(", read data from printer, 11776 bytes:\r\n\r\n"), std::string::npos);
  EXPECT_NE(log.find(", write data to printer, 11792 bytes:\r\n\r\n"), std::string::npos);
}

TEST_F(UsbLog, TheLoginRequestIsLoggedWithItsPasswordMasked) {
  auto bus = std::make_shared<ScriptedBackend>();
  auto function = std::make_shared<QueueFunction>();
  bus->plug(device(u"SN1", {printerInterface(0, kDeviceId, function)}));
  Printer printer(std::make_unique<UsbPrinter>(bus));
  ASSERT_TRUE(printer.transport()->openPrinter("usb://Zenta/Kestrelbox%202280"));
  // Twelve header bytes announcing 4 bytes of data, then the token 9 in little-endian order.
  function->queue({0, 0, kCmdLogin, 0, 4, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0});
  ASSERT_EQ(printer.login("1234"), 0);
  std::string log = logText();
  // The dump shows 16 bytes per row with a wider gap after the eighth. The header fills the first
  // row and stays readable, while the four password bytes form the second row as stars.
  EXPECT_NE(log.find(", write data to printer, 20 bytes:\r\n\r\n"
                     "   1b 41 44 42 00 00 11 00   04 00 00 00 00 00 00 00\n"
                     "   ** ** ** **\n\r\n"),
            std::string::npos)
      << log;
  // These are the ASCII codes of "1234", searched for in the whole log and not just in the
  // request's own entry.
  EXPECT_EQ(log.find(" 31 32 33 34"), std::string::npos);
}

}  // namespace

namespace {

// A function that takes every write and never answers a read until the host gives up.
class Mute : public usb::ScriptedFunction {
 public:
  usb::IOReturn bulkOut(uint8_t, const uint8_t*, uint32_t) override { return usb::kIOReturnSuccess; }
  // Passes a limit of 0, which means none was given. A host that uses this call waits the full
  // minute and breaks the five-second bound in the test below.
  usb::IOReturn bulkIn(uint8_t a, uint8_t* d, uint32_t& s) override { return bulkInWithin(a, d, s, 0); }
  // Sleeps for as long as the host allows and then reports a time-out with nothing delivered, as a
  // silent device would. Without a limit it still ends after 60000 ms, so a failing test cannot
  // hang forever.
  usb::IOReturn bulkInWithin(uint8_t, uint8_t*, uint32_t& size, uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms ? ms : 60000));
    size = 0;
    return usb::kIOReturnTimeout;
  }
};

TEST(UsbWaits, AReadTheDeviceNeverAnswersEndsWithTheTimeOutAfterTheLimit) {
  auto bus = std::make_shared<usb::ScriptedBackend>();
  bus->plug(device(u"M1", {printerInterface(0, kDeviceId, std::make_shared<Mute>())}));
  // The limit is set by a free function and not on the link, so it reaches beyond this test's own
  // objects. It is shortened to keep the test quick.
  model::setDeviceWaitLimit(std::chrono::milliseconds(200));
  UsbPrinter link(bus);
  ASSERT_TRUE(link.openPrinter("usb://Zenta/Kestrelbox%202280?serial=M1"));
  uint8_t reply[12];
  // The steady clock is not affected by changes to the system time, which could distort the
  // measured wait.
  const auto start = std::chrono::steady_clock::now();
  IOResult r = link.readDataToBuffer(reply, sizeof reply, {});
  const auto waited = std::chrono::steady_clock::now() - start;
  // Puts the limit back to 35 seconds before the checks, so later tests do not inherit the short
  // one.
  model::setDeviceWaitLimit(std::chrono::milliseconds(35000));
  // Converted to unsigned because the code has its top bit set and would be negative as a signed
  // 32-bit value.
  EXPECT_EQ(static_cast<uint32_t>(r.error), 0xe00002d6u);
  EXPECT_EQ(r.count, 0);
  // The lower bound shows that the link waited out the limit instead of failing at once. The upper
  // one leaves room for a slow machine yet stays far below the minute of an unlimited read.
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  EXPECT_LT(waited, std::chrono::seconds(5));
}

}  // namespace
