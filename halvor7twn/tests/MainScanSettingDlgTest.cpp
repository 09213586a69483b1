// The scan-settings window: building from the interface file, its variants and failures, title, commands.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TwainTestSupport.h"
#include "carbon/Carbon.h"
#include "carbon/CarbonInternal.h"
#include "carbon/CarbonLayer.h"
#include "carbon/CarbonSystem.h"
#include "core/date.h"
#include "core/plist.h"
#include "core/runloop.h"
#include "halvor7twn/AboutDlg.h"
#include "halvor7twn/FavoriteDlg.h"
#include "halvor7twn/MainScanSettingDlg.h"
#include "halvor7twn/ProgressDlg.h"
#include "halvor7twn/ScanSize.h"
#include "halvor7twn/TwainTransfer.h"
#include "scanner/AccessTocken.h"
#include "scanner/ScanGlobals.h"
#include "ui/Engine.h"
#include "ui/Input.h"
#include "ui/Robot.h"

using namespace twaintest;

namespace {

namespace fs = std::filesystem;

// A four-character code from a text of four characters.
OSType Code(const std::string& s) {
  // The first character lands in the top byte, so "MAIN" becomes 0x4D41494E. The casts through
  // unsigned char keep a character above 0x7F from sign-extending over the other three bytes. The
  // text must hold at least four characters; further ones are ignored.
  return static_cast<OSType>(static_cast<unsigned char>(s[0])) << 24 |
         static_cast<OSType>(static_cast<unsigned char>(s[1])) << 16 |
         static_cast<OSType>(static_cast<unsigned char>(s[2])) << 8 | static_cast<unsigned char>(s[3]);
}

const std::string kResources = std::string(SUITE_SOURCE_DIR_FOR_TESTS) + "/resources/halvor7twn/Resources";

// A copy of the bundle's Resources folder that a test may change: its interface file and string table.
class BundleCopy {
 public:
  BundleCopy() {
    // mkdtemp writes the generated name over the six X's, so it needs a writable buffer that the
    // string owns, not a literal.
    std::string tmpl = (fs::temp_directory_path() / "bundle.XXXXXX").string();
    m_root = ::mkdtemp(tmpl.data());
    // The target folder exists already, so the recursive copy puts the contents of Resources
    // straight into it, and main.ui ends up directly under m_root.
    fs::copy(kResources, m_root, fs::copy_options::recursive);
  }
  ~BundleCopy() {
    // The overload with an error code reports a failed removal instead of throwing; an exception
    // leaving a destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }
  // The object owns its folder on disk. A copied object would delete the same folder a second
  // time, possibly while the other one still uses it.
  BundleCopy(const BundleCopy&) = delete;
  BundleCopy& operator=(const BundleCopy&) = delete;
  // The fixture opens its copy in SetUp, before a test has edited anything. A test that edits the
  // copy afterwards therefore calls this again and assigns the result to g_bundle before it
  // enables the source.
  std::shared_ptr<core::Bundle> Open() const { return core::Bundle::open(m_root.string()); }
  // Removes every view of the main window variants with the control ID ("BASI:4").
  void DropControl(const std::string& id) {
    // A failed ASSERT in this helper returns from the helper alone; the calling test carries on
    // with the failure recorded.
    std::optional<core::Value> file = core::readPropertyList((m_root / "main.ui").string());
    ASSERT_TRUE(file);
    // The lambda is held in a std::function so that it can call itself for nested "Views". It
    // captures itself by reference, which is fine because it never outlives this call.
    std::function<void(core::Value&)> drop = [&](core::Value& views) {
      if (!views.array()) return;
      auto& list = *views.array();
      for (auto it = list.begin(); it != list.end();) {
        const core::Value* cid = it->dict() ? it->dict()->find("ControlID") : nullptr;
        if (cid && cid->stringValue() == id) {
          // erase returns the element after the removed one, so the loop must not advance again or
          // it would skip a neighbour. A removed view takes its nested views with it, so there is
          // nothing to descend into.
          it = list.erase(it);
          continue;
        }
        if (it->dict())
          if (core::Value* sub = it->dict()->find("Views")) drop(*sub);
        ++it;
      }
    };
    // The control is dropped from all windows in the file, so the result does not depend on which
    // localized variant the dialog picks.
    for (core::Value& w : *file->dict()->find("Windows")->array())
      if (core::Value* views = w.dict()->find("Views")) drop(*views);
    ASSERT_TRUE(core::writePropertyList((m_root / "main.ui").string(), *file));
  }
  void RemoveInterfaceFile() { fs::remove(m_root / "main.ui"); }
  // The string table's lines without the key, then the key with the value (none: left out).
  void SetTableEntry(const std::string& key, const std::optional<std::string>& value) {
    // The table is read completely into memory before the same path is opened for writing. The
    // comparison includes both quotes around the key, so a longer key that merely starts with the
    // same letters is kept. The value is written as it is, without escaping, so it must not
    // contain a quote or a backslash.
    fs::path table = m_root / "English.lproj" / "Lanik_Zenta_StringTable.strings";
    std::ifstream in(table);
    std::string kept, line;
    while (std::getline(in, line))
      if (line.rfind("\"" + key + "\"", 0) != 0) kept += line + "\n";
    if (value) kept += "\"" + key + "\" = \"" + *value + "\";\n";
    std::ofstream(table, std::ios::trunc) << kept;
  }
  void SetHelpFileName(const std::string& value) { SetTableEntry("HelpFileName", value); }
  fs::path Root() const { return m_root; }

 private:
  fs::path m_root;
};

// Controls the window binds; without any one of them it cannot be built.
const char* const kBound[] = {"MAIN:7", "MAIN:8",  "MAIN:9",   "MAIN:10",  "MAIN:4",   "BASI:1",   "BASI:2",
                              "BASI:4", "BASI:3",  "QUAL:200", "QUAL:201", "QUAL:202", "QUAL:203", "QUAL:204",
                              "QUAL:1", "QUAL:3",  "OPTI:3",   "OPTI:5",   "OPTI:7",   "OPTI:4",   "OPTI:6",
                              "OPTI:8", "OPTI:14", "OPTI:1",   "OPTI:2"};

// Fixture for the settings window inside a source that the tests drive through TWAIN calls. The
// window itself is created by the factory set in SetUp, from whatever bundle g_bundle holds at
// that moment.
class MainWindowTest : public TwainTest {
 protected:
  void SetUp() override {
    // Engine and recorded Carbon state are reset before the base fixture starts, so windows and
    // counts from an earlier test do not leak into this one.
    ui::engine().reset();
    carbon::ResetRecordedState();
    TwainTest::SetUp();
    g_bundle = bundle.Open();
    // The lambda captures nothing and reads the static g_bundle when it is called. That is why a
    // test can replace g_bundle after SetUp and still have the next Enable use the new bundle.
    g_pfnCreateMainScanSettingDlg = [] {
      return static_cast<MainScanSettingCore*>(new MainScanSettingDlg(g_bundle));
    };
    // This flag is global, and while it is set the window refuses its commands, so a value left
    // over from another test would make them all fail here.
    m_bPreviewScan = false;
  }
  void TearDown() override {
    // The base teardown goes first, while the bundle is still held. The bundle is released next,
    // and the BundleCopy member deletes its folder last, when the fixture is destroyed.
    TwainTest::TearDown();
    g_bundle.reset();
  }
  // Valid from a successful Enable until the window is gone: after Disable the global pointer is
  // null, and dereferencing the cast result would then be undefined.
  MainScanSettingDlg& Window() { return *dynamic_cast<MainScanSettingDlg*>(g_pMainScanSettingDlg); }
  std::string Title() { return carbon::WindowOf(Window().GetWindowRef())->title(); }
  carbon::ControlState State(const std::string& id) {
    // An ID such as "BASI:4" splits into the code "BASI" and the number 4. If the control cannot
    // be read, the test records a failure naming the ID and goes on with a default state.
    carbon::ControlState s;
    EXPECT_TRUE(carbon::ReadControlState(Window().GetWindowRef(),
                                         {Code(id.substr(0, 4)), std::stoi(id.substr(5))}, &s))
        << id;
    return s;
  }
  // The array reference accepts just a literal of four characters plus its terminator, so a code
  // of the wrong length does not compile. The result is the window's own answer, true when it
  // handled the command.
  bool Command(const char (&id)[5]) {
    HICommandExtended c;
    c.commandID = FOUR(id);
    return Window().HandleCommand(c);
  }
  static std::shared_ptr<core::Bundle> g_bundle;
  ui::Robot robot;  // in charge: the windows show on no display
  testsupport::PreferencesFolder prefs;
  BundleCopy bundle;
};
std::shared_ptr<core::Bundle> MainWindowTest::g_bundle;

TEST_F(MainWindowTest, EnableShowsTheWindowWithItsTextsAndWaits) {
  // The state values are TWAIN's state numbers times one hundred: 400 is source open, 500 enabled,
  // 600 transfer ready.
  Reach(400);
  ASSERT_EQ(src.Enable(true), TWRC_SUCCESS);
  EXPECT_EQ(gCurrentState, 500);
  EXPECT_TRUE(SentRequests().empty()) << "no transfer is announced before Scan";
  ASSERT_TRUE(IsWindowVisible(Window().GetWindowRef()));
  EXPECT_EQ(Title(), "Zenta Kestrelbox 4410 TWAIN Driver (USB)");
  EXPECT_EQ(State("BASI:100").text, "Scan From:");
  EXPECT_EQ(State("MAIN:5").title, "Scan");
  EXPECT_EQ(State("TABC:128").items,
            (std::vector<std::string>{"Basic Scanning", "Image Quality", "Image Options"}));
  EXPECT_TRUE(State("PANE:129").visible);
  EXPECT_FALSE(State("PANE:130").visible);
  EXPECT_EQ(State("BASI:4").items.size(), 13u) << "9 glass resolutions, 3 custom, Custom";
  EXPECT_EQ(State("BASI:4").items.back(), "Custom");
  // Pop-up values count from 1 while the stored resolution index counts from 0, so value 5 here
  // goes with index 4.
  EXPECT_EQ(State("BASI:4").value, 5) << "300 dpi";
  // The size texts follow the size and the ruler unit (pixels at first).
  robot.choose("BASI:3", "Letter (8.5 x 11\")").drain();
  // 8.5 inches at 300 dpi give 2550 pixels. In colour the page takes 2550 x 3300 x 3 = 25245000
  // bytes, which divided by 1048576 is shown as 24.08MB.
  EXPECT_EQ(State("MAIN:300").text, "2550 px");
  EXPECT_EQ(State("MAIN:302").text, "24.08MB");
  robot.choose("MAIN:7", "Inches").drain();
  EXPECT_EQ(State("MAIN:301").text, "11.00 in");
  // The erase sizes as the format "%dmm (%0.2f\")" gives them.
  std::vector<std::string> erase = State("OPTI:4").items;
  // One entry for each whole millimetre from 0 to 20. The inches are the millimetres divided by
  // 25.4, so 13 mm is 0.5118 and shows as 0.51.
  ASSERT_EQ(erase.size(), 21u);
  EXPECT_EQ(erase[0], "0mm (0.00\")");
  EXPECT_EQ(erase[1], "1mm (0.04\")");
  EXPECT_EQ(erase[13], "13mm (0.51\")");
  EXPECT_EQ(erase[20], "20mm (0.79\")");
  // The third entry is 2 mm, because the list starts at 0 mm and pop-up values start at 1.
  EXPECT_EQ(State("OPTI:4").value, 3);
  EXPECT_FALSE(State("OPTI:8").enabled) << "binding erase is off by default";

  MainScanSettingCore::m_MainSettings.basicScanning.portSetting.nDeviceMode = 2;
  std::strcpy(MainScanSettingCore::m_MainSettings.basicScanning.portSetting.szBroadcastIp, "192.168.1.20");
  // The settings were changed behind the window's back, so the title has to be rebuilt by hand.
  // With device mode 2 it shows the stored address where "USB" stood before.
  Window().ShowWindowsTitle();
  EXPECT_EQ(Title(), "Zenta Kestrelbox 4410 TWAIN Driver (192.168.1.20)");

  // The tab control's choice shows its pane.
  ControlID tabID{FOUR("TABC"), 128};
  ControlRef tab = nullptr;
  ASSERT_EQ(GetControlByID(Window().GetWindowRef(), &tabID, &tab), noErr);
  // Tabs count from 1 and their panes carry the numbers from 129 on, so the third tab shows pane
  // 131 and hides pane 129.
  ASSERT_EQ(carbon::ChooseTab(tab, 3), noErr);
  EXPECT_EQ(Window().CurrentTab(), 3);
  EXPECT_TRUE(State("PANE:131").visible);
  EXPECT_FALSE(State("PANE:129").visible);

  ASSERT_EQ(src.Disable(), TWRC_SUCCESS);
  EXPECT_EQ(g_pMainScanSettingDlg, nullptr);
}

TEST_F(MainWindowTest, EveryBoundControlIsNeeded) {
  for (const char* id : kBound) {
    SCOPED_TRACE(id);
    // A fresh copy for each control keeps the removals apart; with a shared one, the first missing
    // control would account for all later failures.
    BundleCopy broken;
    broken.DropControl(id);
    MainScanSettingDlg window(broken.Open());
    EXPECT_EQ(window.BuildWindow(true), kWindowNotBuildable);
    ASSERT_NE(window.GetWindowRef(), nullptr) << "the window stays created";
    EXPECT_FALSE(IsWindowVisible(window.GetWindowRef())) << "and hidden";
  }
  // Through the core: the enable fails with TWCC_BUMMER and the source stays open, not enabled.
  bundle.DropControl("OPTI:2");
  // The bundle opened in SetUp predates the removal. The factory reads g_bundle at Enable, so
  // replacing it here is enough to put the damaged file in use.
  g_bundle = bundle.Open();
  Reach(400);
  EXPECT_EQ(src.Enable(true), TWRC_FAILURE);
  EXPECT_EQ(src.Condition(), TWCC_BUMMER);
  EXPECT_EQ(gCurrentState, 400);
  EXPECT_EQ(g_pMainScanSettingDlg, nullptr);
  EXPECT_TRUE(SentRequests().empty());

  BundleCopy none;
  none.RemoveInterfaceFile();
  MainScanSettingDlg window(none.Open());
  // A file that is not there gives the same result code as a file that lacks one control, so
  // callers have one failure to handle.
  EXPECT_EQ(window.BuildWindow(true), kWindowNotBuildable);
}

TEST_F(MainWindowTest, VariantFollowsTheHelpFileLocalization) {
  struct Case {
    const char* help;  // nullptr: no table entry
    const char* window;
  } cases[] = {{"Help/pt_PT.lproj/index.html", "MainScanSettingDlg_pt"},
               {"Help/HUNGARIAN.lproj/index.html", "MainScanSettingDlgHG"},
               {"Help/English.lproj/index.html", "MainScanSettingDlg"},
               {nullptr, "MainScanSettingDlg"}};
  for (const Case& c : cases) {
    BundleCopy b;
    // The null case must become nullopt before a string is made from it, since building a
    // std::string from a null pointer is undefined. nullopt removes the key from the table, which
    // is different from an entry with no text.
    b.SetTableEntry("HelpFileName", c.help ? std::optional<std::string>(c.help) : std::nullopt);
    MainScanSettingDlg window(b.Open());
    EXPECT_EQ(window.WindowVariant(), c.window) << (c.help ? c.help : "none");
    // Building proves that the chosen name exists in the interface file with all its bound
    // controls, not merely that the name was computed as expected.
    EXPECT_EQ(window.BuildWindow(false), kWindowBuilt);
  }
}

TEST_F(MainWindowTest, MicrosoftHostsGetAnApplicationModalWindow) {
  struct Case {
    const char* host;
    WindowModality modality;
  } cases[] = {{"com.Microsoft.Word", kWindowModalityAppModal}, {"org.example.host", kWindowModalityNone}};
  for (const Case& c : cases) {
    SetHostBundleIdentifier(std::string(c.host));
    MainScanSettingDlg window(bundle.Open());
    ASSERT_EQ(window.BuildWindow(true), kWindowBuilt);
    // 99 is neither of the expected modalities, so a call that leaves the output untouched fails
    // the comparison instead of passing by luck.
    WindowModality m = 99;
    GetWindowModality(window.GetWindowRef(), &m);
    EXPECT_EQ(m, c.modality) << c.host;
  }
}

TEST_F(MainWindowTest, PictureCommands) {
  Reach(400);
  ASSERT_EQ(src.Enable(true), TWRC_SUCCESS);
  // A reference into the shared static settings, so the checks below read what a command has just
  // stored without fetching it again.
  _BasicScanning& basic = MainScanSettingCore::m_MainSettings.basicScanning;

  // The feeder's resolution picture cycles its 6 fixed and 3 custom entries, never "Custom".
  basic.nScanSource = 1;
  basic.nResolution = 0;
  // The source and resolution were written directly into the settings, so the pop-up is refilled
  // for the feeder before the commands step through it.
  Window().InitResolutionsItems();
  std::vector<int> seen;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(Command("REBB"));
    seen.push_back(basic.nResolution);
  }
  // Nine entries have the indexes 0 to 8. Starting from 0, the eighth command reaches 8, the ninth
  // wraps to 0 and the tenth gives 1 again. "Custom" would be index 9 and does not appear.
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 0, 1}));

  // The source picture: glass 1200 dpi (6) gives the feeder's 300 dpi (4); glass custom 2 (10) the feeder's
  // (7).
  struct Switch {
    int from, to;
  } switches[] = {{6, 4}, {10, 7}, {2, 2}};
  // Glass has nine fixed entries (0 to 8) before its custom ones, the feeder six (0 to 5). The
  // second custom entry is thus 9 + 1 = 10 on the glass and 6 + 1 = 7 on the feeder. Index 6 is a
  // fixed glass resolution outside the feeder's fixed range and falls back to 4, while 2 is kept.
  for (const Switch& s : switches) {
    // The source goes back to the glass on each round because the command itself leaves it on the
    // feeder.
    basic.nScanSource = 0;
    basic.nResolution = static_cast<std::uint8_t>(s.from);
    ASSERT_TRUE(Command("SSBB"));
    EXPECT_EQ(basic.nScanSource, 1);
    EXPECT_EQ(basic.nResolution, s.to) << s.from;
    EXPECT_EQ(State("BASI:4").value, s.to + 1);
    EXPECT_EQ(State("BASI:3").items.size(), 8u) << "the feeder's sizes";
  }

  // Sharpness under black and white: handled, unchanged.
  basic.nImageType = 0;
  // True with an unchanged value means the window took the command and decided to do nothing; a
  // refusal would return false.
  ASSERT_TRUE(Command("SPBB"));
  EXPECT_EQ(MainScanSettingCore::m_MainSettings.imageOptions.nSharpness, 0);
  basic.nImageType = 1;
  ASSERT_TRUE(Command("SPBB"));
  EXPECT_EQ(MainScanSettingCore::m_MainSettings.imageOptions.nSharpness, 1);

  // An erase check box toggles its flag and its size pop-up.
  ASSERT_TRUE(Command("CHBE"));
  EXPECT_EQ(MainScanSettingCore::m_MainSettings.imageOptions.bEraseBinding, 1);
  EXPECT_TRUE(State("OPTI:8").enabled);

  // While a scan or preview runs every command is refused and changes nothing.
  m_bPreviewScan = true;
  for (const char* id :
       {"SCAN", "PREV", "QUIT", "DALL", "REBB", "SSBB", "CMBB", "SPBB", "IRBB", "CHTB", "TABC"}) {
    // The command is built here because Command() takes an array of known length, while the loop
    // variable is a plain pointer.
    HICommandExtended c;
    c.commandID = Code(id);
    EXPECT_FALSE(Window().HandleCommand(c)) << id;
  }
  EXPECT_EQ(basic.nScanSource, 1);
  EXPECT_TRUE(SentRequests().empty());
  m_bPreviewScan = false;
  // The flag is off again, so this false comes from the unknown code itself and not from a running
  // scan.
  EXPECT_FALSE(Command("ZZZZ"));
}

TEST_F(MainWindowTest, CloseAsksEachKindOfHost) {
  struct Case {
    std::optional<std::string> bundleIdentifier;
    TW_UINT32 groups;
    TW_UINT16 message;
    bool gimpClosed;
  } cases[] = {{std::string("org.example.host"), DG_CONTROL | DG_IMAGE, MSG_CLOSEDSREQ, false},
               {std::nullopt, DG_CONTROL | DG_IMAGE | DF_APP2, MSG_CLOSEDSREQ, false},
               {std::nullopt, DG_CONTROL | DG_IMAGE, MSG_XFERREADY, true}};
  // The host is recognized by its bundle identifier or, without one, by the DF_APP2 bit in its
  // groups. With neither, closing is announced as a transfer that is ready and g_bGIMPClosed is
  // set, so that host needs the extra steps below to finish.
  for (const Case& c : cases) {
    SetHostBundleIdentifier(c.bundleIdentifier);
    // The groups are set before the source is opened, as part of the identity the host brings to
    // that session.
    src.host.SupportedGroups = c.groups;
    Reach(400);
    ASSERT_EQ(src.Enable(true), TWRC_SUCCESS);
    // Requests sent before this point are discarded, so the single one counted below belongs to
    // QUIT.
    SentRequests().clear();
    ASSERT_TRUE(Command("QUIT"));
    ASSERT_EQ(SentRequests().size(), 1u);
    EXPECT_EQ(SentRequests()[0].msg, c.message);
    EXPECT_EQ(g_bGIMPClosed, c.gimpClosed);
    if (c.gimpClosed) {
      // The announced transfer is a stand-in: a 100 x 100 description, then a sequence error.
      ExpectStandInTransfer(src);
      EXPECT_EQ(g_pMainScanSettingDlg, nullptr) << "the window went with the description";
    }
    // The source is closed at the end of each round because the next case has to open it as
    // another kind of host. Results are not compared here: in the third case the window is already
    // gone by now.
    src.Disable();
    src.Close();
  }
}

}  // namespace

namespace {

// The scan's progress window and its Cancel, against the simulated scanner.
class ProgressTest : public ScanningTest {
 protected:
  void SetUp() override {
    ui::engine().reset();
    carbon::ResetRecordedState();
    ScanningTest::SetUp();
    // These tests leave the bundle unchanged, so they read the shared Resources folder directly
    // and need no private copy.
    g_bundle = core::Bundle::open(kResources);
    g_pfnCreateMainScanSettingDlg = [] {
      return static_cast<MainScanSettingCore*>(new MainScanSettingDlg(g_bundle));
    };
    // Replacing the pause with an empty function lets the progress window come and go without real
    // waiting.
    g_pfnProgressPause = [](unsigned) {};
  }
  void TearDown() override {
    ScanningTest::TearDown();
    g_bundle.reset();
  }
  MainScanSettingDlg& Window() { return *dynamic_cast<MainScanSettingDlg*>(g_pMainScanSettingDlg); }
  std::string Status() {
    carbon::ControlState s;
    EXPECT_TRUE(carbon::ReadControlState(ProgressWindow(), {FOUR("PROC"), 300}, &s));
    return s.text;
  }
  WindowRef ProgressWindow() {
    // The progress window is found by its title among all the engine's windows. Those without a
    // Carbon reference are passed over, and a null result means that no progress window is open,
    // which several tests check for.
    for (ui::Window* w : ui::engine().windows())
      if (WindowRef ref = carbon::WindowRefOf(w); ref && carbon::WindowOf(ref)->title() == "Scan Progress")
        return ref;
    return nullptr;
  }
  static std::shared_ptr<core::Bundle> g_bundle;
  ui::Robot robot;
};
std::shared_ptr<core::Bundle> ProgressTest::g_bundle;

TEST_F(ProgressTest, MovesOnlyForwardAndStopsAtAHundred) {
  MainScanSettingDlg window(g_bundle);
  ASSERT_EQ(window.BuildWindow(true), kWindowBuilt);
  window.ShowProgressDlg();
  ASSERT_NE(ProgressWindow(), nullptr);
  EXPECT_EQ(Status(), "Scanning  0%");
  // Showing the progress window sets the same flag that makes the settings window refuse commands,
  // and destroying it clears the flag again.
  EXPECT_TRUE(m_bPreviewScan);
  CProgressDlg& p = *window.ProgressDlg();
  struct Step {
    int value;
    const char* shown;
  } steps[] = {{10, "Scanning  10%"},
               {5, "Scanning  10%"},
               {20, "Scanning  20%"},
               {150, "Scanning  100%"},
               {100, "Scanning  100%"}};
  // A smaller value is ignored, so 5 after 10 still shows 10%, and anything above 100 is held at
  // 100, as 150 shows.
  for (const Step& s : steps) {
    p.SetProgressValue(s.value);
    EXPECT_EQ(Status(), s.shown) << s.value;
  }
  // The scan's own share maps onto 0..81%.
  window.ShowProgressDlg();
  // 50 percent of the scan becomes 50 x 81 / 100 = 40.5, cut to 40. That a value below the earlier
  // 100 is accepted shows that a new window starts counting from the beginning. The false result
  // means that nobody has cancelled.
  EXPECT_FALSE(window.SetProgressDlg(50));
  EXPECT_EQ(window.ProgressDlg()->LastValue(), 40);
  window.DestroyProgressDlg();
  EXPECT_EQ(ProgressWindow(), nullptr);
  EXPECT_FALSE(m_bPreviewScan);

  // Under the Image Capture bridge nothing shows.
  g_bIndicator = false;
  window.ShowProgressDlg();
  EXPECT_EQ(window.ProgressDlg(), nullptr);
  // Without a window the call must still report "not cancelled", or a scan under the bridge would
  // stop at its first progress step.
  EXPECT_FALSE(window.SetProgressDlg(50));
  g_bIndicator = true;
}

// Clicks the progress window's Cancel from inside the scan's own event service.
void PressCancel(EventLoopTimerRef, void*) {
  // This runs as a timer callback, so the click arrives while the scan is servicing events, as a
  // user's would. If no progress window is open it does nothing.
  for (ui::Window* w : ui::engine().windows())
    if (WindowRef ref = carbon::WindowRefOf(w); ref && carbon::WindowOf(ref)->title() == "Scan Progress")
      carbon::ClickControl(ref, {FOUR("PROC"), 100});
}

// Semaphore 0's value of a set as `ipcs -s -i` prints it, or -1.
int IpcsValue(int semid) {
  // The output has general lines first and then a table headed "semnum". Rows count only after
  // that heading, so an earlier line starting with 0 cannot be mistaken for semaphore 0. The
  // second field of the row is its value; -1 covers both a program that did not run and a set with
  // no such row.
  std::optional<std::string> out = lldtest::RunProgram({"ipcs", "-s", "-i", std::to_string(semid)});
  if (!out) return -1;
  std::istringstream lines(*out);
  std::string line;
  bool table = false;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string first;
    int value = -1;
    fields >> first;
    if (first == "semnum") {
      table = true;
    } else if (table && first == "0" && (fields >> value)) {
      return value;
    }
  }
  return -1;
}

// A Cancel the progress window hears in its very first event service (a click that came with the
// window) ends the page too.
TEST_F(ProgressTest, CancelAsTheWindowAppearsEndsTheImage) {
  Reach(400);
  ImageLayout.Frame.Right = FloatToFIX32(1);
  ImageLayout.Frame.Bottom = FloatToFIX32(1);
  ASSERT_EQ(src.Enable(false), TWRC_SUCCESS);
  EventLoopTimerRef timer = nullptr;
  // Delay and interval are both 0: the timer fires once, at the next event service. Installed
  // before the first memory piece, it puts the click into the first service of the scan.
  ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0, 0, PressCancel, nullptr, &timer), noErr);
  std::vector<std::uint8_t> mem(3000);
  TW_UINT16 rc = TWRC_SUCCESS;
  // The limit ends the loop if the cancel goes unnoticed; the test then fails at the return code
  // instead of hanging.
  for (int i = 0; i < 1000 && rc == TWRC_SUCCESS; ++i) {
    TW_IMAGEMEMXFER x{};
    rc = src.MemoryPiece(mem, x);
  }
  RemoveEventLoopTimer(timer);
  EXPECT_EQ(rc, TWRC_CANCEL);
  EXPECT_EQ(gCurrentState, 500);
  EXPECT_EQ(ProgressWindow(), nullptr);
  EXPECT_EQ(src.Disable(), TWRC_SUCCESS);
}

TEST_F(ProgressTest, CancelMidTransferEndsTheImageAndFreesTheDevice) {
  Reach(400);
  ASSERT_EQ(src.SetOne(ICAP_PIXELTYPE, TWTY_UINT16, 1), TWRC_SUCCESS);
  ImageLayout.Frame.Right = FloatToFIX32(1);
  ImageLayout.Frame.Bottom = FloatToFIX32(1);
  ASSERT_EQ(src.Enable(false), TWRC_SUCCESS);
  ASSERT_EQ(gCurrentState, 600);
  std::vector<std::uint8_t> mem(3000);
  auto piece = [&] {
    TW_IMAGEMEMXFER x{};
    return src.MemoryPiece(mem, x);
  };
  // The first piece starts the scan. The progress window and the device token exist only after it,
  // so the checks on both must follow this call.
  ASSERT_EQ(piece(), TWRC_SUCCESS);
  ASSERT_NE(ProgressWindow(), nullptr);
  // The global goes back to -1 when the scan ends, so the set's ID is kept here for asking ipcs
  // about it afterwards.
  const int token = semDeviceTocken;
  ASSERT_GE(token, 0) << "the scan holds the device token";
  // The semaphore holds 0 while the device is taken and 1 when it is free. Asking ipcs confirms it
  // through the system and not through the driver's own variables.
  EXPECT_EQ(IpcsValue(token), 0) << "taken, as ipcs sees it";
  EventLoopTimerRef timer = nullptr;
  ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0, 0, PressCancel, nullptr, &timer), noErr);
  TW_UINT16 rc = TWRC_SUCCESS;
  for (int i = 0; i < 100 && rc == TWRC_SUCCESS; ++i) rc = piece();
  RemoveEventLoopTimer(timer);
  EXPECT_EQ(rc, TWRC_CANCEL);
  EXPECT_EQ(gCurrentState, 500);
  EXPECT_EQ(ProgressWindow(), nullptr);
  EXPECT_FALSE(g_LLD.m_bOpen);
  EXPECT_EQ(semDeviceTocken, -1) << "the device token is free";
  EXPECT_EQ(IpcsValue(token), 1) << "free, as ipcs sees it";
  // Later progress calls find no window and change nothing.
  EXPECT_TRUE(Window().SetProgressDlg(60));
  // The settings object exists during an Enable without user interface too, so Window() can be
  // used until Disable. A true result from the call above still reports the cancel, and a second
  // destroy is harmless.
  Window().DestroyProgressDlg();
  EXPECT_EQ(src.Disable(), TWRC_SUCCESS);
}

}  // namespace

namespace {

// One whole image of the transfer in memory pieces; the rows as they came, or the failing code.
TW_UINT16 TakeImage(Source& src, std::vector<std::uint8_t>& image) {
  image.clear();
  std::vector<std::uint8_t> mem(64 * 1024);
  for (int guard = 0; guard < 100000; ++guard) {
    TW_IMAGEMEMXFER x{};
    TW_UINT16 rc = src.MemoryPiece(mem, x);
    if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) return rc;
    // Only the bytes reported as written belong to the image; the rest of the buffer is left from
    // earlier pieces. The final piece carries rows as well, so it is appended before the function
    // returns TWRC_XFERDONE.
    image.insert(image.end(), mem.begin(), mem.begin() + x.BytesWritten);
    if (rc == TWRC_XFERDONE) return rc;
  }
  return TWRC_FAILURE;
}

TEST_F(ProgressTest, ScanFromTheWindowEqualsTheScanWithoutIt) {
  Reach(400);
  ASSERT_EQ(src.Enable(true), TWRC_SUCCESS);
  EXPECT_EQ(gCurrentState, 500);
  EXPECT_TRUE(SentRequests().empty()) << "no transfer before Scan";
  robot.choose("BASI:2", "Grayscale")
      .choose("BASI:4", "150 dpi")
      .choose("BASI:3", "Letter (8.5 x 11\")")
      .drain();
  ControlID tabID{FOUR("TABC"), 128};
  ControlRef tab = nullptr;
  ASSERT_EQ(GetControlByID(Window().GetWindowRef(), &tabID, &tab), noErr);
  // The robot clicks what is on screen, so the third tab has to be in front before its erase boxes
  // can be clicked.
  ASSERT_EQ(carbon::ChooseTab(tab, 3), noErr);
  ControlID boxID{FOUR("OPTI"), 3};
  ControlRef box = nullptr;
  ASSERT_EQ(GetControlByID(Window().GetWindowRef(), &boxID, &box), noErr);
  EXPECT_EQ(GetControl32BitValue(box), 1) << "the erase box shows its flag";
  robot.click("OPTI:3").click("OPTI:5").drain();
  EXPECT_EQ(GetControl32BitValue(box), 0);
  EXPECT_EQ(MainScanSettingCore::m_MainSettings.imageOptions.bEraseTopBottom, 0);
  EXPECT_EQ(MainScanSettingCore::m_MainSettings.imageOptions.bEraseLeftRight, 0);
  robot.click("MAIN:5").drain();
  // Scan moves the source from enabled to transfer ready and announces the transfer once. From
  // here on the host asks for the image as in any other session.
  ASSERT_EQ(gCurrentState, 600);
  ASSERT_EQ(SentRequests().size(), 1u);
  EXPECT_EQ(SentRequests()[0].msg, MSG_XFERREADY);

  TW_IMAGELAYOUT layout{};
  ASSERT_EQ(src.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
  EXPECT_FLOAT_EQ(FIX32ToFloat(layout.Frame.Right) - FIX32ToFloat(layout.Frame.Left), 8.5f);
  EXPECT_FLOAT_EQ(FIX32ToFloat(layout.Frame.Bottom) - FIX32ToFloat(layout.Frame.Top), 11.0f);
  TW_IMAGEINFO info{};
  ASSERT_EQ(src.Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
  EXPECT_EQ(info.PixelType, TWPT_GRAY);
  EXPECT_EQ(info.XResolution.Whole, 150);
  // 8.5 x 150 = 1275 pixels across and 11 x 150 = 1650 lines.
  EXPECT_EQ(info.ImageWidth, 1275);
  EXPECT_EQ(info.ImageLength, 1650);
  std::vector<std::uint8_t> withWindow;
  ASSERT_EQ(TakeImage(src, withWindow), TWRC_XFERDONE);
  TW_PENDINGXFERS pending{};
  // A finished image is still pending until the host acknowledges it. TWAIN allows Disable only
  // after this step has brought the source back to the enabled state.
  src.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
  ASSERT_EQ(src.Disable(), TWRC_SUCCESS);

  // The same frame, resolution and type negotiated by a host without the window.
  ASSERT_EQ(src.SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
  ASSERT_EQ(src.SetOne(ICAP_XRESOLUTION, TWTY_FIX32, FIX32ToItem(FloatToFIX32(150))), TWRC_SUCCESS);
  // The layout read during the first scan is sent back unchanged, so both scans use the identical
  // frame. This comes after Disable because the settings are negotiated while the source is open
  // but not enabled.
  ASSERT_EQ(src.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);
  ASSERT_EQ(src.Enable(false), TWRC_SUCCESS);
  std::vector<std::uint8_t> withoutWindow;
  ASSERT_EQ(TakeImage(src, withoutWindow), TWRC_XFERDONE);
  // Gray takes one byte per pixel, and the rows arrive without padding, so the size is exactly
  // width times length.
  EXPECT_EQ(withWindow.size(), 1275u * 1650u);
  // The pages are compared as one boolean, so a difference prints the short message and not the
  // contents of two large buffers.
  EXPECT_TRUE(withWindow == withoutWindow) << "the pages differ";
  src.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
  src.Disable();
}

}  // namespace

namespace {

TEST_F(MainWindowTest, AboutBoxTextsAndKeys) {
  for (const char* key : {"VersionInfo", "Copyright", "HelpFileName"})
    bundle.SetTableEntry(key, std::nullopt);
  g_bundle = bundle.Open();
  Reach(400);
  ASSERT_EQ(src.Enable(true), TWRC_SUCCESS);
  robot.click("MAIN:1").drain();
  ASSERT_NE(Window().AboutDlg(), nullptr);
  ASSERT_TRUE(Window().AboutDlg()->IsOpen());
  EXPECT_TRUE(Window().SubDialogOpen());
  // The box's controls are looked up in all open windows by the code "ABOU". A result of "(none)"
  // means that no window has such a control, which a failed comparison then shows.
  auto text = [](SInt32 id) {
    for (ui::Window* w : ui::engine().windows()) {
      carbon::ControlState s;
      if (WindowRef ref = carbon::WindowRefOf(w);
          ref && carbon::ReadControlState(ref, {FOUR("ABOU"), id}, &s))
        return s.text;
    }
    return std::string("(none)");
  };
  // With the entry removed from the table, the key itself appears as the text, followed directly
  // by the version number.
  EXPECT_EQ(text(100), "VersionInfo1.034");
  EXPECT_EQ(text(103), "Zenta TWAIN Driver VersionInfo1.034");
  EXPECT_EQ(text(102), "Zenta Kestrelbox 4410");

  // Command-Return is consumed; Escape closes like OK.
  robot.press(ui::Key::Return, ui::kCommand).drain();
  EXPECT_TRUE(Window().AboutDlg()->IsOpen());
  robot.press(ui::Key::Escape).drain();
  EXPECT_FALSE(Window().AboutDlg()->IsOpen());
  EXPECT_FALSE(Window().SubDialogOpen());
  // Return alone presses OK.
  robot.click("MAIN:1").press(ui::Key::Return).drain();
  // Closing by Return also has to clear the sub-dialog mark, just as Escape did, so both ways of
  // closing are checked for it.
  EXPECT_FALSE(Window().AboutDlg()->IsOpen());
  EXPECT_FALSE(Window().SubDialogOpen());
}

TEST_F(MainWindowTest, SupportPageFollowsTheLocalization) {
  struct Case {
    const char* help;
    const char* language;
  } cases[] = {{"x/pt.lproj/a.html", "Portuguese"},
               {"x/HUNGARIAN.LPROJ/a.html", "Hungarian"},
               {"x/German.lproj/pt.lproj/a", "German"},
               {"x/Klingon.lproj/a.html", "English"},
               {nullptr, "English"}};
  // The language comes from the folder name before ".lproj", in any letter case. With two such
  // folders the first one decides here, giving German, and an unknown language or a missing entry
  // gives English.
  for (const Case& c : cases) {
    BundleCopy b;
    b.SetTableEntry("HelpFileName", c.help ? std::optional<std::string>(c.help) : std::nullopt);
    MainScanSettingDlg window(b.Open());
    CAboutDlg about(&window);
    EXPECT_EQ(about.WebLanguage(), c.language) << (c.help ? c.help : "none");
    EXPECT_NE(about.WebAddress(c.language).find("https://support.invalid/"), std::string::npos);
  }

  // The web button hands the address to the opener as one argument.
  fs::path log = bundle.Root() / "opened.log", opener = bundle.Root() / "opener";
  // The script writes each argument followed by a bar. A single address therefore leaves exactly
  // one bar at the end of the log, while an address split at some character would leave more. The
  // temporary stream closes at the end of the statement, so the script is complete before it is
  // run.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << log.string() << "'\n";
  ::chmod(opener.c_str(), 0700);
  carbon::SetOpenerProgram(opener.string());
  bundle.SetTableEntry("HelpFileName", std::string("Help/pt.lproj/index.html"));
  g_bundle = bundle.Open();
  Reach(400);
  ASSERT_EQ(src.Enable(true), TWRC_SUCCESS);
  robot.click("MAIN:1").drain();
  robot.click("ABOU:3").drain();
  // The opener runs as a separate process, so the log can be read only after waiting for it.
  carbon::WaitForOpeners();
  std::ifstream in(log);
  std::string opened((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(opened, "https://support.invalid/kestrelbox-4410/pt/|");
  EXPECT_TRUE(Window().AboutDlg()->IsOpen()) << "the box stays open";

  // Help opens the bundle's page; a path too long for the original's buffer opens nothing.
  fs::remove(log);
  // The log was removed first, so what is read next can come from this call alone and not from the
  // web button.
  Window().OpenHelp();
  carbon::WaitForOpeners();
  std::ifstream help(log);
  std::string page((std::istreambuf_iterator<char>(help)), std::istreambuf_iterator<char>());
  EXPECT_EQ(page, (bundle.Root() / "Help/pt.lproj/index.html").string() + "|");
  fs::remove(log);
  bundle.SetTableEntry("HelpFileName", std::string(300, 'h'));
  g_bundle = bundle.Open();
  // The enabled window was created from the earlier bundle, so a new one is made to see the long
  // name. The absence of a log file then shows that the opener was not started.
  MainScanSettingDlg window(g_bundle);
  window.OpenHelp();
  carbon::WaitForOpeners();
  EXPECT_FALSE(fs::exists(log));
  carbon::SetOpenerProgram("");
}

}  // namespace

namespace {

// The window's housekeeping on the virtual clock: one tick each 1/32 s, the first at once.
class TimerTest : public ProgressTest {
 protected:
  void SetUp() override {
    // Virtual time must be in force before the base SetUp and the window's timers start, so that
    // they are scheduled on it. TearDown works in the opposite order and returns to real time
    // last.
    core::Clock::useVirtualTime(core::Date());
    ProgressTest::SetUp();
  }
  void TearDown() override {
    ProgressTest::TearDown();
    core::Clock::useRealTime();
  }
  // 1/32 is exact in binary, so repeated steps add up without rounding and a tick cannot slip to
  // the next call. Ticks(0) does not move the clock but runs what is already due, such as the
  // first tick.
  void Ticks(int n) { core::RunLoop::main().advanceTime(n / 32.0); }
};

TEST_F(TimerTest, FirstTickChecksTheUSBDeviceOnce) {
  // The variable makes the simulated scanner report no USB device and is restored when the test
  // leaves this scope.
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string("usb=0"));
  Reach(400);
  ASSERT_EQ(src.Enable(true), TWRC_SUCCESS);
  Ticks(0);
  Ticks(40);
  // Comparing the whole list proves both the texts and the number: a second alert during the 40
  // extra ticks would make the list longer.
  EXPECT_EQ(alerts.m_shown, (std::vector<CRecordingCautionAlert::Alert>{{"MESSAGE_TITLE", "POWER_OFF"}}))
      << "once, not at every tick";
  EXPECT_FALSE(g_LLD.m_bOpen);
  EXPECT_TRUE(Window().IsActive()) << "the window comes back after the check";
}

TEST_F(TimerTest, ReactivationInputMethodAndPastedText) {
  Reach(400);
  ASSERT_EQ(src.Enable(true), TWRC_SUCCESS);
  Ticks(1);
  // After the last feeder page the window comes forward on 33 ticks in a row.
  Window().m_nReactivate = 1;
  // The counter starts at 1 and grows by one per tick, so 32 ticks bring it to 33. The next tick
  // is the last of the run and sets it back to 0, which means idle.
  Ticks(32);
  EXPECT_EQ(Window().m_nReactivate, 33);
  Ticks(1);
  EXPECT_EQ(Window().m_nReactivate, 0);

  // While the window is active its input method is put back every 34th tick.
  ASSERT_EQ(im_is_active, 1);
  int before = g_nInputMethodRestores;
  // 102 ticks in a row contain exactly three multiples of a 34-tick period wherever they begin, so
  // the ticks already spent above do not matter. The difference is taken because the counter is
  // global.
  Ticks(34 * 3);
  EXPECT_EQ(g_nInputMethodRestores - before, 3);

  // Text that reached a field without a key is put back at the next tick.
  ControlID maxID{FOUR("QUAL"), 200};
  ControlRef max = nullptr;
  ASSERT_EQ(GetControlByID(Window().GetWindowRef(), &maxID, &max), noErr);
  ASSERT_EQ(HIViewCopyText(max), "255");
  ControlID tabID{FOUR("TABC"), 128};
  ControlRef tab = nullptr;
  ASSERT_EQ(GetControlByID(Window().GetWindowRef(), &tabID, &tab), noErr);
  ASSERT_EQ(carbon::ChooseTab(tab, 2), noErr);
  // The paste goes into the field without any key event, so no key check sees the text. The tick
  // notices it and restores the last accepted value.
  ASSERT_EQ(carbon::PasteText(max, std::string(3000, '7')), noErr);
  Ticks(1);
  EXPECT_EQ(HIViewCopyText(max), "255");
}

// The ticks that bring the window forward leave an open dialog or a scan's progress window active, so
// that its first click counts.
TEST_F(TimerTest, AnOpenDialogOrProgressWindowKeepsTheActivationThroughTheTicks) {
  Reach(400);
  ASSERT_EQ(src.Enable(true), TWRC_SUCCESS);
  Window().OpenFavoriteDlg();  // before the first tick: its connection check is still to come
  CFavoriteDlg* dialog = Window().FavoriteDlg();
  ASSERT_NE(dialog, nullptr);
  const WindowRef d = dialog->GetWindowRef();
  ASSERT_TRUE(IsWindowActive(d));
  Ticks(0);
  Ticks(40);
  EXPECT_TRUE(IsWindowActive(d)) << "after the connection check";
  Window().m_nReactivate = 1;
  // One tick more than the 33 that the re-activation needs, so the check falls after its end.
  Ticks(34);
  EXPECT_EQ(Window().m_nReactivate, 0);
  EXPECT_TRUE(IsWindowActive(d)) << "after the re-activation ticks";
  robot.type("FAVO:6", "Office 1").click("FAVO:2").drain();
  // If the ticks had taken the activation away, the first click would merely have brought the
  // dialog forward and the list would not have grown.
  EXPECT_EQ(dialog->List().ItemCount(), 2) << "Save's first click saves";
  robot.click("FAVO:1").drain();
  EXPECT_TRUE(IsWindowActive(Window().GetWindowRef())) << "the closed dialog gives the window back";

  // The next scan's progress window shows while the re-activation after a feeder's last page runs.
  Window().m_nReactivate = 1;
  Window().ShowProgressDlg();
  const WindowRef progress = ProgressWindow();
  ASSERT_NE(progress, nullptr);
  ASSERT_TRUE(IsWindowActive(progress));
  Ticks(34);
  EXPECT_TRUE(IsWindowActive(progress)) << "Cancel's first click would only activate it";
  Window().DestroyProgressDlg();
  EXPECT_TRUE(IsWindowActive(Window().GetWindowRef()));
}

TEST_F(TimerTest, ImageCaptureGetsTheNextPageOnThe33rdTickHiddenOrNot) {
  SetHostBundleIdentifier(std::string("com.apple.ImageCaptureApp"));
  Reach(400);
  ASSERT_EQ(src.Enable(true), TWRC_SUCCESS);
  Window().Hide();
  // One tick is spent before the flag is set, so the start-up work of the first tick is over and
  // counting begins from a known point.
  Ticks(1);
  SentRequests().clear();
  g_bMultiPage = true;
  // The wait is counted in ticks from the moment the flag is seen: nothing may be sent through the
  // 32nd, and the 33rd sends one request and clears the flag.
  Ticks(32);
  EXPECT_TRUE(SentRequests().empty());
  Ticks(1);
  ASSERT_EQ(SentRequests().size(), 1u);
  EXPECT_EQ(SentRequests()[0].msg, MSG_XFERREADY);
  EXPECT_FALSE(g_bMultiPage);
  // The check above does not stop the test, so the global is cleared here as well and a failure
  // does not carry over into later tests.
  g_bMultiPage = false;
}

}  // namespace

namespace {

// Keys in the tone-curve fields (no timer ticks: the virtual clock stands still).
class KeysTest : public TimerTest {
 protected:
  void SetUp() override {
    TimerTest::SetUp();
    Reach(400);
    ASSERT_EQ(src.Enable(true), TWRC_SUCCESS);
    ControlID tabID{FOUR("TABC"), 128};
    ControlRef tab = nullptr;
    ASSERT_EQ(GetControlByID(Window().GetWindowRef(), &tabID, &tab), noErr);
    // The tone-curve fields are on the second tab, which must be in front before they can be
    // clicked and take the focus.
    ASSERT_EQ(carbon::ChooseTab(tab, 2), noErr);
  }
  ControlRef Field(SInt32 id) {
    ControlID cid{FOUR("QUAL"), id};
    ControlRef c = nullptr;
    EXPECT_EQ(GetControlByID(Window().GetWindowRef(), &cid, &c), noErr);
    return c;
  }
  // Focuses the field with its whole text selected, as a double click would.
  void SelectAll(const std::string& outlet, SInt32 id) {
    robot.click(outlet).drain();
    // The end of the selection lies far beyond the text and is cut to its length, so this selects
    // everything without knowing how long the text is. The next typed character then replaces the
    // old value.
    ControlEditTextSelectionRec all{0, 0x7FFF};
    SetControlData(Field(id), 0, kControlEditTextSelectionTag, sizeof all, &all);
  }
  // Entry 0 of the tone curves. The reference lets a test read the stored value after each key.
  _ToneCurve& Rgb() { return MainScanSettingCore::m_MainSettings.imageQuality.toneCurve[0]; }
};

TEST_F(KeysTest, WholeNumberFieldsTakeDigitsWithinTheirBounds) {
  SelectAll("QUAL:200", 200);
  carbon::TypeText(Window().GetWindowRef(), "3", 0);
  EXPECT_EQ(HIViewCopyText(Field(200)), "3");
  carbon::TypeText(Window().GetWindowRef(), "0", 0);
  // A value within the bounds is stored with each key, without waiting for the field to lose the
  // focus.
  EXPECT_EQ(Rgb().fOutputHigh, 30.0f);
  carbon::TypeText(Window().GetWindowRef(), "0", 0);
  EXPECT_EQ(HIViewCopyText(Field(200)), "255") << "300 is above the bound";
  ControlEditTextSelectionRec sel{};
  GetControlData(Field(200), 0, kControlEditTextSelectionTag, sizeof sel, &sel, nullptr);
  // The corrected text is left fully selected, so the next digit would start a new number. That is
  // why the caret is moved to the end before the following keys.
  EXPECT_EQ(sel.selEnd - sel.selStart, 3) << "fully selected";
  EXPECT_EQ(Rgb().fOutputHigh, 255.0f);
  // With the caret at the end (key 4), a fourth digit, a ".", letters, Return and Escape are swallowed.
  carbon::TypeText(Window().GetWindowRef(), "\x04", 0);
  for (const char* key : {"7", ".", "x", "\r", "\x1b"}) {
    carbon::TypeText(Window().GetWindowRef(), key, 0);
    EXPECT_EQ(HIViewCopyText(Field(200)), "255") << key;
  }
  EXPECT_TRUE(IsWindowVisible(Window().GetWindowRef())) << "Escape did not close anything";

  // Max 0 while Min is 0: shown, not stored; leaving the field commits the bound 1.
  SelectAll("QUAL:200", 200);
  carbon::TypeText(Window().GetWindowRef(), "0", 0);
  EXPECT_EQ(HIViewCopyText(Field(200)), "0");
  // Max must stay above Min, so with Min at 0 the lowest value allowed is 1. A 0 is still shown,
  // because it could be the start of a longer entry.
  EXPECT_EQ(Rgb().fOutputHigh, 255.0f);
  robot.click("QUAL:201").drain();
  EXPECT_EQ(HIViewCopyText(Field(200)), "1");
  EXPECT_EQ(Rgb().fOutputHigh, 1.0f);
}

TEST_F(KeysTest, GammaTakesOneDecimalPointWithinItsBounds) {
  SelectAll("QUAL:203", 203);
  carbon::TypeText(Window().GetWindowRef(), "12", 0);
  // After "1" the second digit would make 12, above the bound of 10, so the field is corrected at
  // once and shown with two decimals.
  EXPECT_EQ(HIViewCopyText(Field(203)), "10.00");
  EXPECT_EQ(Rgb().fGamma, 10.0f);
  SelectAll("QUAL:203", 203);
  carbon::TypeText(Window().GetWindowRef(), "0.0.5", 0);
  // 0.05 is below the lower bound of 0.1 but stays visible while the user types, since a further
  // key may still change it. The bound is applied when the focus moves to the next field.
  EXPECT_EQ(HIViewCopyText(Field(203)), "0.05") << "the second point is swallowed";
  robot.click("QUAL:204").drain();
  EXPECT_EQ(HIViewCopyText(Field(203)), "0.10");
  EXPECT_FLOAT_EQ(Rgb().fGamma, 0.1f);
}

}  // namespace

namespace halvor7twn {
namespace {

TEST(ScanSizeTexts, EachUnitAndTheDataSizeThresholds) {
  // Units are 0 for inches, 1 for centimetres, 2 for millimetres and 3 for pixels. In the last
  // row, 297 mm at 75 dpi are 876.97 lines: the text rounds to 877, but the data size counts the
  // 876 whole lines, so 78 x 876 = 68328 bytes, or 66.73KB.
  struct Case {
    double width, height;
    int dpi, unit, type;
    std::array<std::string, 3> want;
  } cases[] = {
      {8.5, 11, 300, 0, 2, {"8.50 in", "11.00 in", "24.08MB"}},  // 25245000 bytes
      {8.5, 11, 300, 1, 2, {"21.59 cm", "27.94 cm", "24.08MB"}},
      {8.5, 11, 300, 2, 2, {"215.9mm", "279.4mm", "24.08MB"}},
      {8.5, 11, 300, 3, 2, {"2550 px", "3300 px", "24.08MB"}},
      {210 / 25.4, 297 / 25.4, 75, 3, 0, {"620 px", "877 px", "66.73KB"}},  // 78 bytes by 876 lines
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScanSizeTexts(c.width, c.height, c.dpi, c.unit, c.type), c.want) << c.unit << " " << c.dpi;
  // 210 mm at 75 dpi are 620.08 pixels. At eight pixels to the byte that is 77.5, rounded up to 78
  // so that the last pixels fit.
  EXPECT_EQ(ScanLineBytes(75 * 210 / 25.4, 0), 78);
  EXPECT_EQ(DataSizeText(1024), "1024.00B");
  // The next unit begins just above its threshold, not at it: 1024 bytes are still shown in B,
  // 1025 in KB, and exactly 1048576 stays at 1024.00KB.
  EXPECT_EQ(DataSizeText(1025), "1.00KB");
  EXPECT_EQ(DataSizeText(1048576), "1024.00KB");
  EXPECT_EQ(DataSizeText(1073741825.0), "1.00GB");
}

}  // namespace
}  // namespace halvor7twn

namespace halvor7twn {
namespace {

TEST(NumericFilter, PassesDigitsAndEditingKeysAndBeepsAtTheRest) {
  // Besides digits and the point, the editing keys must pass: 1 is Home, 4 End, 8 Backspace, 28
  // and 31 the first and last arrow key, 127 forward Delete. Blocking them would leave a field
  // that cannot be corrected.
  for (int c : {int('0'), int('9'), int('.'), 1, 4, 8, 28, 31, 127}) {
    int before = carbon::BeepCount();
    SInt16 key = 0, ch = static_cast<SInt16>(c);
    EventModifiers mods = 0;
    EXPECT_EQ(NumericFilter(nullptr, &key, &ch, &mods), kControlKeyFilterPassKey) << c;
    EXPECT_EQ(carbon::BeepCount(), before) << c;
  }
  // Return (13), Escape (27) and Tab (9) are refused along with letters, the space and the minus
  // sign. The beep counter keeps running across calls, so each check compares it with its value
  // just before the key.
  for (int c : {int('a'), int(' '), int('-'), 13, 27, 9}) {
    int before = carbon::BeepCount();
    SInt16 key = 0, ch = static_cast<SInt16>(c);
    EventModifiers mods = 0;
    EXPECT_EQ(NumericFilter(nullptr, &key, &ch, &mods), kControlKeyFilterBlockKey) << c;
    EXPECT_EQ(carbon::BeepCount(), before + 1) << c;
  }
}

}  // namespace
}  // namespace halvor7twn
