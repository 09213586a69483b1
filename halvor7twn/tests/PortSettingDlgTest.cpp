// The device connection dialog: opening over the stored setting, the devices a search lists, OK's
// checks against the settings file, the community's keys, and a real search of snmpd in a namespace.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TwainTestSupport.h"
#include "carbon/Carbon.h"
#include "carbon/CarbonInternal.h"
#include "carbon/CarbonLayer.h"
#include "core/date.h"
#include "core/runloop.h"
#include "halvor7twn/MainScanSettingDlg.h"
#include "halvor7twn/PortSettingDlg.h"
#include "netclient/PrinterName.h"
#include "scanner/NetworkDiscovery.h"
#include "smbutil/SmbStatus.h"
#include "testsupport/AgentNetwork.h"
#include "testsupport/NetbiosResponder.h"
#include "ui/Engine.h"
#include "ui/Robot.h"

using namespace twaintest;

namespace {

namespace fs = std::filesystem;

const std::string kResources = std::string(SUITE_SOURCE_DIR_FOR_TESTS) + "/resources/halvor7twn/Resources";

// What the fake search reports, and the communities it was asked with.
std::vector<std::string> g_agents;
std::vector<std::string> g_searches;

// Stands in for the network search through g_pfnPortNetworkSearch. It reports every address before
// it returns, and each is a copy because the callback takes a writable char pointer. The
// callback's bool result is ignored, so addresses keep arriving after the dialog has had enough
// and the dialog itself must enforce its limit.
void FakeSearch(const char* community, bool (*found)(char*, char*, void*), void* user) {
  g_searches.emplace_back(community);
  for (std::string address : g_agents) found(address.data(), nullptr, user);
}

// Fixture that starts each test with the scan-settings window open, virtual time running and
// FakeSearch installed. Tests write the shared settings through Port(), open the dialog with
// Open(), and then compare controls, memory and the settings file.
class PortDialogTest : public ScanningTest {
 protected:
  // The hooks and the bundle must be in place before Enable, because enabling the source creates
  // the window through g_pfnCreateMainScanSettingDlg. The vectors are globals and would otherwise
  // carry devices and searches over from the previous test.
  void SetUp() override {
    core::Clock::useVirtualTime(core::Date());
    ui::engine().reset();
    carbon::ResetRecordedState();
    ScanningTest::SetUp();
    g_bundle = core::Bundle::open(kResources);
    // The lambda captures nothing and reaches the bundle through the static g_bundle, which is why
    // the bundle is not an ordinary member.
    g_pfnCreateMainScanSettingDlg = [] {
      return static_cast<MainScanSettingCore*>(new MainScanSettingDlg(g_bundle));
    };
    g_pfnProgressPause = [](unsigned) {};
    g_agents.clear();
    g_searches.clear();
    g_pfnPortNetworkSearch = FakeSearch;
    Reach(400);
    ASSERT_EQ(src.Enable(true), TWRC_SUCCESS);
    Ticks(1);  // the window's first tick checks the connection
  }
  // The search pointer is global, so the real one goes back for whatever runs next. The base
  // tear-down runs while the bundle is still held, and real time returns last.
  void TearDown() override {
    g_pfnPortNetworkSearch = g_realSearch;
    ScanningTest::TearDown();
    g_bundle.reset();
    core::Clock::useRealTime();
  }
  // One tick is 1/32 of a time unit, so Ticks(1) advances the loop by 0.03125. Nothing here waits
  // on the wall clock.
  void Ticks(int n) { core::RunLoop::main().advanceTime(n / 32.0); }
  // Valid only while the settings window exists: the result of the cast is dereferenced without a
  // check.
  MainScanSettingDlg& Window() { return *dynamic_cast<MainScanSettingDlg*>(g_pMainScanSettingDlg); }
  // A reference into the static settings record, so what a test writes here is what the dialog
  // opens over, and what OK stores can be read back here.
  scanner::_PortSetting& Port() { return MainScanSettingCore::m_MainSettings.basicScanning.portSetting; }
  // Opens the dialog as a user would, by the button in the main window. Callers keep the reference
  // after the dialog closes to ask IsOpen(), so closing must leave the object alive until the
  // window goes.
  CPortSettingDlg& Open() {
    robot.click("MAIN:3").drain();
    EXPECT_NE(Window().PortDlg(), nullptr);
    EXPECT_TRUE(Window().PortDlg()->IsOpen());
    return *Window().PortDlg();
  }
  // Reads a control by its id in the dialog. A missing control fails the test with its id, but a
  // default state is still returned and the test goes on.
  carbon::ControlState State(SInt32 id) {
    carbon::ControlState s;
    EXPECT_TRUE(carbon::ReadControlState(Window().PortDlg()->GetWindowRef(), {FOUR("PORT"), id}, &s)) << id;
    return s;
  }
  // Unlike State(), a failed lookup is not reported here: the null reference is handed to the
  // caller.
  ControlRef Control(SInt32 id) {
    ControlID cid{FOUR("PORT"), id};
    ControlRef c = nullptr;
    GetControlByID(Window().PortDlg()->GetWindowRef(), &cid, &c);
    return c;
  }
  // Puts text in the combo box without key events, replacing what was there. The size passed is
  // that of the string object, not of its characters, since the tag's data is the string itself.
  void SetComboText(const std::string& text) {
    std::string t = text;
    SetControlData(Control(4), 0, kControlEditTextCFStringTag, sizeof t, &t);
  }
  // The settings file as python's struct reads it: "mode|device mode|broadcast|location|machine|community".
  std::string SettingsFile() {
    // The file is read by a separate program with its own idea of the layout, so a change in the
    // C++ record cannot move writer and reader together unnoticed.
    std::string file = (prefs.preferences() / scanner::kMainSettingFileName).string();
    std::optional<std::string> out = lldtest::RunProgram(
        {"python3", std::string(SUITE_SOURCE_DIR_FOR_TESTS) + "/halvor7twn/tests/read_port_setting.py",
         file});
    if (!out) return "(the reader failed)";
    // Keeps the first line; output without a newline is kept whole, since find then gives npos.
    return out->substr(0, out->find('\n'));
  }
  static std::shared_ptr<core::Bundle> g_bundle;
  static PortNetworkSearch g_realSearch;
  ui::Robot robot;
  // Only 192.168.1.20 answers the name question; the others are asked without waits between tries.
  smbutil::ScopedStatusRunner names{[](const std::string& host) {
    return std::optional<std::string>(host == "192.168.1.20" ? "Server: SCANNER1\n" : "");
  }};
  netclient::ScopedNameQueryWait noWait{[](std::chrono::milliseconds) {}};
};
std::shared_ptr<core::Bundle> PortDialogTest::g_bundle;
// Taken during static initialization, before any SetUp puts FakeSearch in the pointer.
PortNetworkSearch PortDialogTest::g_realSearch = g_pfnPortNetworkSearch;

TEST_F(PortDialogTest, OpensOverTheStoredSettingWithoutSearching) {
  struct Case {
    std::uint8_t mode;
    const char* address;
    // The control id of the radio expected to be on: 1 for device mode 0, 2 for modes 1 and 2.
    SInt32 checked;
    const char* shown;
  } cases[] = {{0, "10.0.0.5", 1, "10.0.0.5"},
               {1, "10.0.0.5", 2, "10.0.0.5"},
               {2, "scanner1", 2, "scanner1"},
               {2, "caf\xc3\xa9", 2, ""}};  // not ASCII: shown empty rather than cut
  for (const Case& c : cases) {
    Port().nDeviceMode = c.mode;
    std::snprintf(Port().szBroadcastIp, sizeof Port().szBroadcastIp, "%s", c.address);
    CPortSettingDlg& dialog = Open();
    EXPECT_TRUE(Window().SubDialogOpen());
    EXPECT_EQ(carbon::WindowOf(dialog.GetWindowRef())->title(), "Device Connection");
    EXPECT_EQ(State(c.checked).value, 1) << int(c.mode);
    EXPECT_EQ(State(c.checked == 1 ? 2 : 1).value, 0) << int(c.mode);
    // CheckedRadio counts from 0 and the control ids from 1, so modes 1 and 2 give id 2 and index
    // 1.
    EXPECT_EQ(dialog.CheckedRadio(), c.checked - 1);
    EXPECT_EQ(State(4).text, c.shown) << int(c.mode);
    EXPECT_EQ(State(10).text, "public");
    EXPECT_EQ(State(102).text, "Community:");
    EXPECT_TRUE(g_searches.empty()) << "no search when the dialog opens";
    // Escape closes it, handled, and stores nothing.
    robot.press(ui::Key::Escape).drain();
    EXPECT_FALSE(dialog.IsOpen());
    EXPECT_FALSE(Window().SubDialogOpen());
    // Both copies are checked: the record in memory keeps its mode, and the file has not been
    // created by this case or an earlier one.
    EXPECT_EQ(Port().nDeviceMode, c.mode);
    EXPECT_EQ(SettingsFile(), "absent");
  }
}

TEST_F(PortDialogTest, RefreshListsEachDeviceOnceWithItsName) {
  g_agents = {"192.168.1.20", "0.0.0.0", "fe80::1%eth0", "192.168.1.20"};
  for (int i = 0; i < 300; ++i)
    g_agents.push_back("10.1." + std::to_string(i / 200) + "." + std::to_string(i % 200));
  CPortSettingDlg& dialog = Open();
  // Selects the local radio first, so that the network radio found on afterwards must be the work
  // of Refresh.
  robot.click("PORT:1").drain();
  robot.click("PORT:6").drain();
  ASSERT_EQ(g_searches, std::vector<std::string>{"public"});
  ASSERT_EQ(dialog.Devices().size(), CPortSettingDlg::kMaxDevices);
  EXPECT_EQ(dialog.Devices()[0], "192.168.1.20(SCANNER1)");
  EXPECT_EQ(dialog.Devices()[1], "fe80::1%eth0");
  EXPECT_EQ(dialog.Devices()[2], "10.1.0.0") << "no name came back: the address alone";
  EXPECT_EQ(State(4).items, dialog.Devices());
  EXPECT_EQ(State(4).text, "192.168.1.20(SCANNER1)") << "the first entry when none equals the text";
  EXPECT_EQ(State(2).value, 1) << "Refresh selects the network radio";
  EXPECT_EQ(State(1).value, 0);

  // A text equal to an entry but for case keeps that entry; a search finding nothing empties the text.
  SetComboText("FE80::1%ETH0");
  robot.click("PORT:6").drain();
  EXPECT_EQ(State(4).text, "fe80::1%eth0");
  // With no agents left, the next Refresh must replace the old list rather than add to it.
  g_agents.clear();
  robot.click("PORT:6").drain();
  EXPECT_TRUE(dialog.Devices().empty());
  EXPECT_EQ(State(4).text, "");
  EXPECT_TRUE(State(4).items.empty());
}

TEST_F(PortDialogTest, OkStoresTheConnectionOrKeepsTheDialogOpen) {
  struct Case {
    const char* what;
    bool refresh;
    int choose;  // combo item to choose, or -1
    const char* typed;
    bool local;
    const char* file;  // what the reader prints after OK, or "absent" with the dialog still open
    bool alert;
  } cases[] = {
      {"chosen entry", true, 0, nullptr, false,
       "600|2|192.168.1.20(SCANNER1)|192.168.1.20|192.168.1.20|public", false},
      {"typed name after a refresh", true, -1, "scanner1", false,
       "600|2|scanner1|192.168.1.20|192.168.1.20|public", false},
      {"typed address part", true, -1, "192.168.1.20", false,
       "600|2|192.168.1.20|192.168.1.20|192.168.1.20|public", false},
      {"name without a refresh", false, -1, "scanner1", false, "600|2|scanner1|scanner1|scanner1|public",
       false},
      {"entry text without a refresh", false, -1, "10.9.9.9(OTHER)", false,
       "600|2|10.9.9.9(OTHER)|10.9.9.9|10.9.9.9|public", false},
      {"blank", false, -1, "   ", false, "absent", false},
      {"not ASCII", false, -1, "scann\xc3\xa9r", false, "absent", true},
      {"local device", false, -1, nullptr, true, "600|0|kept|kept-location|kept-machine|public", false},
  };
  g_agents = {"192.168.1.20", "10.0.0.7"};
  // Cases without a refresh follow refreshed ones, so they pass only if a reopened dialog does not
  // match against the earlier list.
  for (const Case& c : cases) {
    std::error_code ec;
    // Without this, "absent" could not be told from a file left by the case before. The error_code
    // form does not throw when there is nothing to remove.
    fs::remove(prefs.preferences() / scanner::kMainSettingFileName, ec);
    alerts.m_shown.clear();
    Port().nDeviceMode = 2;
    // Three different texts show which fields OK wrote. For the local device all three must
    // survive and just the mode changes to 0.
    std::snprintf(Port().szBroadcastIp, 256, "kept");
    std::snprintf(Port().szLocationIp, 256, "kept-location");
    std::snprintf(Port().szMachineIP, 256, "kept-machine");
    CPortSettingDlg& dialog = Open();
    if (c.refresh) {
      robot.click("PORT:6").drain();
    }
    if (c.choose >= 0) {
      ASSERT_EQ(carbon::ChooseComboItem(Control(4), c.choose), noErr);
    }
    // Typing comes after Refresh and the choice, because both of those set the combo text
    // themselves.
    if (c.typed) SetComboText(c.typed);
    if (c.local) {
      robot.click("PORT:1").drain();
    }
    robot.click("PORT:7").drain();
    EXPECT_EQ(SettingsFile(), c.file) << c.what;
    // The expected file text also decides whether the dialog should have closed, so a case needs
    // no separate column for it.
    const bool stored = std::string(c.file) != "absent";
    EXPECT_EQ(dialog.IsOpen(), !stored) << c.what;
    EXPECT_EQ(alerts.m_shown.size(), c.alert ? 1u : 0u) << c.what;
    // The count above is an EXPECT, which lets the test go on, so the list is checked again before
    // its first entry is read.
    if (c.alert && !alerts.m_shown.empty()) {
      EXPECT_EQ(alerts.m_shown[0].message, "POWER_OFF") << "message 19";
    }
    if (!stored) {
      EXPECT_TRUE(State(4).focused) << c.what << ": the combo box takes the focus";
      EXPECT_EQ(std::string(Port().szBroadcastIp), "kept") << c.what << ": nothing stored";
      // Closes the refused dialog by its own button, so that the next case can open it again.
      robot.click("PORT:8").drain();
      EXPECT_FALSE(dialog.IsOpen());
    } else if (!c.local) {
      EXPECT_EQ(carbon::WindowOf(Window().GetWindowRef())->title(),
                "Zenta Kestrelbox 4410 TWAIN Driver (" + std::string(Port().szBroadcastIp) + ")")
          << c.what;
    }
  }
}

TEST_F(PortDialogTest, CommunityTakesUpTo32NameCharacters) {
  Open();
  auto text = [&] { return State(10).text; };
  // The end lies far beyond any text the field holds, so this selects everything and the next keys
  // or paste replace it.
  ControlEditTextSelectionRec all{0, 0x7FFF};
  robot.click("PORT:10").drain();
  SetControlData(Control(10), 0, kControlEditTextSelectionTag, sizeof all, &all);
  robot.type("PORT:10", "ab c").drain();
  EXPECT_EQ(text(), "abc") << "the space is swallowed";
  // Read after the space was typed, so the difference below counts the beep for "!" alone.
  int beeps = carbon::BeepCount();
  robot.type("PORT:10", "!").drain();
  EXPECT_EQ(text(), "abc");
  EXPECT_EQ(carbon::BeepCount(), beeps + 1) << "the filter beeps at a refused key";
  // "abc" and 29 more make exactly 32, the longest text allowed; one key more is refused.
  robot.type("PORT:10", std::string(29, 'x')).drain();
  ASSERT_EQ(text().size(), 32u);
  beeps = carbon::BeepCount();
  robot.type("PORT:10", "y").drain();
  EXPECT_EQ(text().size(), 32u);
  EXPECT_EQ(carbon::BeepCount(), beeps + 1) << "the 33rd byte beeps";
  EXPECT_EQ(Window().PortDlg()->RememberedCommunity(), "abc" + std::string(29, 'x'));

  // Pasted texts skip the keys: the next tick cuts a long one, and puts back one with a space.
  SetControlData(Control(10), 0, kControlEditTextSelectionTag, sizeof all, &all);
  ASSERT_EQ(carbon::PasteText(Control(10), std::string(40, 'p')), noErr);
  Ticks(1);
  EXPECT_EQ(text(), std::string(32, 'p'));
  SetControlData(Control(10), 0, kControlEditTextSelectionTag, sizeof all, &all);
  // "pub lic" is short enough but holds a space, so it is not trimmed: the tick restores the last
  // accepted text, the 32 p's.
  ASSERT_EQ(carbon::PasteText(Control(10), "pub lic"), noErr);
  Ticks(1);
  EXPECT_EQ(text(), std::string(32, 'p'));

  robot.click("PORT:7").drain();
  // Local mode with three empty address fields; the community is stored at its full 32 bytes.
  EXPECT_EQ(SettingsFile(), "600|0||||" + std::string(32, 'p'));
}

// The real search: snmpd of the device's model behind a bridge, its host answering NetBIOS as SCANNER1.
TEST_F(PortDialogTest, SnmpdInANamespaceIsListedByNameAndScannedInModeTwo) {
  if (!peers::privateNetwork()) GTEST_SKIP() << "no private network namespace (unshare -rn) here";
  // SetUp installed FakeSearch; this test needs the search saved before that.
  g_pfnPortNetworkSearch = g_realSearch;
  ::setenv("SUITE_SNMP_CONFIG", "/nonexistent/snmp.conf", 1);
  ASSERT_TRUE(peers::makeBridge("br0", "10.77.0"));
  peers::AgentConfig config;
  config.sysObjectId = std::string(".") + scanner::oidSNMP;
  config.engineId = "0x800003310000000002";
  // The agent gets the scanner's own default user and passphrases, so the search can authenticate
  // without extra settings.
  const netclient::UsmSettings usm = scanner::ScannerUsmDefaults();
  config.user = usm.user;
  config.authPassphrase = usm.authPassphrase;
  config.privPassphrase = usm.privPassphrase;
  peers::AgentHost host(2, config, "br0", "10.77.0");
  ASSERT_TRUE(host.ok);
  peers::NetbiosResponder responder("SCANNER1", "0.0.0.0", host.holder);
  ASSERT_TRUE(responder.ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the bridge port forwarding
  // Takes the place of the fixture's canned name answers until the end of this test, so the name
  // really comes from the responder.
  smbutil::ScopedStatusRunner real{[](const std::string& h) { return smbutil::nmblookupStatus(h); }};

  CPortSettingDlg& dialog = Open();
  robot.click("PORT:6").drain();
  const std::vector<std::string>& devices = dialog.Devices();
  // Looks for the entry instead of counting on a position, since the search may list others too.
  // It must succeed before the same lookup is turned into a combo index below.
  ASSERT_NE(std::find(devices.begin(), devices.end(), "10.77.0.2(SCANNER1)"), devices.end())
      << testing::PrintToString(devices);
  ASSERT_EQ(carbon::ChooseComboItem(Control(4), static_cast<CFIndex>(std::find(devices.begin(), devices.end(),
                                                                               "10.77.0.2(SCANNER1)") -
                                                                     devices.begin())),
            noErr);
  robot.click("PORT:7").drain();
  ASSERT_EQ(SettingsFile(), "600|2|10.77.0.2(SCANNER1)|10.77.0.2|10.77.0.2|public");

  // A Scan in mode 2 opens the device at the address the dialog stored.
  fs::path log = prefs.root() / "dxlld.log";
  // Set before the scan is started: the simulated device is reachable over the network at this
  // address and not over USB, and it logs its calls to the file read below.
  lldtest::ScopedEnv sim("DXLLD_SIM", "usb=0;net=10.77.0.2;log=" + log.string());
  // Cleared so that the last request seen below belongs to this scan.
  SentRequests().clear();
  robot.click("MAIN:5").drain();
  ASSERT_FALSE(SentRequests().empty());
  EXPECT_EQ(SentRequests().back().msg, MSG_XFERREADY);
  std::ifstream in(log);
  std::string calls((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(calls.find("address=10.77.0.2"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("FindScannerEx usb"), std::string::npos) << calls;
}

}  // namespace
