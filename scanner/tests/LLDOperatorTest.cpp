// The driver bridge against the simulated driver library: load, open, parameters, pages, reads, alerts.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "scanner/AccessTocken.h"
#include "scanner/BundleHelpers.h"
#include "scanner/CautionAlert.h"
#include "scanner/LLDOperator.h"
#include "scanner/ScanGlobals.h"

using namespace scanner;

namespace {

using Alert = CRecordingCautionAlert::Alert;

// The name goes in without its extension, and nothing checks that the file exists, so a made-up
// name gives a path that fails to load. Without DXLLD_LIBRARY_DIR the library is looked for in the
// current directory.
std::string LibraryPath(const std::string& name) {
  const char* dir = std::getenv("DXLLD_LIBRARY_DIR");
  return std::string(dir ? dir : ".") + "/" + name + ".dylib";
}

// Whether another process can take the device token now (one attempt).
bool TockenFreeForOthers() {
  // The child's return value comes back through wait(): 0 means it had the token, 1 that the path
  // or the token failed. The child never releases the token itself; its exit gives it up, which is
  // why a test can open again straight after this check.
  lldtest::Child child([] {
    SetHostBundleIdentifier("com.example.ImageCaptureApp");
    std::optional<std::string> path = TockenFilePath(kDeviceAccessTockenName);
    return path && GetAccessTocken(*path) != -1 ? 0 : 1;
  });
  return child.wait() == 0;
}

// A bridge with its own simulated scanner, Preferences folder, call log and recorded alerts.
class Bridge : public ::testing::Test {
 protected:
  // Host identifier, failure flag and interface names are globals that outlive a test, so they are
  // put back here to keep tests independent of their order.
  void SetUp() override {
    SetHostBundleIdentifier(std::nullopt);
    // Counters stand in for the two pauses, so a test does not sleep and can assert how often the
    // bridge would have waited.
    op.SetWaits({[this] { ++busyWaits; }, [this] { ++lateWaits; }});
    g_bImageCaptureFail = false;
    std::memset(&g_scopeid_ifsName, 0, sizeof g_scopeid_ifsName);
    std::strcpy(g_ifsName, "%en0");
  }
  // Some tests end with the device still open, so it is closed here while the environment and the
  // alert recorder still exist.
  void TearDown() override {
    op.DevMon_Close();
    SetHostBundleIdentifier(std::nullopt);
  }
  // May be called again within one test: once op has its library, InitInterface returns true
  // without loading, and only the configuration text changes.
  void Configure(const std::string& text, const char* library = "DXLLD") {
    env.emplace("DXLLD_SIM", text + ";log=" + logPath);
    ASSERT_TRUE(op.InitInterface(LibraryPath(library)));
  }
  // Reads the file afresh on each call, so it shows the library calls made so far. A log that does
  // not exist yet gives an empty string.
  std::string Log() const {
    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Matches a piece of text anywhere in the log, so a test can give just the start of a line, such
  // as "StartScan page=3".
  bool Logged(const std::string& line) const { return Log().find(line) != std::string::npos; }
  // Opens without a location ID, which leads to the find by USB table. The address is a full-size
  // writable buffer because DevMon_Open may append an interface suffix to it.
  int OpenUSB() {
    char none[kAddressTextBytes] = "";
    return op.DevMon_Open(false, none, 0);
  }
  // Builds the caller's record, with sizes in pixels at the caller's own resolution. Left and Top
  // stay 0 unless the test sets them, and a color other than kScanColorRGB gets 8 bits per pixel.
  static _ScanParameter Record(int res, int width, int length, int color = kScanColorRGB, int from = 0) {
    _ScanParameter p{};
    p.XResolution = p.YResolution = static_cast<std::uint16_t>(res);
    p.Width = static_cast<std::uint16_t>(width);
    p.Length = static_cast<std::uint16_t>(length);
    p.ColorCode = static_cast<std::uint8_t>(color);
    p.BitsPerPixel = color == kScanColorRGB ? 24 : 8;
    p.ScanFrom = static_cast<std::uint8_t>(from);
    return p;
  }
  // Both halves are needed: when the driver refuses to shut down, the token is given back (-1)
  // while m_bOpen stays true.
  bool Closed() const { return !op.m_bOpen && semDeviceTocken == -1; }

  // Declaration order matters here. logPath is built from prefs, alertScope refers to alerts, and
  // op comes after them so that it is destroyed while they are still alive.
  lldtest::PreferencesFolder prefs;
  std::string logPath = (prefs.root() / "dxlld.log").string();
  std::optional<lldtest::ScopedEnv> env;
  CRecordingCautionAlert alerts;
  CCautionAlertScope alertScope{alerts};
  CLLDOperator op;
  int busyWaits = 0, lateWaits = 0;
};

TEST_F(Bridge, LoadsRequiredAndOptionalEntryPoints) {
  CLLDOperator missing;
  EXPECT_FALSE(missing.InitInterface(LibraryPath("DXLLD-noreadscan")));
  EXPECT_FALSE(missing.Loaded());
  // Entry points are looked up in sequence and a failure does not undo the earlier ones, so a
  // non-null pointer does not prove that the library is usable. Loaded() does.
  EXPECT_NE(missing.m_pStartScan, nullptr) << "entry points before the missing one stay set";
  EXPECT_EQ(missing.m_pReadScan, nullptr);
  EXPECT_EQ(missing.m_USBIDTable[0].VendorID, 0) << "a failed load leaves the USB table empty";
  std::uint8_t row[16];
  std::uint32_t count = 0;
  EXPECT_EQ(missing.DevMon_ReadDataScale(row, sizeof row, &count), -1);

  CLLDOperator optional;
  EXPECT_TRUE(optional.InitInterface(LibraryPath("DXLLD-nooptional")));
  EXPECT_EQ(optional.m_pFindScannerEx_Scopeid, nullptr);
  EXPECT_EQ(optional.m_pFindScannerByLocation, nullptr);
  EXPECT_EQ(optional.m_USBIDTable[0].VendorID, kDeviceVendorID);
  EXPECT_EQ(optional.m_USBIDTable[0].ProductID, kDeviceProductID);
  // One device is filled in and the next entry stays zero.
  EXPECT_EQ(optional.m_USBIDTable[1].VendorID, 0);

  CLLDOperator absent;
  EXPECT_FALSE(absent.InitInterface(LibraryPath("no-such-library")));
  // Compare the load that failed on a missing entry point: there the table ends up empty, but when
  // no library is found at all it keeps the device's IDs.
  EXPECT_EQ(absent.m_USBIDTable[0].VendorID, kDeviceVendorID);
  EXPECT_EQ(absent.DevMon_Open(false, nullptr, 0), -1) << "every operation fails without the library";

  Configure("");
  EXPECT_TRUE(op.InitInterface(LibraryPath("no-such-library"))) << "loaded once per process";
}

TEST_F(Bridge, ParametersGoOutAtTheNativeBaseAndComeBackInTheCallersTerms) {
  // Resolutions up to 300 go out at 300 dpi and higher ones at 600. Positions and lengths are
  // multiplied by base / res and cut to whole numbers, and the width gets one more pixel. For 301
  // dpi, 100 pixels become 100 * 600 / 301 = 199, plus 1 is 200, while 100 lines stay at 199. The
  // scale is res / base.
  struct Case {
    int res, left, top, width, length;
    int base, nativeLeft, nativeTop, nativeWidth, nativeLength;
    float scale;
  } cases[] = {
      {75, 10, 20, 600, 800, 300, 40, 80, 2401, 3200, 0.25f},
      {150, 0, 0, 1275, 1650, 300, 0, 0, 2551, 3300, 0.5f},
      {300, 0, 3, 2550, 3507, 300, 0, 3, 2551, 3507, 1.0f},
      {301, 0, 301, 100, 100, 600, 0, 600, 200, 199, 301.0f / 600.0f},
      {600, 0, 0, 5100, 7000, 600, 0, 0, 5101, 7000, 1.0f},
      {1200, 0, 0, 1000, 1000, 600, 0, 0, 501, 500, 2.0f},
  };
  Configure("");
  ASSERT_EQ(OpenUSB(), 0);
  for (const Case& c : cases) {
    _ScanParameter p = Record(c.res, c.width, c.length);
    p.Left = static_cast<std::uint16_t>(c.left);
    p.Top = static_cast<std::uint16_t>(c.top);
    ASSERT_EQ(op.DevMon_SetScanParameter(&p), 0) << c.res;
    char line[160];
    // The log shows what the library received, so this line checks the converted record rather
    // than the bridge's own copy. The closing 1 is the library's return value.
    std::snprintf(
        line, sizeof line,
        "SetScanParameter xres=%d yres=%d left=%d top=%d width=%d length=%d color=4 from=0 bits=24 -> 1",
        c.base, c.base, c.nativeLeft, c.nativeTop, c.nativeWidth, c.nativeLength);
    EXPECT_TRUE(Logged(line)) << line << "\n" << Log();
    EXPECT_EQ(op.m_ScanParameter.Width, c.nativeWidth);
    EXPECT_EQ(op.m_nPixelNum, c.nativeWidth) << "pixels per native line from the library";
    EXPECT_EQ(op.m_nNativeLines, c.nativeLength);
    EXPECT_FLOAT_EQ(op.m_fXScale, c.scale);
    EXPECT_FLOAT_EQ(op.m_fYScale, c.scale);
    // The conversion must not leak into the caller's record: the fields it passed in come back
    // unchanged.
    EXPECT_EQ(p.XResolution, c.res);
    EXPECT_EQ(p.YResolution, c.res);
    EXPECT_EQ(p.Left, c.left);
    EXPECT_EQ(p.Top, c.top);
    EXPECT_EQ(p.Width, c.width);
    EXPECT_EQ(p.Length, c.length);
    // PixelNum and LineNum are filled in for the caller, in its own resolution: at 75 dpi 600
    // pixels, although the library reports 2401.
    EXPECT_EQ(p.PixelNum, c.width);
    EXPECT_EQ(p.LineNum, c.length);
  }
  EXPECT_TRUE(alerts.m_shown.empty());
}

TEST_F(Bridge, AnAreaBeyondSixteenBitsIsTooLargeForEveryHost) {
  for (const char* host : {"", "com.adobe.Photoshop", "com.apple.TWAINBridge"}) {
    alerts.m_shown.clear();
    // An empty string in the table stands for a process without a bundle identifier, which is a
    // different setting from an identifier that is empty.
    SetHostBundleIdentifier(*host ? std::optional<std::string>(host) : std::nullopt);
    Configure("");
    ASSERT_EQ(OpenUSB(), 0) << host;
    _ScanParameter p = Record(75, 20000, 100);  // 80,001 native pixels
    EXPECT_EQ(op.DevMon_SetScanParameter(&p), -1) << host;
    // Under the TWAINBridge host the failure is returned without an alert, and since it is the
    // alert that closes the device, the device stays open there.
    const bool shown = std::string(host).find("TWAINBridge") == std::string::npos;
    EXPECT_EQ(Closed(), shown) << "a shown alert closes the device; " << host;
    const std::vector<Alert> expected = {{"MESSAGE_TITLE", "IMAGE_TOO_LARGE"}};
    EXPECT_EQ(alerts.m_shown, shown ? expected : std::vector<Alert>{}) << host;
    // Under TWAINBridge the device is still open at this point, so that pass meets the zero
    // resolution on an open device.
    _ScanParameter zero = Record(0, 100, 100);
    EXPECT_EQ(op.DevMon_SetScanParameter(&zero), -1) << "no division by a zero resolution";
    op.DevMon_Close();
  }
  EXPECT_FALSE(Logged("SetScanParameter xres")) << "nothing too large reaches the library";
}

TEST_F(Bridge, OpensUSBByLocationAndNetworkAddresses) {
  Configure("net=192.168.1.20,fe80::21%en1,2001:db8::5;location=0x14100000;scope=4");
  std::strcpy(g_scopeid_ifsName.ifsName, "%en0");
  g_scopeid_ifsName.scope_id = 4;
  // Without a location the USB table is searched, and with one FindScannerByLocation is called.
  // Network addresses go to the scoped find: the IPv4 ones carry the configured scope 4, the
  // global IPv6 one -1000. The last address is not among the configured scanners, so its find
  // returns 0 and the open fails.
  struct Case {
    bool network;
    const char* address;
    std::uint32_t location;
    int result;
    const char* logged;
  } cases[] = {
      {false, "", 0, 0, "FindScannerEx usb table=0b7e:5a1c -> 1"},
      {false, "", 0x14100000, 0, "FindScannerByLocation location=0x14100000 -> 1"},
      {true, "192.168.1.20", 0, 0, "FindScannerEx_Scopeid network=1 address=192.168.1.20 scope=4 -> 1"},
      {true, "2001:db8::5", 0, 0, "FindScannerEx_Scopeid network=1 address=2001:db8::5 scope=-1000 -> 1"},
      {true, "192.168.1.99", 0, -1, "FindScannerEx_Scopeid network=1 address=192.168.1.99 scope=4 -> 0"},
  };
  for (const Case& c : cases) {
    alerts.m_shown.clear();
    char address[kAddressTextBytes];
    std::strcpy(address, c.address);
    EXPECT_EQ(op.DevMon_Open(c.network, address, c.location), c.result) << c.address;
    EXPECT_TRUE(Logged(c.logged)) << c.logged << "\n" << Log();
    // The device kind is recorded even when the find fails, as the last case shows.
    EXPECT_EQ(op.m_bNetworkDevice, c.network ? 1 : 0);
    if (c.result == 0) {
      EXPECT_NE(semDeviceTocken, -1);
      EXPECT_FALSE(TockenFreeForOthers());
    } else {
      EXPECT_EQ(alerts.m_shown, (std::vector<Alert>{{"MESSAGE_TITLE", "POWER_OFF"}}));
    }
    // Closing after a failed open also succeeds, so callers need not track whether the open
    // worked.
    EXPECT_EQ(op.DevMon_Close(), 0);
    EXPECT_TRUE(TockenFreeForOthers());
  }
}

TEST_F(Bridge, LinkLocalAddressWithoutScopedFindTriesBothInterfaces) {
  // This library has no scoped find, so the interface must travel inside the address text. The
  // simulated scanner answers at %en1 only, which makes the first attempt with %en0 fail.
  Configure("usb=0;net=fe80::21%en1,192.168.1.20,2001:db8::5", "DXLLD-nooptional");
  std::strcpy(g_scopeid_ifsName.ifsName, "%en0");
  char address[kAddressTextBytes] = "fe80::21";
  ASSERT_EQ(op.DevMon_Open(true, address, 0), 0);
  // The caller's buffer keeps the first attempt's suffix even though the second attempt found the
  // scanner; the address that worked is in g_ipv6.
  EXPECT_STREQ(address, "fe80::21%en0");
  EXPECT_STREQ(g_ipv6, "fe80::21%en1");
  const std::string log = Log();
  std::size_t first = log.find("FindScannerEx net address=fe80::21%en0 -> 0");
  std::size_t second = log.find("FindScannerEx net address=fe80::21%en1 -> 1");
  // Both positions are checked before they are compared, because npos is the largest value and
  // would make a missing second line look correctly ordered.
  ASSERT_NE(first, std::string::npos) << log;
  ASSERT_NE(second, std::string::npos) << log;
  EXPECT_LT(first, second);
  op.DevMon_Close();

  // These addresses are not link-local, so they go out as given. g_ipv6 still held the retry
  // address from the open above and must be empty again.
  for (const char* plain : {"2001:db8::5", "192.168.1.20"}) {
    char text[kAddressTextBytes];
    std::strcpy(text, plain);
    ASSERT_EQ(op.DevMon_Open(true, text, 0), 0) << plain;
    EXPECT_STREQ(text, plain) << "no suffix";
    EXPECT_STREQ(g_ipv6, "") << "no retry";
    op.DevMon_Close();
  }
  // A location ID without FindScannerByLocation falls back to the USB find.
  char none[kAddressTextBytes] = "";
  // The result is -1 because usb=0 configures no USB scanner. The log line is what proves that the
  // USB find was used instead.
  EXPECT_EQ(op.DevMon_Open(false, none, 0x14100000), -1);
  EXPECT_TRUE(Logged("FindScannerEx usb table=0b7e:5a1c -> 0"));
}

TEST_F(Bridge, AnAddressThatCannotCarryItsInterfaceFailsTheOpen) {
  Configure("net=fe80::1", "DXLLD-nooptional");
  std::strcpy(g_scopeid_ifsName.ifsName, "%en0");
  char address[kAddressTextBytes];
  std::memset(address, 0, sizeof address);
  // Six characters of prefix and kAddressTextBytes - 8 digits leave two bytes of the buffer,
  // enough for the terminator but not for the four characters of "%en0" as well.
  std::string longAddress = "fe80::" + std::string(kAddressTextBytes - 8, '1');  // 254 characters
  std::strcpy(address, longAddress.c_str());
  EXPECT_EQ(op.DevMon_Open(true, address, 0), -1);
  EXPECT_EQ(std::string(address), longAddress) << "the address is not cut or overrun";
  EXPECT_EQ(alerts.m_shown, (std::vector<Alert>{{"MESSAGE_TITLE", "POWER_OFF"}}));
  EXPECT_TRUE(Closed());
  EXPECT_TRUE(TockenFreeForOthers());
  EXPECT_FALSE(Logged("FindScannerEx net")) << "nothing unbounded reaches the library";

  // No terminator anywhere in the buffer: the open has to stop at the buffer's size and fail.
  char unterminated[kAddressTextBytes];
  std::memset(unterminated, '1', sizeof unterminated);
  EXPECT_EQ(op.DevMon_Open(true, unterminated, 0), -1);
  EXPECT_TRUE(Closed());
}

TEST_F(Bridge, OpenTakesTheTockenEvenWhenTheDriverStaysOpen) {
  // The simulated TerminateDriver reports failure, so the close cannot complete and the bridge
  // remains marked open.
  Configure("fail=TerminateDriver");
  ASSERT_EQ(OpenUSB(), 0);
  EXPECT_EQ(op.DevMon_Close(), -1) << "the driver refused to shut down";
  EXPECT_TRUE(op.m_bOpen);
  // The token is released even though the shutdown failed; otherwise other processes would stay
  // locked out of the device.
  EXPECT_EQ(semDeviceTocken, -1);
  EXPECT_TRUE(TockenFreeForOthers());
  // m_bOpen is still true here, so an open that returned early on that flag would leave the bridge
  // running without the token.
  ASSERT_EQ(OpenUSB(), 0);
  EXPECT_NE(semDeviceTocken, -1) << "the second open holds the token again";
  EXPECT_FALSE(TockenFreeForOthers());
}

TEST_F(Bridge, TheTockenWaitIsBoundedAndOnlyForABusyTocken) {
  Configure("");
  // The pipes fix the order between the processes: the child reports on the first that it holds
  // the token and keeps it until a byte arrives on the second.
  lldtest::Pipe taken, release;
  lldtest::Child holder([&] {
    std::optional<std::string> path = TockenFilePath(kDeviceAccessTockenName);
    int id = path ? GetAccessTocken(*path) : -1;
    // A child that could not get the token reports 'n', so the test stops at the assertion instead
    // of measuring waits for a token nobody holds.
    taken.send(id == -1 ? 'n' : 'y');
    release.receive();
    ReleaseAccessTocken(id);
    return 0;
  });
  ASSERT_EQ(taken.receive(), 'y');
  EXPECT_EQ(OpenUSB(), -1);
  EXPECT_EQ(busyWaits, 3 * kAccessTockenAttempts) << "three rounds of the token's own attempts";

  busyWaits = 0;
  SetHostBundleIdentifier("com.apple.ImageCaptureApp");
  EXPECT_EQ(OpenUSB(), -1);
  EXPECT_EQ(busyWaits, 0) << "Image Capture does not wait";
  SetHostBundleIdentifier(std::nullopt);

  // The holder lets go during the second round: the open goes on after the late-token pause.
  busyWaits = 0;
  op.SetWaits({[&] {
                 // The first round uses up kAccessTockenAttempts waits, so this is the second wait
                 // of the second round. Waiting for the holder to exit makes sure that the token
                 // is free before the next attempt, which keeps the count below exact.
                 if (++busyWaits == kAccessTockenAttempts + 2) {
                   release.send('r');
                   holder.wait();
                 }
               },
               [&] { ++lateWaits; }});
  EXPECT_EQ(OpenUSB(), 0);
  EXPECT_EQ(busyWaits, kAccessTockenAttempts + 2);
  // The late pause comes once, for a token that was obtained only after waiting.
  EXPECT_EQ(lateWaits, 1);
  op.DevMon_Close();

  // A token that cannot be had for another reason is not waited for.
  busyWaits = 0;
  // Nothing can be created below /dev/null, so the token file has no usable folder. That is an
  // error rather than a busy token, and repeating the attempt could not help.
  lldtest::ScopedEnv broken("XDG_CONFIG_HOME", "/dev/null/none");
  EXPECT_EQ(OpenUSB(), -1);
  EXPECT_EQ(busyWaits, 0);
}

TEST_F(Bridge, FeederPagesUntilThePaperTestFindsNone) {
  Configure("pages=3");
  ASSERT_EQ(OpenUSB(), 0);
  _ScanParameter p = Record(150, 40, 6, kScanColorRGB, 1);
  ASSERT_EQ(op.DevMon_SetScanParameter(&p), 0);
  std::vector<std::uint8_t> row(3 * 40);
  for (int page = 0; page < 3; ++page) {
    // StartScan(true) starts the page, while StartScan(false) below is the paper test between
    // pages. The loop follows the caller's order: start, read the lines, stop, test for paper.
    ASSERT_EQ(op.DevMon_StartScan(true), 0) << page;
    for (int r = 0; r < 6; ++r) {
      std::uint32_t count = 0;
      ASSERT_EQ(op.DevMon_ReadDataScale(row.data(), static_cast<std::uint32_t>(row.size()), &count), 0);
      EXPECT_EQ(count, row.size());
    }
    // StopScan returns 1 when it ended a running page and 0 when there was none, so the second
    // call is harmless.
    EXPECT_EQ(op.DevMon_StopScan(false), 1);
    EXPECT_EQ(op.DevMon_StopScan(false), 0) << "no page running";
    EXPECT_EQ(op.DevMon_StartScan(false), page < 2 ? 0 : -1) << "paper test after page " << page;
  }
  // Running out of paper after at least one page is the normal end of a job: the paper test
  // returns -1, but no PAPER_EMPTY alert appears.
  EXPECT_TRUE(alerts.m_shown.empty());
  // The library counts pages from 0, so page=2 is the third and last.
  EXPECT_TRUE(Logged("StartScan page=2 from=1 -> 1"));
  EXPECT_FALSE(Logged("StartScan page=3"));
  // Pages after the first send the kept record again, unchanged.
  const std::string sent =
      "SetScanParameter xres=300 yres=300 left=0 top=0 width=81 length=12 color=4 from=1 bits=24 -> 1";
  // Three sends in total: one from the caller's DevMon_SetScanParameter and one for each of the
  // two later pages. At 150 dpi the record's 40 pixels become 81 and its 6 lines become 12.
  std::size_t count = 0;
  for (std::size_t at = Log().find(sent); at != std::string::npos; at = Log().find(sent, at + 1)) ++count;
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(op.DevMon_Close(), 0);
}

TEST_F(Bridge, FeederAlertsCloseTheDevice) {
  // The feeder is already tested when the parameters are set, so a jam on page 1 or an empty
  // feeder fails there. A jam on page 2 shows up only in the paper test after the first page. With
  // adf=0 the call fails without an alert.
  struct Case {
    const char* config;
    bool pageFirst;
    std::vector<Alert> alerts;
  } cases[] = {
      {"pages=3;jam=2", true, {{"MESSAGE_TITLE", "PAPER_JAM"}}},
      {"pages=3;jam=1", false, {{"MESSAGE_TITLE", "PAPER_JAM"}}},
      {"pages=0", false, {{"MESSAGE_TITLE", "PAPER_EMPTY"}}},
      {"adf=0", false, {}},
  };
  for (const Case& c : cases) {
    alerts.m_shown.clear();
    Configure(c.config);
    std::remove(logPath.c_str());
    ASSERT_EQ(OpenUSB(), 0) << c.config;
    _ScanParameter p = Record(300, 8, 2, kScanColorGray, 1);
    int result = op.DevMon_SetScanParameter(&p);
    // The paper test's result replaces that of the parameters, so the checks below look at
    // whichever call was expected to fail.
    if (c.pageFirst) {
      ASSERT_EQ(result, 0);
      ASSERT_EQ(op.DevMon_StartScan(true), 0);
      ASSERT_EQ(op.DevMon_StopScan(false), 1);
      result = op.DevMon_StartScan(false);
    }
    EXPECT_EQ(result, -1) << c.config;
    EXPECT_EQ(alerts.m_shown, c.alerts) << c.config;
    if (!c.alerts.empty()) {
      EXPECT_TRUE(Closed()) << c.config;
      EXPECT_TRUE(TockenFreeForOthers()) << c.config;
    }
    // Needed for the case without an alert, where nothing has been asserted about the device being
    // closed.
    op.DevMon_Close();
    env.reset();
  }
}

TEST_F(Bridge, OneGlassPagePerOpen) {
  Configure("");
  ASSERT_EQ(OpenUSB(), 0);
  _ScanParameter p = Record(300, 8, 2, kScanColorGray);
  ASSERT_EQ(op.DevMon_SetScanParameter(&p), 0);
  ASSERT_EQ(op.DevMon_StartScan(true), 0);
  // Starting again while the page runs succeeds without using up the glass page; only after
  // StopScan is a further start refused.
  EXPECT_EQ(op.DevMon_StartScan(true), 0) << "a running page is already started";
  ASSERT_EQ(op.DevMon_StopScan(false), 1);
  EXPECT_EQ(op.DevMon_StartScan(true), -1);
  ASSERT_EQ(op.DevMon_Close(), 0);
  ASSERT_EQ(OpenUSB(), 0);
  // No DevMon_SetScanParameter follows the reopening: the bridge still has the record from before
  // the close.
  EXPECT_EQ(op.DevMon_StartScan(true), 0) << "a new open sends the kept record again";
}

TEST_F(Bridge, NativeLinesNeedAWholeLineOfBuffer) {
  Configure("");
  ASSERT_EQ(OpenUSB(), 0);
  // The width is 20 * 600 / 1200 = 10 plus the extra pixel, and the length 4 * 600 / 1200 = 2.
  _ScanParameter p = Record(1200, 20, 4, kScanColorRGB);  // 600 dpi native: 11 pixels, 2 lines
  ASSERT_EQ(op.DevMon_SetScanParameter(&p), 0);
  ASSERT_EQ(op.DevMon_StartScan(true), 0);
  const std::uint32_t lineBytes = 3 * 11;
  ASSERT_EQ(op.NativeLineBytes(), lineBytes);
  // Four bytes beyond the line keep the value 0xAB, which shows up a write past the end even when
  // the buffer passed in is larger than a line.
  std::vector<std::uint8_t> line(lineBytes + 4, 0xAB);
  std::uint32_t count = 99;
  EXPECT_EQ(op.DevMon_ReadData600DPI(line.data(), lineBytes - 1, &count), -1);
  EXPECT_EQ(count, 0u);
  for (int y = 0; y < 2; ++y) {
    ASSERT_EQ(op.DevMon_ReadData600DPI(line.data(), static_cast<std::uint32_t>(line.size()), &count), 0);
    ASSERT_EQ(count, lineBytes);
    for (int x = 0; x < 11; ++x) {
      EXPECT_EQ(line[3 * x], x);
      EXPECT_EQ(line[3 * x + 1], y);
      EXPECT_EQ(line[3 * x + 2], 0);
    }
    EXPECT_EQ(line[lineBytes], 0xAB);
  }
  // The end of the native lines is reported as success with a count of 0, so a caller has to check
  // the count as well as the result.
  EXPECT_EQ(op.DevMon_ReadData600DPI(line.data(), lineBytes, &count), 0);
  EXPECT_EQ(count, 0u) << "nothing past the native lines";
}

TEST_F(Bridge, ReadFailuresByHost) {
  // Normally a failed read returns -1. Under TWAINBridge it returns success with a white row and
  // sets g_bImageCaptureFail, so the image is completed at its full size.
  struct Case {
    const char* host;
    int result;
    bool white;
  } cases[] = {{"", -1, false}, {"com.apple.TWAINBridge", 0, true}};
  for (const Case& c : cases) {
    g_bImageCaptureFail = false;
    SetHostBundleIdentifier(*c.host ? std::optional<std::string>(c.host) : std::nullopt);
    Configure("failline=0;status=11");
    ASSERT_EQ(OpenUSB(), 0);
    _ScanParameter p = Record(300, 4, 4, kScanColorGray);
    ASSERT_EQ(op.DevMon_SetScanParameter(&p), 0);
    ASSERT_EQ(op.DevMon_StartScan(true), 0);
    std::vector<std::uint8_t> row(4, 0);
    std::uint32_t count = 0;
    EXPECT_EQ(op.DevMon_ReadDataScale(row.data(), 4, &count), c.result) << c.host;
    EXPECT_EQ(g_bImageCaptureFail, c.white);
    if (c.white) {
      EXPECT_EQ(row, std::vector<std::uint8_t>(4, 0xFF));
      // The row is cleared first so that the white found afterwards must come from this second
      // read.
      std::fill(row.begin(), row.end(), 0);
      EXPECT_EQ(op.DevMon_ReadDataScale(row.data(), 4, &count), 0);
      EXPECT_EQ(row, std::vector<std::uint8_t>(4, 0xFF)) << "the rest of the image is white";
    }
    if (!c.white) {
      EXPECT_EQ(op.m_nScannerError, 11) << "the status is fetched";
    }
    EXPECT_TRUE(alerts.m_shown.empty()) << "line reads fetch the status without showing it";
    op.DevMon_StopScan(true);
    op.DevMon_Close();
    env.reset();
  }
  // The flag is global and the last case leaves it set.
  g_bImageCaptureFail = false;
}

TEST_F(Bridge, WhatTheLibraryThrowsBecomesAFailure) {
  Configure("throw=ReadScan,TerminateDriver");
  ASSERT_EQ(OpenUSB(), 0);
  _ScanParameter p = Record(300, 4, 4, kScanColorGray);
  ASSERT_EQ(op.DevMon_SetScanParameter(&p), 0);
  ASSERT_EQ(op.DevMon_StartScan(true), 0);
  std::uint8_t row[16];
  std::uint8_t raw[64];
  std::uint32_t count = 0;
  EXPECT_EQ(op.DevMon_ReadDataScale(row, 4, &count), -1);
  EXPECT_EQ(op.DevMon_ReadData600DPI(row, sizeof row, &count), -1);
  // The preview read takes a second buffer for native lines, and an exception from ReadScan has to
  // be caught on this path too.
  EXPECT_EQ(op.DevMon_ReadDataScalePreview(row, raw, 4, &count), -1);
  EXPECT_EQ(op.DevMon_Close(), -1);

  // Each case gives the expected results in call order. Once a step is expected to fail, the
  // columns after it are not used.
  struct Case {
    const char* thrower;
    int open, parameters, start;
  } cases[] = {
      {"FindScannerEx", -1, 0, 0},
      {"InitializeScanner", -1, 0, 0},
      {"SetScanParameter", 0, -1, 0},
      {"StartScan", 0, 0, 0},  // a page whose start threw counts as started
  };
  for (const Case& c : cases) {
    CLLDOperator other;
    other.SetWaits({[] {}, [] {}});
    env.emplace("DXLLD_SIM", std::string("throw=") + c.thrower + ";log=" + logPath);
    ASSERT_TRUE(other.InitInterface(LibraryPath("DXLLD")));
    char none[kAddressTextBytes] = "";
    EXPECT_EQ(other.DevMon_Open(false, none, 0), c.open) << c.thrower;
    if (c.open == -1) {
      // An exception during the open must not leave the token held, since the caller gets -1 and
      // has no reason to close.
      EXPECT_TRUE(TockenFreeForOthers()) << c.thrower;
      continue;
    }
    _ScanParameter q = Record(300, 4, 4, kScanColorGray);
    EXPECT_EQ(other.DevMon_SetScanParameter(&q), c.parameters) << c.thrower;
    if (c.parameters == 0) {
      EXPECT_EQ(other.DevMon_StartScan(true), c.start) << c.thrower;
      // The library may have begun the page before it threw, so the bridge stays in the scanning
      // state and StopScan below still has something to end.
      EXPECT_TRUE(other.m_bScanning);
    }
    other.DevMon_StopScan(true);
    other.DevMon_Close();
  }
}

TEST_F(Bridge, CheckStatusOpensTestsTheFeederAndCloses) {
  // Source 0 checks only that the device opens, while source 1 also tests the feeder. Whatever the
  // outcome, the device is closed afterwards, even for adf=0, where no alert does it.
  struct Case {
    const char* config;
    int source, result;
    std::vector<Alert> alerts;
  } cases[] = {
      {"pages=1", 0, 0, {}},
      {"pages=1", 1, 0, {}},
      {"pages=0", 1, -1, {{"MESSAGE_TITLE", "PAPER_EMPTY"}}},
      {"pages=2;jam=1", 1, -1, {{"MESSAGE_TITLE", "PAPER_JAM"}}},
      {"adf=0", 1, -1, {}},
      {"usb=0", 0, -1, {{"MESSAGE_TITLE", "POWER_OFF"}}},
  };
  for (const Case& c : cases) {
    alerts.m_shown.clear();
    Configure(c.config);
    EXPECT_EQ(op.DevMon_CheckStatus(c.source), c.result) << c.config << " source " << c.source;
    EXPECT_EQ(alerts.m_shown, c.alerts) << c.config;
    EXPECT_TRUE(Closed()) << c.config;
    env.reset();
  }
}

TEST_F(Bridge, AlertsOverEveryCodeAndHost) {
  // The index is the scanner's status code. Codes 0 and 7 have no message, and 6, 17 and 19 share
  // POWER_OFF.
  const char* keys[22] = {
      nullptr,     "GENERAL_ERROR", "WARMING_UP",      "MFP_IN_USE",   "SCANNER_IN_USE", "OPEN_DEVICE_FAIL",
      "POWER_OFF", nullptr,         "PAPER_JAM",       "PAPER_EMPTY",  "NET_INTRP",      "USB_INTRP",
      "TIMEOUT",   "ACCESS_ERROR",  "DRIVER_ERROR",    "BUTTON_SCAN",  "OUT_OF_MEMERY",  "POWER_OFF",
      "COVEROPEN", "POWER_OFF",     "IMAGE_TOO_LARGE", "INCOMPL_FLASH"};
  Configure("net=10.0.0.7");
  struct Host {
    const char* identifier;
    bool network;
  } hosts[] = {{"", false},
               {"", true},
               {"com.ZENTA Kestrelbox.Scanwick", false},
               {"com.apple.TWAINBridge", false},
               {"com.apple.ImageCaptureApp", true}};
  for (const Host& host : hosts) {
    SetHostBundleIdentifier(*host.identifier ? std::optional<std::string>(host.identifier) : std::nullopt);
    const bool agent = std::string(host.identifier).find("Scanwick") != std::string::npos;
    const bool bridge = std::string(host.identifier).find("TWAINBridge") != std::string::npos;
    // Runs from one below the table to two above it, so that codes outside 0 to 21 are shown to
    // produce no alert and leave the device open.
    for (int code = -1; code <= 23; ++code) {
      alerts.m_shown.clear();
      char address[kAddressTextBytes] = "10.0.0.7";
      ASSERT_EQ(op.DevMon_Open(host.network, address, 0), 0);
      op.ShowMessage(code);
      const char* key = code >= 0 && code <= 21 ? keys[code] : nullptr;
      // The host rules are applied in this order: over a network code 11 becomes MFP_IN_USE, the
      // Scanwick host gets POWER_OFF_NOIP in place of POWER_OFF, and TWAINBridge then drops
      // everything but the paper codes 8 and 9.
      if (key && code == 11 && host.network) key = "MFP_IN_USE";
      if (key && agent && std::string(key) == "POWER_OFF") key = "POWER_OFF_NOIP";
      if (bridge && code != 8 && code != 9) key = nullptr;
      std::vector<Alert> expected;
      if (key) expected.push_back({"MESSAGE_TITLE", key});
      EXPECT_EQ(alerts.m_shown, expected)
          << host.identifier << " network " << host.network << " code " << code;
      EXPECT_EQ(Closed(), key != nullptr) << "an alert closes the device first; code " << code;
      op.DevMon_Close();
    }
  }
  EXPECT_STREQ(ScannerErrorMessageKey(19, true), "POWER_OFF_NOIP");
  EXPECT_EQ(ScannerErrorMessageKey(22, false), nullptr);
}

TEST_F(Bridge, StatusQueryFetchesAndShowsTheCode) {
  Configure("status=13");
  ASSERT_EQ(OpenUSB(), 0);
  // This call fetches the code and stores it but shows nothing, so the device stays open for the
  // next one, which shows the message and thereby closes it.
  EXPECT_EQ(op.DevMon_GetScannerStatus(true, false), -1);
  EXPECT_EQ(op.m_nScannerError, 13);
  EXPECT_TRUE(alerts.m_shown.empty());
  EXPECT_EQ(op.DevMon_GetScannerStatus(false, true), -1);
  EXPECT_EQ(alerts.m_shown, (std::vector<Alert>{{"MESSAGE_TITLE", "ACCESS_ERROR"}}));
  EXPECT_TRUE(Closed());
}

}  // namespace
