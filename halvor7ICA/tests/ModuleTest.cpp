// Tests of halvor7ICA's start and callbacks through the scripted client: registry, USB opens,
// sessions, messages, image objects, file reads, the device access token and the button poll.
#include "halvor7ICA/ModuleMain.h"

#include "halvor7ICA/ScannedImage.h"
#include "halvor7ICA/ScannerLLD.h"
#include "halvor7ICA/UsbManager.h"
#include "halvor7ICA/VirtualScanner.h"

#include "ScannerTestSupport.h"

#include <core/bundle.h>
#include <ica/ScriptedClient.h>
#include <netservice/FakeBackend.h>
#include <testsupport/TestSupport.h>
#include <usb/ScriptedBackend.h>
#include "scanner/AccessTocken.h"

#include <gtest/gtest.h>

#include <sys/sem.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using scanner::GetAccessTocken;
using scanner::ReleaseAccessTocken;

namespace {

namespace fs = std::filesystem;
using ica::ScriptedClient;

constexpr std::uint32_t kLocation = 0x14100000;

// "YYYY:MM:DD hh:mm:ss" and nothing more.
bool IsDateText(const std::string& text) {
  static const std::string form = "dddd:dd:dd dd:dd:dd";
  if (text.size() != form.size()) return false;
  for (std::size_t i = 0; i < form.size(); ++i)
    if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != form[i])
      return false;
  return true;
}

int TokenCount(int semid) { return ::semctl(semid, 0, GETVAL); }

// The token's value as `ipcs -s -i` reports it (row "0" under "semnum"), or -1.
int IpcsTokenCount(int semid) {
  int status = -1;
  const std::string text = testsupport::ProgramOutput({"ipcs", "-s", "-i", std::to_string(semid)}, &status);
  if (status != 0) return -1;
  std::istringstream lines(text.substr(std::min(text.size(), text.find("semnum"))));
  std::string header;
  std::getline(lines, header);
  int semnum = -1, value = -1;
  return lines >> semnum >> value && semnum == 0 ? value : -1;
}

// A module bundle in a temporary folder: the resources of halvor7ICA and the library stand-ins.
class Module : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("SUITE_SOURCE_DIR");
    const char* libraries = std::getenv("DXLLD_LIBRARY_DIR");
    ASSERT_TRUE(source && libraries);
    char tmpl[] = "/tmp/ica-module-XXXXXX";
    m_root = ::mkdtemp(tmpl);
    const fs::path resources = m_root / "halvor7ICA.app/Contents/Resources";
    fs::create_directories(resources);
    const fs::path ours = fs::path(source) / "resources/halvor7ICA";
    fs::copy_file(ours / "Info.plist", m_root / "halvor7ICA.app/Contents/Info.plist");
    for (const auto& entry : fs::directory_iterator(ours / "Resources"))
      fs::create_symlink(entry.path(), resources / entry.path().filename());
    for (const char* library : {"DXLLD.dylib", "halvor7cl.dylib"})
      fs::create_symlink(fs::path(libraries) / library, resources / library);
    core::Bundle::setMain(core::Bundle::open((m_root / "halvor7ICA.app").string()));

    m_tokenFile = (m_root / "QV 4410").string();
    UsbManager::setTockenPath(m_tokenFile);
    UsbManager::setPause([this](double seconds) { m_paused += seconds; });
    m_bus = std::make_shared<usb::ScriptedBackend>();
    usb::setBackend(m_bus);
  }

  void TearDown() override {
    g_buttonListenPeriod = nullptr;
    ica::SetClientScript(nullptr);
    usb::setBackend(nullptr);
    UsbManager::setPause(nullptr);
    UsbManager::setTockenPath("");
    core::Bundle::setMain(nullptr);
    // The set outlives the test; a later file on the same inode would find it.
    if (const int set = ::semget(::ftok(m_tokenFile.c_str(), 'a'), 0, 0); set != -1)
      ::semctl(set, 0, IPC_RMID);
    fs::remove_all(m_root);
  }

  // Runs the module's start with a client script; the start's result.
  int Run(const std::function<void(ScriptedClient&)>& script,
          std::vector<std::string> args = {"halvor7ICA"}) {
    ica::SetClientScript([&] {
      ScriptedClient client;
      script(client);
      for (ScannerObjectInfo* device : client.devices()) client.close(device);
      return 0;
    });
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return ModuleMain(static_cast<int>(args.size()), argv.data());
  }

  int PlugScanner(std::uint32_t location, std::uint16_t vendor = kScannerVendorID,
                  std::uint16_t product = kScannerProductID) {
    usb::ScriptedDevice device;
    device.vendor = vendor;
    device.product = product;
    device.locationId = location;
    device.interfaces.push_back(usb::ScriptedInterface{});
    device.interfaces.push_back(usb::ScriptedInterface{});  // a device shows once, whatever its interfaces
    return m_bus->plug(std::move(device));
  }

  // A page file of `size` bytes 0, 1, 2 ... announced as an image of the scanner.
  ICAObject AddImage(VirtualScanner& scanner, const std::string& name, std::size_t size) {
    const std::string path = (m_root / name).string();
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i));
    out.close();
    return scanner.addScannedImage(path, 40, 30);
  }

  fs::path m_root;
  std::string m_tokenFile;
  double m_paused = 0;
  std::shared_ptr<usb::ScriptedBackend> m_bus;
};

TEST_F(Module, EveryCallbackNeedsTheObjectInfoAndItsScanner) {
  Run([](ScriptedClient&) {
    const ICD_scannerCallbackFunctions& t = gICDScannerCallbackFunctions;
    ScannerObjectInfo empty;  // an info whose private pointer is missing
    for (ScannerObjectInfo* info : {static_cast<ScannerObjectInfo*>(nullptr), &empty}) {
      SCOPED_TRACE(info ? "empty info" : "no info");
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
    EXPECT_EQ(client.closeSession(device), kICAInvalidSessionErr);
    EXPECT_EQ(client.openSession(device), noErr);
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
  const Case cases[] = {
      {"none", {}, paramErr, 0},
      {"another product only", {{0x200, 0x1234}}, paramErr, 0},
      {"one", {{0x200, 0x1234}, {0x300, kScannerProductID}}, noErr, 0x300},
      {"two", {{0x500, kScannerProductID}, {0x400, kScannerProductID}}, noErr, 0x500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> handles;
    for (const Plugged& p : c.devices)
      handles.push_back(PlugScanner(p.location, kScannerVendorID, p.product));
    Run([&](ScriptedClient& client) {
      ScannerObjectInfo* device = nullptr;
      EXPECT_EQ(client.openUSB(0, &device), c.result);
      EXPECT_EQ(NumberOfOpenScanners(), c.result == noErr ? 1u : 0u);
      EXPECT_EQ(client.devices().size(), c.result == noErr ? 1u : 0u);
      if (c.result != noErr) return;
      ASSERT_NE(device, nullptr);
      VirtualScanner* scanner = LookUpScanner(ScannerKey(c.opened));
      ASSERT_NE(scanner, nullptr);
      EXPECT_EQ(ScannerOf(device), scanner);
      EXPECT_EQ(scanner->usbLocationID, c.opened);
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
    EXPECT_EQ(properties.find(kICAUserAssignedDeviceNameKey)->stringValue(), ScannerOf(first)->name());

    EXPECT_EQ(client.close(first), noErr);
    EXPECT_EQ(NumberOfOpenScanners(), 0u);
    ASSERT_EQ(client.openUSB(kLocation, &second), noErr);  // free again once closed
  });
}

// The client's parameters with the overview-invert feature on or off.
core::Dict InvertFeature(int on) {
  core::Dict feature;
  feature.set("feature", "VF_Invert");
  feature.set("value", on);
  core::Dict area;
  area.set("vendor features", core::Array{core::Value(feature)});
  core::Dict parameters;
  parameters.set("userScanArea", area);
  return parameters;
}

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
    block.message = {kICAMessageScannerOverviewSelectedArea, 0, &area, 0, 0};
    bool completed = false;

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
    EXPECT_EQ(n.find(kICANotificationDataKey)->data()->size(), 40u * 30 * 3);
    EXPECT_EQ(n.find("width")->intValue(), 40);  // the client's own keys come back with it

    ICD_ScannerSendMessagePB empty;
    empty.message = {kICAMessageScannerOverviewSelectedArea, 0, nullptr, 0, 0};
    EXPECT_EQ(client.sendMessage(device, empty, &completed), paramErr);
    EXPECT_FALSE(completed);
  });
}

TEST_F(Module, FireWireAndNetworkDevicesAreKeyedByGuidAndServiceName) {
  auto bonjour = std::make_shared<netservice::FakeBackend>();
  netservice::setBackend(bonjour);
  VirtualScanner::setResolvePause([] {});
  const char* kName = "Zenta Kestrelbox 4410 (desk)";
  const char* kType = "_scanner._tcp.";
  bonjour->publish("local.", kType, kName, {{{AF_INET, "192.168.100.200", 0}, netservice::Milliseconds(0)}});
  Run([&](ScriptedClient& client) {
    ScannerObjectInfo* wire = nullptr;
    ASSERT_EQ(client.openFireWire(0x0011223344556677ull, &wire), noErr);
    EXPECT_EQ(client.openFireWire(0x0011223344556677ull), paramErr);
    EXPECT_EQ(std::string(wire->name), "Unknown Scanner");
    EXPECT_EQ(UsbManager::current(), nullptr);  // a FireWire device makes no USB manager

    core::Dict parameters;
    parameters.set(std::string(kICABonjourServiceNameKey), kName);
    parameters.set(std::string(kICABonjourServiceTypeKey), kType);
    ScannerObjectInfo* net = nullptr;
    ASSERT_EQ(client.openTCPIP(parameters, &net), noErr);
    EXPECT_EQ(client.openTCPIP(parameters), paramErr);
    EXPECT_EQ(std::string(ScannerOf(net)->ipAddress), "192.168.100.200");
    ASSERT_NE(UsbManager::current(), nullptr);
    EXPECT_EQ(UsbManager::current()->locationID(), 0u);  // made by a network open
    EXPECT_EQ(LookUpScanner(ScannerKey(std::string(kName))), ScannerOf(net));
    EXPECT_EQ(LookUpScanner(ScannerKey(std::uint64_t{0x0011223344556677ull})), ScannerOf(wire));
    EXPECT_EQ(LookUpScanner(ScannerKey(std::uint32_t{0x44556677})), nullptr);
    EXPECT_EQ(NumberOfOpenScanners(), 2u);

    EXPECT_EQ(client.close(net), noErr);
    EXPECT_EQ(client.close(wire), noErr);
    EXPECT_EQ(NumberOfOpenScanners(), 0u);
  });
  VirtualScanner::setResolvePause(nullptr);
  netservice::setBackend(nullptr);
}

TEST(DeviceObjectInfo, NamesAreCutAtWholeCharactersAndDatesHaveOneForm) {
  struct Case {
    std::string name;
    std::string stored;
  };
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
    std::memset(info.name, 'x', sizeof info.name);
    FillDeviceObjectInfo(info, scanner, 0);
    EXPECT_EQ(std::string(info.name), c.stored);
    EXPECT_EQ(info.privateData, &scanner);
  }
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(ObjectCreationDate(86400 * 365 + 3661), "1971:01:01 01:01:01");
  EXPECT_EQ(ObjectCreationDate(std::nan("")), "0000:00:00 00:00:00");
  EXPECT_EQ(ObjectCreationDate(1e300), "0000:00:00 00:00:00");
}

TEST_F(Module, ClosingReturnsAHeldTokenEvenWithoutAnObjectInfo) {
  Run([this](ScriptedClient& client) {
    ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), noErr);
    ASSERT_TRUE(TakeDeviceOpenToken());
    const int semid = nDeviceOpenToken;
    EXPECT_EQ(TokenCount(semid), 0);
    EXPECT_EQ(IpcsTokenCount(semid), 0);
    // Another holder of the machine now waits for it.
    EXPECT_EQ(GetAccessTocken(m_tokenFile, [] {}), -1);

    ScannerObjectInfo empty;
    EXPECT_EQ(client.close(&empty), paramErr);
    EXPECT_EQ(nDeviceOpenToken, -1);
    EXPECT_EQ(TokenCount(semid), 1);
    EXPECT_EQ(IpcsTokenCount(semid), 1);    // as the system's own tool sees it
    EXPECT_EQ(NumberOfOpenScanners(), 1u);  // nothing else happened

    EXPECT_EQ(client.close(device), noErr);  // not held: given back by +1 only, never twice
    EXPECT_EQ(TokenCount(semid), 1);

    ASSERT_EQ(client.openUSB(kLocation, &device), noErr);
    ASSERT_TRUE(TakeDeviceOpenToken());
    EXPECT_EQ(client.close(device), noErr);
    EXPECT_EQ(TokenCount(semid), 1);
  });
}

TEST_F(Module, AScanWithoutTheTokenReportsTheScannerBusy) {
  const int other = GetAccessTocken(m_tokenFile, [] {});  // the TWAIN data source scans
  ASSERT_NE(other, -1);
  Run([&](ScriptedClient& client) {
    ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), noErr);
    EXPECT_EQ(client.start(device), noErr);
    ASSERT_EQ(client.notifications().size(), 2u);
    EXPECT_EQ(client.notifications()[0].find(kICANotificationTypeKey)->stringValue(),
              kICANotificationTypeDeviceStatusError);
    EXPECT_EQ(client.notifications()[0].find(kICANotificationSubTypeKey)->stringValue(),
              kICAErrStrScannerBusyErr);
    EXPECT_EQ(client.notifications()[1].find(kICANotificationTypeKey)->stringValue(),
              kICANotificationTypeTransactionCanceled);
    EXPECT_EQ(nDeviceOpenToken, -1);
    EXPECT_EQ(m_paused, 3 * 10 * 1.0 + 3 * 3.0);  // three takes of ten tries, 3 s between takes
  });
  ReleaseAccessTocken(other);
}

TEST_F(Module, TheUsbManagerLivesWhileAnyScannerUsesIt) {
  Run([](ScriptedClient& client) {
    EXPECT_EQ(UsbManager::current(), nullptr);
    ScannerObjectInfo* a = nullptr;
    ScannerObjectInfo* b = nullptr;
    ASSERT_EQ(client.openUSB(0x100, &a), noErr);
    ASSERT_EQ(client.openUSB(0x200, &b), noErr);
    std::shared_ptr<UsbManager> manager = UsbManager::current();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->locationID(), 0x100u);  // made by the first open
    EXPECT_EQ(ScannerOf(b)->usbManager, manager);
    manager.reset();
    EXPECT_EQ(client.close(a), noErr);
    ASSERT_NE(UsbManager::current(), nullptr);
    EXPECT_TRUE(TakeDeviceOpenToken());  // b still scans under it
    ReleaseDeviceOpenToken();
    EXPECT_EQ(client.close(b), noErr);
    EXPECT_EQ(UsbManager::current(), nullptr);
    ASSERT_EQ(client.openUSB(0x300, &a), noErr);
    EXPECT_EQ(UsbManager::current()->locationID(), 0x300u);
  });
}

TEST_F(Module, SendMessageAnswersButtonsDeletesImagesAndRefusesTheRest) {
  Run([this](ScriptedClient& client) {
    ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), noErr);
    VirtualScanner& scanner = *ScannerOf(device);
    ASSERT_NE(AddImage(scanner, "page.png", 10), 0u);
    ScannerObjectInfo image;
    ASSERT_EQ(client.getObjectInfo(device, 0, image), noErr);

    std::uint8_t buffer[4];
    struct Case {
      const char* name;
      const ScannerObjectInfo* object;
      OSType type;
      std::uint32_t size;
      ICAError result;
      bool unknown;
    };
    const Case cases[] = {
        {"btn? 2 bytes", device, kICAMessageGetLastButtonPressed, 2, paramErr, false},
        {"btn? 4 bytes", device, kICAMessageGetLastButtonPressed, 4, noErr, false},
        {"btn? on an image", &image, kICAMessageGetLastButtonPressed, 4, paramErr, false},
        {"unknown", device, FourCC("what"), 4, paramErr, true},
        {"del1", &image, kICAMessageDeleteObject, 0, noErr, false},
        {"del1 again", &image, kICAMessageDeleteObject, 0, paramErr, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::memset(buffer, 0xEE, sizeof buffer);
      ICD_ScannerSendMessagePB block;
      block.message = {c.type, 0, buffer, c.size, 0xFFFF};
      bool completed = false;
      EXPECT_EQ(client.sendMessage(c.object, block, &completed), c.result);
      EXPECT_EQ(block.header.err, c.result);
      EXPECT_EQ(completed, c.result == noErr);
      EXPECT_EQ(block.result, c.unknown ? paramErr : noErr);
      if (c.type == kICAMessageGetLastButtonPressed && c.result == noErr) {
        std::uint32_t value = 1;
        std::memcpy(&value, buffer, sizeof value);
        EXPECT_EQ(value, 0u);
        EXPECT_EQ(block.message.dataType, 0u);
      }
    }
    EXPECT_EQ(scanner.numberOfScannedImages(), 0u);
    EXPECT_FALSE(fs::exists(m_root / "page.png"));
    EXPECT_TRUE(client.notifications().empty());  // no overlay without the invert feature
  });
}

TEST_F(Module, ImageObjectsAreListedByIndexOnTheDeviceOnly) {
  Run([this](ScriptedClient& client) {
    ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), noErr);
    VirtualScanner& scanner = *ScannerOf(device);
    ScannerObjectInfo out;
    EXPECT_EQ(client.getObjectInfo(device, 0, out), kICAIndexOutOfRangeErr);
    EXPECT_EQ(scanner.addScannedImage((m_root / "missing.png").string(), 1, 1), 0u);
    const std::string longName = std::string(40, 'p') + ".png";
    const ICAObject first = AddImage(scanner, longName, 100);
    const ICAObject second = AddImage(scanner, "two.png", 7);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, first);
    EXPECT_EQ(client.getObjectInfo(device, 2, out), kICAIndexOutOfRangeErr);
    ASSERT_EQ(client.getObjectInfo(device, 0, out), noErr);
    EXPECT_EQ(out.icaObject, first);
    EXPECT_EQ(out.icaObjectInfo.objectType, kICAFile);
    EXPECT_EQ(out.icaObjectInfo.objectSubtype, kICAFileImage);
    EXPECT_EQ(out.dataSize, 100u);
    EXPECT_EQ(out.dataWidth, 40u);
    EXPECT_EQ(out.dataHeight, 30u);
    EXPECT_EQ(std::string(out.name), longName.substr(0, 31));
    EXPECT_EQ(out.privateData, &scanner);
    ScannerObjectInfo two;
    ASSERT_EQ(client.getObjectInfo(device, 1, two), noErr);
    EXPECT_EQ(two.icaObject, second);
    EXPECT_EQ(client.getObjectInfo(&two, 0, out), paramErr);  // a 'file' object has no children
  });
}

TEST_F(Module, OnlyARegularFileBecomesAnImageObject) {
  Run([this](ScriptedClient& client) {
    ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), noErr);
    VirtualScanner& scanner = *ScannerOf(device);
    fs::create_directory(m_root / "folder");
    ASSERT_EQ(::mkfifo((m_root / "pipe").c_str(), 0600), 0);
    fs::create_directory_symlink(m_root / "folder", m_root / "link to folder");
    for (const char* name : {"folder", "pipe", "link to folder", ""}) {
      SCOPED_TRACE(name);
      const std::string path = *name ? (m_root / name).string() : std::string();
      EXPECT_EQ(ScannedImage::initWithFilePath(path, 1, 1, &scanner), nullptr);
      EXPECT_EQ(scanner.addScannedImage(path, 1, 1), 0u);
    }
    EXPECT_EQ(scanner.numberOfScannedImages(), 0u);
    EXPECT_NE(AddImage(scanner, "page.png", 3), 0u);
    EXPECT_EQ(scanner.numberOfScannedImages(), 1u);
  });
}

TEST_F(Module, ReadFileDataReportsWhatWasReadAndFailsAtTheEnd) {
  Run([this](ScriptedClient& client) {
    ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), noErr);
    ASSERT_NE(AddImage(*ScannerOf(device), "page.tiff", 10), 0u);
    ScannerObjectInfo image;
    ASSERT_EQ(client.getObjectInfo(device, 0, image), noErr);
    struct Case {
      std::uint32_t offset, length;
      ICAError result;
      std::uint32_t read;
    };
    const Case cases[] = {{0, 10, noErr, 10}, {4, 3, noErr, 3},     {6, 8, noErr, 4},
                          {9, 1, noErr, 1},   {10, 1, paramErr, 0}, {4000000000u, 4, paramErr, 0}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.offset);
      std::uint8_t buffer[16];
      std::memset(buffer, 0xEE, sizeof buffer);
      std::uint32_t length = c.length;
      EXPECT_EQ(client.readFileData(&image, buffer, c.offset, length), c.result);
      EXPECT_EQ(length, c.read);
      for (std::uint32_t i = 0; i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], i < c.read ? c.offset + i : 0xEE) << "byte " << i;
    }
    ScannerObjectInfo other = image;
    other.icaObject = 0x7777;
    std::uint8_t byte = 0;
    std::uint32_t one = 1;
    EXPECT_EQ(client.readFileData(&other, &byte, 0, one), paramErr);
    fs::remove(m_root / "page.tiff");
    EXPECT_EQ(client.readFileData(&image, &byte, 0, one), paramErr);
  });
}

TEST_F(Module, ThePeriodicTaskPollsOnceUnderTheToken) {
  std::vector<int> countsDuringPoll;
  std::vector<std::uint32_t> polled;
  g_buttonListenPeriod = [&](std::uint32_t location) {
    polled.push_back(location);
    countsDuringPoll.push_back(nDeviceOpenToken == -1 ? -1 : TokenCount(nDeviceOpenToken));
  };
  Run([&](ScriptedClient& client) {
    ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), noErr);
    EXPECT_EQ(client.periodic(device), noErr);
    EXPECT_EQ(nDeviceOpenToken, -1);
    EXPECT_EQ(m_paused, 1.0);  // a second's rest after the token is back
    ScannerOf(device)->devicePollsForButtonPresses = false;
    EXPECT_EQ(client.periodic(device), noErr);
  });
  EXPECT_EQ(polled, std::vector<std::uint32_t>{kLocation});
  EXPECT_EQ(countsDuringPoll, std::vector<int>{0});
}

TEST_F(Module, ThePollListensOnlyUnderATokenItTookItself) {
  int polls = 0;
  g_buttonListenPeriod = [&](std::uint32_t) { ++polls; };
  Run([&](ScriptedClient& client) {
    ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), noErr);

    // The module's own token, held by a scan: the poll leaves it held and does not listen.
    ASSERT_TRUE(TakeDeviceOpenToken());
    const int held = nDeviceOpenToken;
    EXPECT_EQ(client.periodic(device), noErr);
    EXPECT_EQ(nDeviceOpenToken, held);
    EXPECT_EQ(TokenCount(held), 0);
    EXPECT_EQ(polls, 0);
    EXPECT_EQ(m_paused, 0.0);
    ReleaseDeviceOpenToken();
    EXPECT_EQ(TokenCount(held), 1);

    // Another program's token: the poll gives up after its tries, never listens, never gives it back.
    const int other = GetAccessTocken(m_tokenFile, [] {});
    ASSERT_NE(other, -1);
    EXPECT_EQ(client.periodic(device), noErr);
    EXPECT_EQ(nDeviceOpenToken, -1);
    EXPECT_EQ(TokenCount(other), 0);
    EXPECT_EQ(polls, 0);
    ReleaseAccessTocken(other);

    // Free again: one poll under its own token, given back once.
    EXPECT_EQ(client.periodic(device), noErr);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(nDeviceOpenToken, -1);
    EXPECT_EQ(TokenCount(other), 1);
  });
}

TEST_F(Module, TheDeviceOptionIsCutAtAWholeCharacter) {
  struct Case {
    std::string value, passed;
  };
  const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC", clef = "\xF0\x9D\x84\x9E";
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
