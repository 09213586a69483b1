// Tests of halvor7ICA's start and callbacks through the scripted client: the callback table, the
// registry, USB, FireWire and network opens, sessions, the device's object info, the 'area' message
// and the device option.
#include "halvor7ICA/ModuleMain.h"

#include "halvor7ICA/ScannedImage.h"
#include "halvor7ICA/ScannerLLD.h"
#include "halvor7ICA/VirtualScanner.h"

#include "ModuleTestSupport.h"
#include "ScannerTestSupport.h"

#include <netservice/FakeBackend.h>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace halvor7ica {

using namespace ica;

namespace {

using ica::ScriptedClient;

// "YYYY:MM:DD hh:mm:ss" and nothing more.
bool IsDateText(const std::string& text) {
  // A d stands for one digit and any other character for itself. Only the shape is checked, so a
  // month of 99 would pass.
  static const std::string form = "dddd:dd:dd dd:dd:dd";
  // Equal lengths keep the index inside both strings in the loop below.
  if (text.size() != form.size()) return false;
  for (std::size_t i = 0; i < form.size(); ++i)
    if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != form[i])
      return false;
  return true;
}

TEST_F(Module, EveryCallbackNeedsTheObjectInfoAndItsScanner) {
  Run([](ScriptedClient&) {
    const ICD_scannerCallbackFunctions& t = gICDScannerCallbackFunctions;
    ScannerObjectInfo empty;  // an info whose private pointer is missing
    // Both ways of lacking a scanner get the same table of calls. The cast gives the list a single
    // element type, which a bare nullptr beside a pointer would not.
    for (ScannerObjectInfo* info : {static_cast<ScannerObjectInfo*>(nullptr), &empty}) {
      SCOPED_TRACE(info ? "empty info" : "no info");
      // Every other argument is valid, so a refusal can only come from the object info.
      core::Dict dict;
      std::uint8_t buffer[4] = {};
      std::uint32_t length = sizeof buffer;
      ScannerObjectInfo out;
      ICD_ScannerOpenSessionPB session;
      ICD_ScannerGetParametersPB get;
      get.theDict = &dict;
      ICD_ScannerSetParametersPB set;
      set.theDict = &dict;
      ICD_ScannerStatusPB status;
      ICD_ScannerStartPB start;
      std::uint32_t button = 0;
      ICD_ScannerSendMessagePB message;
      message.message = {kICAMessageGetLastButtonPressed, 0, &button, sizeof button, 0};
      struct Case {
        const char* name;
        ICAError result;
        ICAError expected;
      };
      // The callbacks run while this array is being filled, from top to bottom; the loop below
      // only compares. Clean-up and status are the two that answer noErr without a scanner.
      const Case cases[] = {
          {"close", t.scannerCloseDevice(info), paramErr},
          {"periodic", t.scannerPeriodicTask(info), paramErr},
          {"object info", t.scannerGetObjectInfo(info, 0, &out), paramErr},
          {"read", t.scannerReadFileData(info, 0, buffer, 0, &length), paramErr},
          {"message", t.scannerSendMessage(info, &message, nullptr), paramErr},
          {"properties", t.scannerAddPropertiesToCFDictionary(info, &dict), paramErr},
          {"open session", t.scannerOpenSession(info, &session), paramErr},
          {"close session", t.scannerCloseSession(info, &session), paramErr},
          {"get parameters", t.scannerGetParameters(info, &get), paramErr},
          {"set parameters", t.scannerSetParameters(info, &set), paramErr},
          {"start", t.scannerStart(info, &start), paramErr},
          {"clean-up", t.scannerCleanup(info), noErr},
          {"status", t.scannerStatus(info, &status), noErr},
      };
      for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
    }
    // Only the callbacks the module serves are filled.
    EXPECT_EQ(t.scannerOpenUSBDeviceWithIORegPath, nullptr);
    EXPECT_EQ(t.scannerOpenFireWireDevice, nullptr);
    EXPECT_EQ(t.scannerWriteFileData, nullptr);
    EXPECT_EQ(t.scannerGetPropertyData, nullptr);
    EXPECT_EQ(t.scannerInitialize, nullptr);
  });
}

TEST_F(Module, SessionsOpenOnceAndCloseOnce) {
  Run([](ScriptedClient& client) {
    ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), noErr);
    // Closing is refused before any session has been opened, not only after a second close.
    EXPECT_EQ(client.closeSession(device), kICAInvalidSessionErr);
    EXPECT_EQ(client.openSession(device), noErr);
    // The refused second open leaves the first session open, as the flag shows, and a single close
    // then ends it.
    EXPECT_EQ(client.openSession(device), kICAInvalidSessionErr);
    EXPECT_TRUE(ScannerOf(device)->scannerSessionOpened);
    EXPECT_EQ(client.closeSession(device), noErr);
    EXPECT_EQ(client.closeSession(device), kICAInvalidSessionErr);
    EXPECT_FALSE(ScannerOf(device)->scannerSessionOpened);
  });
}

TEST_F(Module, UsbOpenOfLocationZeroConnectsTheFirstMatchingDevice) {
  struct Plugged {
    std::uint32_t location;
    std::uint16_t product;
  };
  struct Case {
    const char* name;
    std::vector<Plugged> devices;
    ICAError result;
    std::uint32_t opened;
  };
  // Location 0 asks for any scanner. The bus is searched in plug order: with 0x500 plugged before
  // 0x400 the first one wins, although its location is higher. A device of another product is
  // passed over.
  const Case cases[] = {
      {"none", {}, paramErr, 0},
      {"another product only", {{0x200, 0x1234}}, paramErr, 0},
      {"one", {{0x200, 0x1234}, {0x300, kScannerProductID}}, noErr, 0x300},
      {"two", {{0x500, kScannerProductID}, {0x400, kScannerProductID}}, noErr, 0x500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept so that the case can unplug its devices, or the next case would find them on the shared
    // bus.
    std::vector<int> handles;
    for (const Plugged& p : c.devices)
      handles.push_back(PlugScanner(p.location, kScannerVendorID, p.product));
    Run([&](ScriptedClient& client) {
      ScannerObjectInfo* device = nullptr;
      EXPECT_EQ(client.openUSB(0, &device), c.result);
      EXPECT_EQ(NumberOfOpenScanners(), c.result == noErr ? 1u : 0u);
      EXPECT_EQ(client.devices().size(), c.result == noErr ? 1u : 0u);
      // This leaves the script only. The devices are still unplugged below.
      if (c.result != noErr) return;
      ASSERT_NE(device, nullptr);
      // The scanner is registered under the location that was found, not under the 0 that was
      // asked for.
      VirtualScanner* scanner = LookUpScanner(ScannerKey(c.opened));
      ASSERT_NE(scanner, nullptr);
      EXPECT_EQ(ScannerOf(device), scanner);
      EXPECT_EQ(scanner->usbLocationID, c.opened);
      // The scanner and the object info point at each other, and both directions must agree.
      EXPECT_EQ(scanner->deviceObjectInfo, device);
    });
    for (int h : handles) m_bus->unplug(h);
  }
}

TEST_F(Module, AnOpenDeviceIsFilledInAndALocationOpensOnce) {
  Run([](ScriptedClient& client) {
    ScannerObjectInfo* first = nullptr;
    ScannerObjectInfo* second = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &first), noErr);
    // The second open of a location in use is refused, leaves the caller's pointer null and does
    // not disturb the first scanner.
    EXPECT_EQ(client.openUSB(kLocation, &second), paramErr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(NumberOfOpenScanners(), 1u);
    EXPECT_EQ(LookUpScanner(ScannerKey(kLocation)), ScannerOf(first));

    EXPECT_EQ(first->icaObjectInfo.objectType, kICADevice);
    EXPECT_EQ(first->icaObjectInfo.objectSubtype, kICADeviceScanner);
    EXPECT_EQ(first->thumbnailSize, 1u);
    EXPECT_EQ(first->dataSize, 0u);
    EXPECT_EQ(first->flags, 0u);
    EXPECT_EQ(std::string(first->name), ScannerOf(first)->name());
    EXPECT_TRUE(IsDateText(first->creationDate)) << first->creationDate;

    core::Dict properties;
    EXPECT_EQ(client.addProperties(first, properties), noErr);
    // The properties carry the scanner's own name under the key for the user-assigned one, the
    // same text as in the object info.
    EXPECT_EQ(properties.find(kICAUserAssignedDeviceNameKey)->stringValue(), ScannerOf(first)->name());

    EXPECT_EQ(client.close(first), noErr);
    EXPECT_EQ(NumberOfOpenScanners(), 0u);
    ASSERT_EQ(client.openUSB(kLocation, &second), noErr);  // free again once closed
  });
}

// The client's parameters with the overview-invert feature on or off.
core::Dict InvertFeature(int on) {
  // The feature sits three levels down: the scan area holds an array of vendor features, and each
  // entry is a dictionary with a name and a value.
  core::Dict feature;
  feature.set("feature", "VF_Invert");
  feature.set("value", on);
  core::Dict area;
  area.set("vendor features", core::Array{core::Value(feature)});
  core::Dict parameters;
  parameters.set("userScanArea", area);
  return parameters;
}

// Width and height count as pixels here: 40 by 30 comes back as an overlay of 40 x 30 x 3 = 3600
// bytes. The offsets do not change that size.
core::Dict OverviewArea(double width, double height) {
  core::Dict resolution;
  resolution.set("value", 75);
  core::Dict area;
  area.set("ICAP_XRESOLUTION", resolution);
  area.set("ICAP_YRESOLUTION", resolution);
  area.set("width", width);
  area.set("height", height);
  area.set("offsetX", 10);
  area.set("offsetY", 20);
  return area;
}

TEST_F(Module, TheAreaMessageSendsTheInvertedOverviewWhenTheFeatureIsOn) {
  Run([](ScriptedClient& client) {
    ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), noErr);
    core::Dict area = OverviewArea(40, 30);
    ICD_ScannerSendMessagePB block;
    // The message carries a pointer to the dictionary itself, and the size of 0 is accepted for
    // it.
    block.message = {kICAMessageScannerOverviewSelectedArea, 0, &area, 0, 0};
    bool completed = false;

    // The feature is switched off first. The message then still succeeds and completes but sends
    // no notification, so the single one counted later must come from the second message.
    core::Dict off = InvertFeature(0);
    ASSERT_EQ(client.setParameters(device, &off), noErr);
    EXPECT_EQ(client.sendMessage(device, block, &completed), noErr);
    EXPECT_TRUE(completed);
    EXPECT_TRUE(client.notifications().empty());

    core::Dict on = InvertFeature(1);
    ASSERT_EQ(client.setParameters(device, &on), noErr);
    EXPECT_EQ(client.sendMessage(device, block, &completed), noErr);
    ASSERT_EQ(client.notifications().size(), 1u);
    const core::Dict& n = client.notifications()[0];
    EXPECT_EQ(n.find(kICANotificationTypeKey)->stringValue(),
              kICANotificationTypeScannerOverviewOverlayAvailable);
    EXPECT_EQ(n.find(kICANotificationICAObjectKey)->intValue(), device->icaObject);
    ASSERT_TRUE(n.find(kICANotificationDataKey) && n.find(kICANotificationDataKey)->data());
    // Three bytes for each pixel, without padding at the row ends.
    EXPECT_EQ(n.find(kICANotificationDataKey)->data()->size(), 40u * 30 * 3);
    EXPECT_EQ(n.find("width")->intValue(), 40);  // the client's own keys come back with it

    ICD_ScannerSendMessagePB empty;
    // The flag still holds true from the last call, so the false below shows that the client reset
    // it and no completion came.
    empty.message = {kICAMessageScannerOverviewSelectedArea, 0, nullptr, 0, 0};
    EXPECT_EQ(client.sendMessage(device, empty, &completed), paramErr);
    EXPECT_FALSE(completed);
  });
}

TEST_F(Module, FireWireAndNetworkDevicesAreKeyedByGuidAndServiceName) {
  auto bonjour = std::make_shared<netservice::FakeBackend>();
  netservice::setBackend(bonjour);
  // Replaces the wait between looks at the name resolution, so the test takes no real time over
  // it.
  VirtualScanner::setResolvePause([] {});
  const char* kName = "Zenta Kestrelbox 4410 (desk)";
  const char* kType = "_scanner._tcp.";
  // The address is published with no delay, so the resolution can succeed at once.
  bonjour->publish("local.", kType, kName, {{{AF_INET, "192.168.100.200", 0}, netservice::Milliseconds(0)}});
  Run([&](ScriptedClient& client) {
    ScannerObjectInfo* wire = nullptr;
    // The FireWire device has to be opened first: the check for a missing USB manager below holds
    // only until the network open makes one.
    ASSERT_EQ(client.openFireWire(0x0011223344556677ull, &wire), noErr);
    EXPECT_EQ(client.openFireWire(0x0011223344556677ull), paramErr);
    EXPECT_EQ(std::string(wire->name), "Unknown Scanner");
    EXPECT_EQ(UsbManager::current(), nullptr);  // a FireWire device makes no USB manager

    core::Dict parameters;
    parameters.set(std::string(kICABonjourServiceNameKey), kName);
    parameters.set(std::string(kICABonjourServiceTypeKey), kType);
    ScannerObjectInfo* net = nullptr;
    ASSERT_EQ(client.openTCPIP(parameters, &net), noErr);
    // The service name is the key, so the same parameters cannot be opened twice.
    EXPECT_EQ(client.openTCPIP(parameters), paramErr);
    EXPECT_EQ(std::string(ScannerOf(net)->ipAddress), "192.168.100.200");
    ASSERT_NE(UsbManager::current(), nullptr);
    EXPECT_EQ(UsbManager::current()->locationID(), 0u);  // made by a network open
    EXPECT_EQ(LookUpScanner(ScannerKey(std::string(kName))), ScannerOf(net));
    EXPECT_EQ(LookUpScanner(ScannerKey(std::uint64_t{0x0011223344556677ull})), ScannerOf(wire));
    // The lower half of the GUID, taken as a USB location, finds nothing. The kind of key counts
    // as well as its number, so a FireWire scanner cannot be mistaken for a USB one.
    EXPECT_EQ(LookUpScanner(ScannerKey(std::uint32_t{0x44556677})), nullptr);
    EXPECT_EQ(NumberOfOpenScanners(), 2u);

    EXPECT_EQ(client.close(net), noErr);
    EXPECT_EQ(client.close(wire), noErr);
    EXPECT_EQ(NumberOfOpenScanners(), 0u);
  });
  // Both replacements are process-wide and are taken back so that later tests do not meet them.
  VirtualScanner::setResolvePause(nullptr);
  netservice::setBackend(nullptr);
}

TEST(DeviceObjectInfo, NamesAreCutAtWholeCharactersAndDatesHaveOneForm) {
  struct Case {
    std::string name;
    std::string stored;
  };
  // The name holds 31 bytes and a terminator. é takes two bytes: after 29 letters it ends at byte
  // 31 and fits, after 30 it would end at 32, so the whole character goes and 30 remain.
  const Case cases[] = {
      {std::string(31, 'a'), std::string(31, 'a')},
      {std::string(32, 'b'), std::string(31, 'b')},
      {std::string(30, 'c') + "\xC3\xA9", std::string(30, 'c')},  // é would need bytes 31 and 32
      {std::string(29, 'd') + "\xC3\xA9", std::string(29, 'd') + "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    VirtualScanner scanner;
    scanner.propertyListDictionary.set("Scanner Name", c.name);
    ScannerObjectInfo info;
    // The filler makes a missing terminator visible, since the stored name would then read on into
    // the x characters.
    std::memset(info.name, 'x', sizeof info.name);
    FillDeviceObjectInfo(info, scanner, 0);
    EXPECT_EQ(std::string(info.name), c.stored);
    EXPECT_EQ(info.privateData, &scanner);
  }
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 365 days after the epoch is 1 January 1971, as 1970 was no leap year, and 3661 seconds are one
  // hour, one minute and one second. The zone is set to UTC above because the text is in local
  // time.
  EXPECT_EQ(ObjectCreationDate(86400 * 365 + 3661), "1971:01:01 01:01:01");
  // A time that is not a number, or one far beyond the calendar, gives the all-zero date and not a
  // failure.
  EXPECT_EQ(ObjectCreationDate(std::nan("")), "0000:00:00 00:00:00");
  EXPECT_EQ(ObjectCreationDate(1e300), "0000:00:00 00:00:00");
}

TEST_F(Module, TheDeviceOptionIsCutAtAWholeCharacter) {
  struct Case {
    std::string value, passed;
  };
  // Characters of two, three and four bytes in UTF-8, to try the cut at each length.
  const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC", clef = "\xF0\x9D\x84\x9E";
  // The limit is 30 bytes. 28 letters and the three-byte euro make 31, so the euro goes whole.
  // After 27 letters the clef covers bytes 28 to 31, so a plain cut at 30 would split it and 27
  // letters remain.
  const Case cases[] = {
      {std::string(30, 'v'), std::string(30, 'v')},
      {std::string(29, 'v') + e, std::string(29, 'v')},      // 31 bytes: the whole é goes
      {std::string(28, 'v') + e, std::string(28, 'v') + e},  // exactly 30
      {std::string(28, 'v') + euro, std::string(28, 'v')},
      {std::string(27, 'v') + clef + "v", std::string(27, 'v')},
      {e + e + e, e + e + e},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<std::string> args = {"halvor7ICA", "-d", c.value};
    std::string seen;
    EXPECT_EQ(Run(
                  [&](ScriptedClient&) {
                    // The framework sees two arguments, the program's name and the value; the -d
                    // itself is not passed on.
                    ASSERT_EQ(gArgc, 2);
                    seen = gArgv[1];
                  },
                  args),
              0);
    EXPECT_EQ(seen, c.passed);
    EXPECT_TRUE(seen.size() <= kMaxDeviceArgument);
  }
}

TEST_F(Module, TheDeviceOptionGoesToTheFrameworkCutTo30Characters) {
  const std::string value(40, 'v');
  // The unknown -x before the option and the word after its value are both dropped, so only the
  // name and the cut value reach the framework.
  std::vector<std::string> args = {"halvor7ICA", "-x", "-d", value, "rest"};
  std::vector<std::string> seen;
  EXPECT_EQ(Run(
                [&](ScriptedClient&) {
                  ASSERT_EQ(gArgc, 2);
                  seen = {gArgv[0], gArgv[1]};
                },
                args),
            0);
  EXPECT_EQ(seen, (std::vector<std::string>{"halvor7ICA", std::string(30, 'v')}));
  EXPECT_EQ(g_pScannerLLD, nullptr);  // released after the loop
  EXPECT_EQ(NumberOfOpenScanners(), 0u);
}

}  // namespace

}  // namespace halvor7ica
