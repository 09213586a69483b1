// Tests of DXLLD.dylib through its C exports, loaded the way the scanner bridge loads it.
#include <devlib/ScannerDriver.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Loads the driver library with dlopen and exercises it through function pointers looked up by
// name, as a host program would. A fixture test puts its configuration into the DXLLD_SIM
// environment variable, finds a device, initialises driver and scanner, then sends parameters,
// starts a page, reads lines and stops. A refused call gives just false, so the reason is fetched
// afterwards with GetScannerStatus, and some tests also search the call log. Libraries are taken
// from DXLLD_LIBRARY_DIR, or from the current directory when it is unset.
std::string LibraryPath(const std::string& name) {
  const char* dir = std::getenv("DXLLD_LIBRARY_DIR");
  return std::string(dir ? dir : ".") + "/" + name + ".dylib";
}

// One loaded variant of the library with its entry points.
struct Driver {
  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL keeps
  // the variants' equally named exports out of global lookup. A failed load leaves a null handle
  // for the test to check.
  explicit Driver(const std::string& name = "DXLLD")
      : handle(dlopen(LibraryPath(name).c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Driver() {
    if (handle) dlclose(handle);
  }
  // A copy would close the same handle a second time.
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // The cast is unchecked: Proc has to match the export's real signature, and a missing export
  // gives a null pointer.
  template <typename Proc>
  Proc Get(const char* name) const {
    return reinterpret_cast<Proc>(dlsym(handle, name));
  }

  void* handle;
};

// One test's configuration and call log; the variable is set before the first find.
class DriverTest : public ::testing::Test {
 protected:
  // An empty text gives ";log=...", so the tests that pass "" rely on the parser skipping empty
  // items.
  void Configure(const std::string& text) {
    std::string config = text + ";log=" + m_logPath;
    setenv("DXLLD_SIM", config.c_str(), 1);
  }
  // The environment belongs to the whole process, so a variable left set would reach the next
  // test.
  void TearDown() override {
    unsetenv("DXLLD_SIM");
    std::remove(m_logPath.c_str());
  }
  // A log that was never written reads as an empty string, which makes a search for a line fail
  // rather than the read.
  std::string Log() const {
    std::ifstream in(m_logPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool OpenUSB() {
    // The entries after the first are zero, and a zero entry ends the list.
    USBDeviceID table[kUSBIDTableEntries] = {{kDeviceVendorID, kDeviceProductID}};
    return m_find(0, table) && m_init() && m_initScanner();
  }
  // Sends parameters; the record is at the native base already, as the bridge sends it.
  bool Parameters(int res, int left, int top, int width, int length, int color, int from = 0) {
    // Fields not set below stay zero. The casts keep 16 bits, so callers must pass sizes and
    // positions from 0 to 65535.
    _ScanParameter p{};
    p.XResolution = p.YResolution = static_cast<std::uint16_t>(res);
    p.Left = static_cast<std::uint16_t>(left);
    p.Top = static_cast<std::uint16_t>(top);
    p.Width = static_cast<std::uint16_t>(width);
    p.Length = static_cast<std::uint16_t>(length);
    p.ColorCode = static_cast<std::uint8_t>(color);
    // Every colour code but RGB is sent with 8 bits, black and white included.
    p.BitsPerPixel = color == kScanColorRGB ? 24 : 8;
    p.ScanFrom = static_cast<std::uint8_t>(from);
    return m_set(&p);
  }
  std::uint8_t Status() {
    // A preset that shows up in the assertion if the call writes no code at all.
    std::uint8_t code = 0xEE;
    m_status(&code);
    return code;
  }

  // The process id keeps test programs running side by side from sharing one log.
  std::string m_logPath = "/tmp/dxlld-test-" + std::to_string(getpid()) + ".log";
  // Must stay ahead of the pointers below: members are initialised in declaration order, and each
  // of them is looked up through this handle.
  Driver m_lib;
  FindScannerExProc m_find = m_lib.Get<FindScannerExProc>("FindScannerEx");
  FindScannerEx_ScopeidProc m_findScoped = m_lib.Get<FindScannerEx_ScopeidProc>("FindScannerEx_Scopeid");
  FindScannerByLocationProc m_findLocation = m_lib.Get<FindScannerByLocationProc>("FindScannerByLocation");
  InitializeDriverProc m_init = m_lib.Get<InitializeDriverProc>("InitializeDriver");
  InitializeScannerProc m_initScanner = m_lib.Get<InitializeScannerProc>("InitializeScanner");
  TerminateDriverProc m_terminate = m_lib.Get<TerminateDriverProc>("TerminateDriver");
  GetADFModeProc m_adfMode = m_lib.Get<GetADFModeProc>("GetADFMode");
  SetScanParameterProc m_set = m_lib.Get<SetScanParameterProc>("SetScanParameter");
  GetScanParameterProc m_get = m_lib.Get<GetScanParameterProc>("GetScanParameter");
  StartScanProc m_start = m_lib.Get<StartScanProc>("StartScan");
  ReadScanProc m_read = m_lib.Get<ReadScanProc>("ReadScan");
  StopScanProc m_stop = m_lib.Get<StopScanProc>("StopScan");
  CancelScanProc m_cancel = m_lib.Get<CancelScanProc>("CancelScan");
  GetScannerStatusProc m_status = m_lib.Get<GetScannerStatusProc>("GetScannerStatus");
};

// Checks three builds of the library: one complete, one without the two optional find calls and
// one without ReadScan.
TEST(DriverVariants, ExportTheirEntryPoints) {
  const std::vector<std::string> all = {"FindScannerEx",
                                        "FindScannerEx_Scopeid",
                                        "InitializeDriver",
                                        "InitializeScanner",
                                        "TerminateDriver",
                                        "GetADFMode",
                                        "SetScanParameter",
                                        "GetScanParameter",
                                        "StartScan",
                                        "ReadScan",
                                        "StopScan",
                                        "CancelScan",
                                        "GetScannerStatus",
                                        "CheckScannerReady",
                                        "FindSnmpAgent",
                                        "FindSnmpAgentCOMM",
                                        "FindScannerByLocation"};
  struct Case {
    const char* library;
    std::vector<std::string> missing;
  } cases[] = {
      {"DXLLD", {}},
      {"DXLLD-nooptional", {"FindScannerEx_Scopeid", "FindScannerByLocation"}},
      {"DXLLD-noreadscan", {"ReadScan"}},
  };
  for (const Case& c : cases) {
    Driver lib(c.library);
    // Stops before any lookup, as dlsym needs a valid handle.
    ASSERT_NE(lib.handle, nullptr) << c.library << ": " << dlerror();
    for (const std::string& name : all) {
      // For DXLLD-noreadscan the name "ReadScan" is in missing, so expected is false and dlsym has
      // to return null; its other names must resolve.
      bool expected = std::find(c.missing.begin(), c.missing.end(), name) == c.missing.end();
      EXPECT_EQ(dlsym(lib.handle, name.c_str()) != nullptr, expected) << c.library << " " << name;
    }
    // Only the entry points are visible: the simulator's own symbols stay hidden.
    EXPECT_EQ(dlsym(lib.handle, "_ZN5dxlld10SimScanner7RefreshEv"), nullptr);
  }
}

TEST_F(DriverTest, FindsTheUSBDeviceOnlyWhenPresentAndListed) {
  struct Case {
    const char* config;
    std::vector<USBDeviceID> table;
    bool found;
  } cases[] = {
      {"usb=1", {{kDeviceVendorID, kDeviceProductID}}, true},
      {"usb=1", {{0x04B8, 0x0001}, {kDeviceVendorID, kDeviceProductID}}, true},
      {"usb=1", {{0x04B8, 0x0001}}, false},
      {"usb=1", {{0, 0}, {kDeviceVendorID, kDeviceProductID}}, false},  // the zero entry ends the list
      {"usb=0", {{kDeviceVendorID, kDeviceProductID}}, false},
  };
  for (const Case& c : cases) {
    Configure(c.config);
    // Zeroed for every case, so the entries behind the copied ones end the list and nothing stays
    // from the previous case.
    USBDeviceID table[kUSBIDTableEntries] = {};
    std::copy(c.table.begin(), c.table.end(), table);
    EXPECT_EQ(m_find(0, table) != 0, c.found) << c.config;
    if (!c.found) {
      EXPECT_EQ(Status(), SCAN_NOT_FOUND_MFP);
    }
    // InitializeDriver has to follow the result of the latest find, also when an earlier case had
    // found the device.
    EXPECT_EQ(m_init() != 0, c.found) << "InitializeDriver needs a found device";
    unsetenv("DXLLD_SIM");
  }
  // The line comes from the first case, so the log has to keep its content through the later
  // configuration changes.
  EXPECT_NE(Log().find("FindScannerEx usb table=0b7e:5a1c -> 1"), std::string::npos) << Log();
}

TEST_F(DriverTest, FindsConfiguredNetworkAddressesWithTheirScopes) {
  // fe80::21 is listed with and without its %en0 suffix because the plain find passes the
  // interface inside the text, while the scoped find passes it as a number.
  Configure("usb=0;net=192.168.1.20,fe80::21%en0,fe80::21,2001:db8::5;scope=4");
  char v4[] = "192.168.1.20", other[] = "192.168.1.21", suffixed[] = "fe80::21%en0";
  char linkLocal[] = "fe80::21", global[] = "2001:db8::5";
  EXPECT_TRUE(m_find(1, v4));
  EXPECT_FALSE(m_find(1, other));
  EXPECT_EQ(Status(), SCAN_NOT_FOUND_MFP);
  EXPECT_TRUE(m_find(1, suffixed));
  // The link-local address is accepted with the configured scope 4 and refused with 5.
  EXPECT_TRUE(m_findScoped(1, linkLocal, 4));
  EXPECT_FALSE(m_findScoped(1, linkLocal, 5));
  // A global address needs kGlobalScopeID; even the configured scope 4 is refused for it.
  EXPECT_TRUE(m_findScoped(1, global, kGlobalScopeID));
  EXPECT_FALSE(m_findScoped(1, global, 4));
  // The same IPv4 address fails when the network argument is 0 and passes with 1.
  EXPECT_FALSE(m_findScoped(0, v4, 0));
  EXPECT_TRUE(m_findScoped(1, v4, 0));
  EXPECT_NE(Log().find("FindScannerEx_Scopeid network=1 address=fe80::21 scope=4 -> 1"), std::string::npos);
}

TEST_F(DriverTest, FindsByLocationOnlyTheConfiguredOne) {
  Configure("location=0x14100000");
  EXPECT_TRUE(m_findLocation(0x14100000));
  EXPECT_FALSE(m_findLocation(0x14200000));
  // Zero is no wildcard, even while a device is present.
  EXPECT_FALSE(m_findLocation(0));
  // The location still matches, but usb=0 takes the device off the bus.
  Configure("location=0x14100000;usb=0");
  EXPECT_FALSE(m_findLocation(0x14100000));
}

// Limits are tried from both sides. At 300 dpi a width of 2553 from the left edge passes and 2554
// fails, yet 2551 starting at 1 fails too, so the extra width does not carry over to a shifted
// area. At 600 dpi the glass ends at 7020 lines, while a feeder page may have 8400.
TEST_F(DriverTest, AcceptsOnlyBaseResolutionsFormatsAndAreas) {
  struct Case {
    int res, left, top, width, length, color, from;
    bool accepted;
  } cases[] = {
      {300, 0, 0, 2551, 3300, kScanColorRGB, 0, true},  // the full width at 300 dpi plus its extra pixel
      {300, 0, 0, 2553, 100, kScanColorRGB, 0, true},   // a 75-dpi preview's width, cut to the glass
      {300, 0, 0, 2554, 100, kScanColorRGB, 0, false},
      {300, 1, 0, 2551, 100, kScanColorRGB, 0, false},
      {600, 0, 0, 5101, 7020, kScanColorGray, 0, true},
      {600, 0, 0, 5101, 7021, kScanColorGray, 0, false},  // longer than the glass
      {600, 0, 0, 5101, 8400, kScanColorGray, 1, true},   // but not than a feeder page
      {150, 0, 0, 100, 100, kScanColorRGB, 0, false},
      {1200, 0, 0, 100, 100, kScanColorRGB, 0, false},
      {300, 0, 0, 100, 100, kScanColorBW, 0, false},
      {300, 0, 0, 100, 100, 3, 0, false},
      {300, 0, 0, 100, 100, kScanColorGray, 2, false},
      {300, 0, 0, 0, 100, kScanColorGray, 0, false},
      {300, 0, 0, 100, 0, kScanColorGray, 0, false},
  };
  Configure("");
  // One session serves all the cases, so a refused call must leave the driver ready to accept the
  // next one.
  ASSERT_TRUE(OpenUSB());
  for (const Case& c : cases) {
    EXPECT_EQ(Parameters(c.res, c.left, c.top, c.width, c.length, c.color, c.from) != 0, c.accepted)
        << c.res << " dpi " << c.width << " x " << c.length << " colour " << c.color << " from " << c.from;
    if (!c.accepted) {
      EXPECT_EQ(Status(), SCAN_GENERAL_ERROR);
    }
  }
  // Built by hand because Parameters() always sends matching bits; here RGB comes with 8 instead
  // of 24.
  _ScanParameter bits{};
  bits.XResolution = bits.YResolution = 300;
  bits.Width = bits.Length = 10;
  bits.ColorCode = kScanColorRGB;
  bits.BitsPerPixel = 8;
  EXPECT_FALSE(m_set(&bits)) << "bits must match the colour code";
}

// refuse=2 counts SetScanParameter calls: the first passes, the second fails with the configured
// status 13, and the third passes again.
TEST_F(DriverTest, RefusesTheScriptedParameterCallWithTheScriptedStatus) {
  Configure("refuse=2;status=13");
  ASSERT_TRUE(OpenUSB());
  EXPECT_TRUE(Parameters(300, 0, 0, 100, 100, kScanColorGray));
  EXPECT_FALSE(Parameters(300, 0, 0, 100, 100, kScanColorGray));
  EXPECT_EQ(Status(), 13);
  EXPECT_TRUE(Parameters(300, 0, 0, 100, 100, kScanColorGray));
}

TEST_F(DriverTest, GetScanParameterGivesTheNativePixels) {
  Configure("");
  ASSERT_TRUE(OpenUSB());
  _ScanParameter p{};
  EXPECT_FALSE(m_get(&p)) << "no parameters yet";
  ASSERT_TRUE(Parameters(300, 0, 20, 2551, 3300, kScanColorRGB));
  ASSERT_TRUE(m_get(&p));
  EXPECT_EQ(p.PixelNum, 2551);
  EXPECT_EQ(p.LineNum, 3300);
  // The preview's 877 rows at 75 dpi become 877 * 4 = 3508 lines at 300 dpi.
  ASSERT_TRUE(Parameters(300, 0, 0, 2553, 877 * 4, kScanColorRGB));
  ASSERT_TRUE(m_get(&p));
  EXPECT_EQ(p.PixelNum, 2551) << "the preview's width cut to the glass";
}

// The chart at native coordinates on page p, as the library documents it.
std::vector<std::uint8_t> ChartLine(bool colour, int left, int y, int pixels, int page) {
  // Red and green hold the low bytes of x and y, and blue their higher parts plus the page. On
  // page 0 at x 250, y 510 the colour is 250, 254, 1; at x 256 it is 0, 254, 17. Gray at the first
  // point is (250 + 1020) % 256 = 246. The page term repeats after four pages.
  std::vector<std::uint8_t> line;
  for (int x = left; x < left + pixels; ++x) {
    if (colour) {
      line.push_back(static_cast<std::uint8_t>(x % 256));
      line.push_back(static_cast<std::uint8_t>(y % 256));
      line.push_back(static_cast<std::uint8_t>((16 * (x / 256) + y / 256 + 64 * page) % 256));
    } else {
      line.push_back(static_cast<std::uint8_t>((x + 2 * y + 64 * page) % 256));
    }
  }
  return line;
}

TEST_F(DriverTest, ReadsTheChartOneWholeLineAtATime) {
  for (int color : {kScanColorRGB, kScanColorGray}) {
    Configure("usb=1");
    ASSERT_TRUE(OpenUSB());
    // The area crosses a multiple of 256 both ways, at x 256 and y 512, so wrapped low bytes and
    // the change in blue are both covered.
    const int left = 250, top = 510, pixels = 20, lines = 5;
    ASSERT_TRUE(Parameters(300, left, top, pixels, lines, color));
    ASSERT_TRUE(m_start());
    const std::uint32_t lineBytes = color == kScanColorRGB ? 3 * pixels : pixels;
    // Eight spare bytes of 0xAA show whether a read writes past its line.
    std::vector<std::uint8_t> buffer(lineBytes + 8, 0xAA);
    // A nonzero start proves that the refused read below sets the count to zero itself.
    std::uint32_t got = 99;
    std::uint8_t flag = 0;
    // The refusal must not use up a line: the loop after it still expects the chart from top
    // onwards.
    EXPECT_FALSE(m_read(&flag, buffer.data(), lineBytes - 1, &got)) << "a buffer short of one line";
    EXPECT_EQ(got, 0u);
    for (int j = 0; j < lines; ++j) {
      // The buffer has room for more than the line, but a read still has to return exactly one: 60
      // bytes in colour, 20 in gray.
      ASSERT_TRUE(m_read(&flag, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &got)) << j;
      ASSERT_EQ(got, lineBytes);
      EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + lineBytes),
                ChartLine(color == kScanColorRGB, left, top + j, pixels, 0))
          << "line " << j;
      EXPECT_EQ(buffer[lineBytes], 0xAA) << "nothing written past the line";
    }
    EXPECT_EQ(flag, 1) << "the last line is flagged";
    EXPECT_FALSE(m_read(&flag, buffer.data(), lineBytes, &got)) << "no line past the length";
    EXPECT_TRUE(m_stop());
    EXPECT_FALSE(m_stop()) << "no page running";
    EXPECT_TRUE(m_terminate());
    unsetenv("DXLLD_SIM");
  }
  // Only delivered lines are counted; the short read and the one past the end are not among the
  // five.
  EXPECT_NE(Log().find("StopScan lines=5 -> 1"), std::string::npos) << Log();
}

TEST_F(DriverTest, CheckerChartHasSquaresOfEight) {
  Configure("chart=checker");
  ASSERT_TRUE(OpenUSB());
  ASSERT_TRUE(Parameters(300, 4, 0, 16, 9, kScanColorGray));
  ASSERT_TRUE(m_start());
  std::vector<std::uint8_t> line(16);
  std::uint32_t got = 0;
  for (int y = 0; y < 9; ++y) {
    ASSERT_TRUE(m_read(nullptr, line.data(), 16, &got));
    for (int i = 0; i < 16; ++i)
      EXPECT_EQ(line[i], (((4 + i) / 8 + y / 8) & 1) ? 0xFF : 0x00) << "x " << 4 + i << " y " << y;
  }
}

TEST_F(DriverTest, FeederGivesItsPagesThenRunsEmpty) {
  Configure("pages=3");
  ASSERT_TRUE(OpenUSB());
  // Sent once for all three pages, so parameters have to survive StopScan.
  ASSERT_TRUE(Parameters(300, 0, 0, 4, 2, kScanColorRGB, 1));
  for (int page = 0; page < 3; ++page) {
    ADFParam adf{};
    ASSERT_TRUE(m_adfMode(&adf));
    EXPECT_EQ(adf.Connect, 1);
    EXPECT_NE(adf.Status, kADFNoPaper);
    EXPECT_NE(adf.Status, kADFPaperJam);
    ASSERT_TRUE(m_start()) << page;
    // Four pixels of three bytes make one line.
    std::uint8_t line[12];
    std::uint32_t got = 0;
    ASSERT_TRUE(m_read(nullptr, line, sizeof line, &got));
    // At x 0, y 0 blue is the page term alone: 0, 64, then 128.
    EXPECT_EQ(line[2], (64 * page) % 256) << "blue carries the page number";
    // Stopping after one of the two lines still uses up the sheet.
    ASSERT_TRUE(m_stop());
  }
  ADFParam adf{};
  ASSERT_TRUE(m_adfMode(&adf));
  EXPECT_EQ(adf.Status, kADFNoPaper);
  // The fourth start finds no sheet left and must say paper empty, not a general error.
  EXPECT_FALSE(m_start());
  EXPECT_EQ(Status(), SCAN_PAPER_EMPTY);
}

// With jam=2 the first page runs normally; the jam then shows in the feeder status before the
// second start is tried, and that start fails with the same cause.
TEST_F(DriverTest, FeederStatesJamAndAbsence) {
  Configure("pages=3;jam=2");
  ASSERT_TRUE(OpenUSB());
  ASSERT_TRUE(Parameters(300, 0, 0, 4, 2, kScanColorGray, 1));
  ASSERT_TRUE(m_start());
  ASSERT_TRUE(m_stop());
  ADFParam adf{};
  ASSERT_TRUE(m_adfMode(&adf));
  EXPECT_EQ(adf.Status, kADFPaperJam);
  EXPECT_FALSE(m_start());
  EXPECT_EQ(Status(), SCAN_PAPER_JAM);

  // The changed text begins a fresh simulation, so the device has to be found and initialised
  // again. Without a feeder, pages=3 has no effect and the status is no paper.
  Configure("adf=0;pages=3");
  ASSERT_TRUE(OpenUSB());
  ASSERT_TRUE(m_adfMode(&adf));
  EXPECT_EQ(adf.Connect, 0);
  EXPECT_EQ(adf.Status, kADFNoPaper);
}

TEST_F(DriverTest, ScriptedLineFailureReportsTheLinkInterruption) {
  struct Case {
    const char* config;
    bool network;
    std::uint8_t code;
  } cases[] = {{"failline=3", false, SCAN_USB_INTRP}, {"failline=3;net=10.0.0.7", true, SCAN_NET_INTRP}};
  for (const Case& c : cases) {
    Configure(c.config);
    char address[] = "10.0.0.7";
    USBDeviceID table[kUSBIDTableEntries] = {{kDeviceVendorID, kDeviceProductID}};
    ASSERT_TRUE(c.network ? m_find(1, address) : m_find(0, table));
    ASSERT_TRUE(m_init() && m_initScanner());
    ASSERT_TRUE(Parameters(300, 0, 0, 8, 10, kScanColorGray));
    ASSERT_TRUE(m_start());
    std::uint8_t line[8];
    std::uint32_t got = 0;
    for (int j = 0; j < 3; ++j) ASSERT_TRUE(m_read(nullptr, line, 8, &got));
    EXPECT_FALSE(m_read(nullptr, line, 8, &got));
    EXPECT_EQ(Status(), c.code) << c.config;
    // Cancelling still succeeds after the failed read, so a host can end the page in the usual
    // way.
    EXPECT_TRUE(m_cancel());
    unsetenv("DXLLD_SIM");
  }
}

// Covers two different faults: throw= lets a C++ exception leave the export, while fail= makes the
// call return false. Both have to appear in the log.
TEST_F(DriverTest, ScriptedThrowsAndFailures) {
  Configure("throw=ReadScan;fail=TerminateDriver");
  ASSERT_TRUE(OpenUSB());
  ASSERT_TRUE(Parameters(300, 0, 0, 8, 10, kScanColorGray));
  ASSERT_TRUE(m_start());
  std::uint8_t line[8];
  std::uint32_t got = 0;
  EXPECT_THROW(m_read(nullptr, line, 8, &got), std::exception);
  EXPECT_FALSE(m_terminate());
  EXPECT_NE(Log().find("ReadScan throws"), std::string::npos);
  EXPECT_NE(Log().find("TerminateDriver fails"), std::string::npos);
}

TEST_F(DriverTest, NeverCalledExportsSayNo) {
  Configure("");
  // No find or initialisation comes first: these exports must exist and return 0 in any case,
  // called here without arguments.
  for (const char* name : {"CheckScannerReady", "FindSnmpAgent", "FindSnmpAgentCOMM"}) {
    auto proc = m_lib.Get<CheckScannerReadyProc>(name);
    ASSERT_NE(proc, nullptr) << name;
    EXPECT_EQ(proc(), 0) << name;
  }
}

}  // namespace
