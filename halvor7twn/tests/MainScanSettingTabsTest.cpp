// The scan-settings window's tabs as a user sets them: the Image Quality controls by image type, the
// defaults buttons, the size texts and the preview tools.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "TwainTestSupport.h"
#include "carbon/Carbon.h"
#include "carbon/CarbonInternal.h"
#include "carbon/CarbonLayer.h"
#include "carbon/CarbonSystem.h"
#include "core/date.h"
#include "core/runloop.h"
#include "halvor7twn/MainScanSettingDlg.h"
#include "halvor7twn/WindowPictures.h"
#include "scanner/ScanGlobals.h"
#include "ui/Engine.h"
#include "ui/Robot.h"

using namespace twaintest;

namespace {

// Packs the first four characters with the first in the high byte, so "QUAL" becomes 0x5155414C.
// The casts through unsigned char keep a character above 127 from sign-extending over the other
// bytes. The string must hold at least four characters.
OSType Code(const std::string& s) {
  return static_cast<OSType>(static_cast<unsigned char>(s[0])) << 24 |
         static_cast<OSType>(static_cast<unsigned char>(s[1])) << 16 |
         static_cast<OSType>(static_cast<unsigned char>(s[2])) << 8 | static_cast<unsigned char>(s[3]);
}

// A source whose window a test shows (Open), driven by the robot.
class TabsTest : public TwainTest {
 protected:
  // The toolkit's state is cleared before the base class sets up, and the window factory is in
  // place before Open enables the source. m_bPreviewScan outlives a test, so it is cleared here
  // for each one.
  void SetUp() override {
    ui::engine().reset();
    carbon::ResetRecordedState();
    TwainTest::SetUp();
    g_pfnCreateMainScanSettingDlg = [] {
      return static_cast<MainScanSettingCore*>(new MainScanSettingDlg(
          core::Bundle::open(std::string(SUITE_SOURCE_DIR_FOR_TESTS) + "/resources/halvor7twn/Resources")));
    };
    m_bPreviewScan = false;
  }
  // Opens the source and enables it with its window.
  void Open() {
    // The source has to reach state 400 before it can be enabled. A failed ASSERT leaves this
    // helper but not the test that called it.
    Reach(400);
    ASSERT_EQ(src.Enable(true), TWRC_SUCCESS);
  }
  void TearDown() override {
    // The result goes unchecked because some tests arrive here with the source already disabled,
    // or with their window already gone.
    src.Disable();
    TwainTest::TearDown();
  }
  // Dereferences the cast without a check, so it may be used only while the window exists: after
  // Open, and before a close sets the global pointer to null.
  MainScanSettingDlg& Window() { return *dynamic_cast<MainScanSettingDlg*>(g_pMainScanSettingDlg); }
  // Splits an id such as "QUAL:401" into the signature QUAL and the number 401. The result is a
  // snapshot, so read it again after each action. A failed read is reported with the id and yields
  // a default state, since an ASSERT cannot return from a function with a result.
  carbon::ControlState State(const std::string& id) {
    carbon::ControlState s;
    EXPECT_TRUE(carbon::ReadControlState(Window().GetWindowRef(),
                                         {Code(id.substr(0, 4)), std::stoi(id.substr(5))}, &s))
        << id;
    return s;
  }
  // Takes ids in the same form as State. The lookup's status is ignored, so a control that is not
  // found comes back as null.
  ControlRef Control(const std::string& id) {
    ControlID cid{Code(id.substr(0, 4)), std::stoi(id.substr(5))};
    ControlRef c = nullptr;
    GetControlByID(Window().GetWindowRef(), &cid, &c);
    return c;
  }
  // Tabs count from 1: the tests show 1 for the BASI controls, 2 for QUAL and 3 for OPTI.
  void ShowTab(SInt16 tab) { ASSERT_EQ(carbon::ChooseTab(Control("TABC:128"), tab), noErr); }
  // Hands the command straight to the window, without the robot. The array type accepts only a
  // literal of exactly four characters plus its terminator.
  bool Command(const char (&id)[5]) {
    HICommandExtended c;
    c.commandID = FOUR(id);
    return Window().HandleCommand(c);
  }
  // These three return references into the one static settings record. Writing through them
  // changes the record but does not by itself move a control, so a test that needs both must set
  // both.
  static _ImageQuality& Quality() { return MainScanSettingCore::m_MainSettings.imageQuality; }
  static _BasicScanning& Basic() { return MainScanSettingCore::m_MainSettings.basicScanning; }
  static _ImageOptions& Options() { return MainScanSettingCore::m_MainSettings.imageOptions; }
  ui::Robot robot;  // in charge: the windows show on no display
  testsupport::PreferencesFolder prefs;
};

// The Image Quality controls and the image types that show them (0 black and white, 1 grey, 2 colour).
struct Shown {
  const char* id;
  // Indexed by nImageType.
  bool types[3];
};
// QUAL:3 alone tells grey from colour; the 400s belong to black and white. QUAL:2, the defaults
// button, is left out because its visibility is not checked here.
const Shown kQualityControls[] = {
    {"QUAL:1000", {false, true, true}}, {"QUAL:1001", {false, true, true}},
    {"QUAL:1002", {false, true, true}}, {"QUAL:1003", {false, true, true}},
    {"QUAL:1004", {false, true, true}}, {"QUAL:1005", {false, true, true}},
    {"QUAL:1", {false, true, true}},    {"QUAL:200", {false, true, true}},
    {"QUAL:201", {false, true, true}},  {"QUAL:202", {false, true, true}},
    {"QUAL:203", {false, true, true}},  {"QUAL:204", {false, true, true}},
    {"QUAL:300", {false, true, true}},  {"QUAL:3", {false, false, true}},
    {"QUAL:400", {true, false, false}}, {"QUAL:401", {true, false, false}},
    {"QUAL:402", {true, false, false}}, {"QUAL:403", {true, false, false}},
};

TEST_F(TabsTest, ImageQualityControlsFollowTheImageType) {
  Open();
  EXPECT_EQ(State("QUAL:401").text, "127") << "the record's threshold";
  EXPECT_EQ(State("QUAL:402").value, 127);
  // Both choices are nonzero, so a reset by the type change would show. The menus count from 1:
  // sharpness 2 is item 3, and descreen 3 is item 4.
  Options().nSharpness = 2;
  Options().nDescreen = 3;
  const char* types[] = {"Black & White", "Grayscale", "Color (24-bit)"};
  // Visits each type and ends on colour, the starting point that the CMBB step after the loop
  // needs to arrive at black and white.
  for (int type : {2, 0, 1, 2}) {
    SCOPED_TRACE(types[type]);
    ShowTab(1);
    // The type menu sits on tab 1, so the loop leaves the Image Quality tab and comes back. This
    // checks that the tab is right when shown again, whereas the CMBB step checks a change made
    // while it is in front.
    robot.choose("BASI:2", types[type]).drain();
    ASSERT_EQ(MainScanSettingCore::m_MainSettings.basicScanning.nImageType, type);
    ShowTab(2);
    for (const Shown& s : kQualityControls) {
      carbon::ControlState st = State(s.id);
      EXPECT_EQ(st.visible, s.types[type]) << s.id;
      EXPECT_EQ(st.enabled, s.types[type]) << s.id;
    }
    // Black and white shows that sharpness and descreen do not apply, and keeps their choices.
    EXPECT_EQ(State("OPTI:1").enabled, type != 0);
    EXPECT_EQ(State("OPTI:2").enabled, type != 0);
    EXPECT_EQ(State("OPTI:9").enabled, type != 0);
    // In black and white the menus fall back to their first item while the record keeps 2 and 3.
    // That is what lets grey and colour show items 3 and 4 again.
    EXPECT_EQ(State("OPTI:1").value, type == 0 ? 1 : 3);
    EXPECT_EQ(State("OPTI:2").value, type == 0 ? 1 : 4);
    EXPECT_EQ(Options().nSharpness, 2);
    EXPECT_EQ(Options().nDescreen, 3);
    ASSERT_NE(Window().Pictures(), nullptr);
    EXPECT_EQ(Window().Pictures()->Shown(CWindowPictures::kSharpness), type == 0 ? 0 : 2)
        << "black and white shows the normal sharpness picture";
  }
  // The picture command that cycles the type (colour to black and white) adapts the tab too.
  ASSERT_TRUE(Command("CMBB"));
  EXPECT_FALSE(State("QUAL:200").visible);
  EXPECT_TRUE(State("QUAL:402").visible);
}

TEST_F(TabsTest, GreyOffersOnlyTheMasterChannelAndColourKeepsIt) {
  Open();
  ShowTab(2);
  EXPECT_EQ(State("QUAL:1").items, (std::vector<std::string>{"RGB", "Red", "Green", "Blue"}));
  // The red channel's own curve shows when it is chosen.
  Quality().toneCurve[1] = {200, 20, 30, 220, 2.5f};
  robot.choose("QUAL:1", "Red").drain();
  EXPECT_EQ(Quality().nColorChannel, 1);
  // The fields are not in the record's order: the curve's fourth number, highlight 220, appears in
  // QUAL:204, and its fifth, gamma 2.5, in QUAL:203.
  const std::vector<std::string> red = {"200", "20", "30", "2.50", "220"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(State("QUAL:" + std::to_string(200 + i)).text, red[i]) << i;

  ShowTab(1);
  robot.choose("BASI:2", "Grayscale").drain();
  // Red is not on offer in grey, so the channel falls back to 0 and the fields must change from
  // the red curve's numbers to the master's.
  EXPECT_EQ(Quality().nColorChannel, 0);
  EXPECT_EQ(State("QUAL:1").items, (std::vector<std::string>{"RGB"}));
  EXPECT_EQ(State("QUAL:1").value, 1);
  const std::vector<std::string> master = {"255", "0", "0", "1.00", "255"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(State("QUAL:" + std::to_string(200 + i)).text, master[i]) << i;
  // The curve view has to follow the channel as well: a view still on red would give 200.
  EXPECT_EQ(Window().ImageQualityView().Value(zoneOutputHigh), 255);

  robot.choose("BASI:2", "Color (24-bit)").drain();
  // Going back to colour restores the four items but not the earlier choice of red.
  EXPECT_EQ(State("QUAL:1").items.size(), 4u);
  EXPECT_EQ(State("QUAL:1").value, 1) << "RGB stays chosen";
  EXPECT_EQ(Quality().nColorChannel, 0);
}

TEST_F(TabsTest, ImageQualityValueIsClampedStoredAndShown) {
  Open();
  ShowTab(2);
  Quality().nColorChannel = 2;  // the green channel is shown
  // The rows run in order on one curve, and the last depends on the one before: with shadow at
  // 200, a highlight of 150 is raised to 201. Gamma 12 is held to 10, and output high 0 becomes 1.
  struct Case {
    int zone;
    float value;
    const char* field;
    const char* text;
    float stored;
  } cases[] = {
      {zoneGamma, 12.0f, "QUAL:203", "10.00", 10.0f},
      {zoneOutputHigh, 0.0f, "QUAL:200", "1", 1.0f},
      {zoneShadow, 200.0f, "QUAL:202", "200", 200.0f},
      {zoneHighlight, 150.0f, "QUAL:204", "201", 201.0f},  // not at or below the shadow
  };
  // A zone number doubles as an index into the curve's floats, counted from fOutputHigh.
  // Reordering either the zones or the record's fields breaks this.
  const float* green = &Quality().toneCurve[2].fOutputHigh;
  for (const Case& c : cases) {
    // The last argument asks for keyboard focus. Only the first row, gamma, passes true, so the
    // later rows also show that a value set without it leaves the focus alone.
    Window().SetImageQualityValue(c.zone, c.value, c.zone == zoneGamma);
    EXPECT_EQ(State(c.field).text, c.text) << c.zone;
    EXPECT_FLOAT_EQ(green[c.zone], c.stored) << c.zone;
  }
  EXPECT_TRUE(State("QUAL:203").focused) << "a dragged value takes the keyboard to its field";
  EXPECT_FLOAT_EQ(Quality().toneCurve[0].fGamma, 1.0f) << "the master curve is not the one shown";
  // What the window put into a field is what its tick puts back after a paste.
  robot.paste("QUAL:203", "7").drain();
  // Called directly instead of waiting for the window's timer. The pasted 7 must give way to
  // 10.00, the text the window last wrote itself.
  Window().CheckEditTextValue();
  EXPECT_EQ(State("QUAL:203").text, "10.00");
  Window().SetImageQualityValue(5, 3.0f, true);  // no such zone: nothing changes
  EXPECT_EQ(State("QUAL:203").text, "10.00");
}

TEST_F(TabsTest, ImageQualityDefaultsResetEveryChannel) {
  Open();
  ShowTab(2);
  // Gives all the curves non-default numbers, so a reset of just the chosen channel would fail the
  // loop below.
  for (_ToneCurve& c : Quality().toneCurve) c = {100, 50, 60, 70, 3.0f};
  Quality().nColorChannel = 3;
  // The record's channel 3 is menu item 4. The menu is moved by hand because the line that sets
  // nColorChannel does not move it, and the check for item 1 would otherwise prove nothing.
  SetControl32BitValue(Control("QUAL:1"), 4);
  Quality().bSRGBConversion = 0;
  Quality().nThreshold = 40;
  robot.click("QUAL:2").drain();
  EXPECT_EQ(Quality().nColorChannel, 0);
  EXPECT_EQ(State("QUAL:1").value, 1);
  for (const _ToneCurve& c : Quality().toneCurve) {
    EXPECT_FLOAT_EQ(c.fOutputHigh, 255);
    EXPECT_FLOAT_EQ(c.fOutputLow, 0);
    EXPECT_FLOAT_EQ(c.fShadow, 0);
    EXPECT_FLOAT_EQ(c.fHighlight, 255);
    EXPECT_FLOAT_EQ(c.fGamma, 1.0f);
  }
  const std::vector<std::string> texts = {"255", "0", "0", "1.00", "255"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(State("QUAL:" + std::to_string(200 + i)).text, texts[i]) << i;
  EXPECT_EQ(Quality().bSRGBConversion, 1);
  EXPECT_EQ(State("QUAL:3").value, 1);
  EXPECT_EQ(Quality().nThreshold, 127);
  EXPECT_EQ(State("QUAL:401").text, "127");
  EXPECT_EQ(State("QUAL:402").value, 127);
}

TEST_F(TabsTest, BasicScanningDefaults) {
  Open();
  robot.choose("BASI:1", "Auto Document Feeder").drain();
  EXPECT_FALSE(State("MAIN:4").enabled) << "the preview shows the glass only";
  robot.choose("BASI:2", "Black & White")
      .choose("BASI:3", "Legal-14 (8.5 x 14\")")
      .choose("BASI:4", "100 dpi")
      .drain();
  // Entry 1 of the custom resolutions and of the custom zones is spoiled by hand, to show that the
  // defaults button restores these too and not just the menus.
  Basic().nCustomResolution[1] = 500;
  Window().m_CustomScanZone[1] = {1, 1, 2, 2};
  robot.click("BASI:9").drain();
  EXPECT_EQ(Basic().nScanSource, 0);
  EXPECT_EQ(Basic().nImageType, 2);
  // The record counts from 0 and the menus from 1, so resolution 4 is item 5 below and image type
  // 2 is item 3.
  EXPECT_EQ(Basic().nResolution, 4);
  EXPECT_EQ(Basic().nScanSize, 0) << "A4, the default size here";
  EXPECT_EQ(Basic().nCustomResolution[1], 250u);
  EXPECT_EQ(State("BASI:1").value, 1);
  EXPECT_EQ(State("BASI:2").value, 3);
  EXPECT_EQ(State("BASI:4").value, 5);
  // The custom resolution is part of the menu's text, so resetting the number to 250 has to
  // rewrite this item as well.
  EXPECT_EQ(State("BASI:4").items[10], "250 dpi");
  EXPECT_EQ(State("BASI:3").items.size(), 6u) << "the glass's sizes again";
  EXPECT_EQ(State("BASI:3").value, 1);
  EXPECT_TRUE(State("MAIN:4").enabled);
  // The zone's right edge in inches: 210 mm / 25.4 = 8.2677, in place of the 2 set above.
  EXPECT_FLOAT_EQ(Window().m_CustomScanZone[1][2], 8.2677f);
  // 2480 x 3507 pixels x 3 bytes = 26,092,080 bytes, and divided by 1,048,576 that is 24.88.
  EXPECT_EQ(State("MAIN:302").text, "24.88MB") << "A4 at 300 dpi in colour: 2480 by 3507 pixels";
  ShowTab(2);
  EXPECT_TRUE(State("QUAL:200").visible) << "the tab shows the colour controls again";
}

TEST_F(TabsTest, ImageOptionsDefaults) {
  Open();
  ShowTab(3);
  // Order matters for the last two steps: OPTI:8 is disabled while binding erase is off, so OPTI:7
  // is clicked before a size is chosen. The click on OPTI:3 turns off an option that is on by
  // default.
  robot.choose("OPTI:1", "More Sharpen")
      .choose("OPTI:2", "Newspaper(85lpi)")
      .choose("OPTI:14", "180 degrees")
      .click("OPTI:3")
      .click("OPTI:7")
      .choose("OPTI:8", "9mm (0.35\")")
      .drain();
  // Confirms that the choices above reached the record; without that, the checks after the reset
  // could pass on untouched defaults.
  ASSERT_EQ(Options().nEraseBinding, 9);
  robot.click("OPTI:13").drain();
  EXPECT_EQ(Options().nSharpness, 0);
  EXPECT_EQ(Options().nDescreen, 0);
  EXPECT_EQ(Options().nRotation, 0);
  EXPECT_EQ(Options().bEraseTopBottom, 1);
  EXPECT_EQ(Options().bEraseLeftRight, 1);
  EXPECT_EQ(Options().bEraseBinding, 0);
  for (const char* id : {"OPTI:1", "OPTI:2", "OPTI:14"}) EXPECT_EQ(State(id).value, 1) << id;
  // The size menus start at 0 mm, so 2 mm is the third item. OPTI:8 shows it too, although binding
  // erase is off and the menu is disabled.
  for (const char* id : {"OPTI:4", "OPTI:6", "OPTI:8"}) EXPECT_EQ(State(id).value, 3) << id << ": 2 mm";
  EXPECT_EQ(State("OPTI:3").value, 1);
  EXPECT_TRUE(State("OPTI:4").enabled);
  EXPECT_EQ(State("OPTI:7").value, 0);
  EXPECT_FALSE(State("OPTI:8").enabled);
}

TEST_F(TabsTest, PreviewToolButtonsTakeTurns) {
  Open();
  EXPECT_EQ(Window().PreviewTool(), 0);
  EXPECT_EQ(State("MAIN:8").value, 1);
  robot.click("MAIN:9").drain();
  EXPECT_EQ(Window().PreviewTool(), 1);
  EXPECT_EQ(State("MAIN:9").value, 1);
  EXPECT_EQ(State("MAIN:8").value, 0) << "the old tool's button pops up";
  // The third tool is picked by its command, not by a click, and must still release the button of
  // the tool before it.
  ASSERT_TRUE(Command("REDU"));
  EXPECT_EQ(Window().PreviewTool(), 2);
  EXPECT_EQ(State("MAIN:9").value, 0);
  robot.click("MAIN:8").drain();
  EXPECT_EQ(Window().PreviewTool(), 0);
  EXPECT_EQ(State("MAIN:8").value, 1);
}

// The default paper size follows the measurement category of a locale the process really has.
TEST_F(TabsTest, DefaultSizeFollowsTheLocale) {
  struct Case {
    const char* locale;
    int size;
    const char* item;
    const char* width;  // in inches
  } cases[] = {{"de_DE.UTF-8", 0, "A4 (210 x 297 mm)", "8.27 in"},
               {"en_US.UTF-8", 3, "Letter (8.5 x 11\")", "8.50 in"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    // LC_ALL would override LC_MEASUREMENT, so it is unset, and LANG gives the other categories a
    // plain fallback. The old values return at the end of each pass.
    testsupport::ScopedEnv all("LC_ALL", std::nullopt), measurement("LC_MEASUREMENT", c.locale),
        lang("LANG", "C");
    // An empty name makes setlocale read the environment just set; it returns null when the system
    // lacks that locale.
    ASSERT_NE(std::setlocale(LC_MEASUREMENT, ""), nullptr) << "tools/setup generates " << c.locale;
    Open();
    // The category goes back to "C" as soon as the window is open, so the checks below rest on the
    // size picked during Open and later tests do not inherit the locale.
    std::setlocale(LC_MEASUREMENT, "C");
    EXPECT_EQ(MainScanSettingDlg::g_DefaultScansize, c.size);
    EXPECT_EQ(Basic().nScanSize, c.size);
    carbon::ControlState size = State("BASI:3");
    // Item values count from 1. Stopping at 0 keeps the index below from wrapping round to a huge
    // number.
    ASSERT_GT(size.value, 0);
    EXPECT_EQ(size.items[size.value - 1], c.item);
    robot.choose("MAIN:7", "Inches").drain();
    EXPECT_EQ(State("MAIN:300").text, c.width);
    // The Basic Scanning defaults take the same size.
    robot.choose("BASI:3", "B5 (182 x 257 mm)").click("BASI:9").drain();
    // B5 was chosen just before the click, so the size can only be right if the button put it
    // back.
    EXPECT_EQ(Basic().nScanSize, c.size);
    // The source is closed fully, so that the next pass opens it anew and picks its size under the
    // other locale.
    ASSERT_EQ(src.Disable(), TWRC_SUCCESS);
    ASSERT_EQ(src.Close(), TWRC_SUCCESS);
  }
}

TEST_F(TabsTest, SizeTextsOfLetterInEachUnitAndTheEraseSizes) {
  Open();
  robot.choose("BASI:3", "Letter (8.5 x 11\")").drain();
  struct Case {
    const char* unit;
    const char* width;
  } cases[] = {
      {"Inches", "8.50 in"}, {"Centimeters", "21.59 cm"}, {"Millimeters", "215.9mm"}, {"Pixels", "2550 px"}};
  for (const Case& c : cases) {
    // 8.5 inches is 21.59 cm, 215.9 mm, or 2550 pixels at 300 dpi. The data size ignores the unit:
    // 2550 x 3300 x 3 bytes is 24.08 MB each time.
    robot.choose("MAIN:7", c.unit).drain();
    EXPECT_EQ(State("MAIN:300").text, c.width);
    EXPECT_EQ(State("MAIN:302").text, "24.08MB");
  }
  // Python's formatting as the oracle for the 21 erase sizes.
  int status = -1;
  std::string want = testsupport::ProgramStdout(
      {"python3", "-c", "for n in range(21): print('%dmm (%0.2f\")' % (n, n / 25.4))"}, &status);
  ASSERT_EQ(status, 0);
  std::vector<std::string> lines;
  std::istringstream in(want);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Getline adds no empty entry for the final newline, so 0 to 20 mm gives exactly 21 lines, for
  // example 9mm (0.35").
  ASSERT_EQ(lines.size(), 21u);
  for (const char* id : {"OPTI:4", "OPTI:6", "OPTI:8"}) EXPECT_EQ(State(id).items, lines) << id;
}

// The window's Scan as a host sees it: the feeder's pages, then a second Scan from the same window
// (its ticks on the virtual clock).
class WindowScanTest : public ScanningTest {
 protected:
  // Virtual time starts before any window exists, so the window's timers run on it from the start
  // and move when the test advances it. The progress pause is replaced by an empty function, so
  // scans do not wait.
  void SetUp() override {
    core::Clock::useVirtualTime(core::Date());
    ui::engine().reset();
    carbon::ResetRecordedState();
    ScanningTest::SetUp();
    g_pfnCreateMainScanSettingDlg = [] {
      return static_cast<MainScanSettingCore*>(new MainScanSettingDlg(
          core::Bundle::open(std::string(SUITE_SOURCE_DIR_FOR_TESTS) + "/resources/halvor7twn/Resources")));
    };
    g_pfnProgressPause = [](unsigned) {};
    m_bPreviewScan = false;
  }
  // Real time returns last, after the base class has closed what was still using the virtual
  // clock.
  void TearDown() override {
    ScanningTest::TearDown();
    core::Clock::useRealTime();
  }
  // One page in 64 KB memory pieces; its bytes, or empty when the transfer did not end the page.
  std::vector<std::uint8_t> TakePage() {
    std::vector<std::uint8_t> image, mem(64 * 1024);
    // Bounds the loop, so a transfer that never reports its end gives an empty page instead of
    // hanging the test.
    for (int guard = 0; guard < 100000; ++guard) {
      TW_IMAGEMEMXFER x{};
      x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
      x.Memory.Length = static_cast<TW_UINT32>(mem.size());
      x.Memory.TheMem = mem.data();
      TW_UINT16 rc = src.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
      if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) return {};
      // Only BytesWritten bytes are valid; a piece may fill less than the buffer.
      image.insert(image.end(), mem.begin(), mem.begin() + x.BytesWritten);
      if (rc == TWRC_XFERDONE) return image;
    }
    return {};
  }
  // The record starts at zero, so a call that fails without filling it also reads as no pages
  // left.
  TW_UINT16 EndXfer() {
    TW_PENDINGXFERS pending{};
    src.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    return pending.Count;
  }
  MainScanSettingDlg& Window() { return *dynamic_cast<MainScanSettingDlg*>(g_pMainScanSettingDlg); }
  ui::Robot robot;
};

TEST_F(WindowScanTest, FeederPagesThenASecondScan) {
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string("adf=1;pages=3"));
  Reach(400);
  ASSERT_EQ(src.Enable(true), TWRC_SUCCESS);
  // The source is chosen first because the list of paper sizes depends on it.
  robot.choose("BASI:1", "Auto Document Feeder")
      .choose("BASI:2", "Grayscale")
      .choose("BASI:4", "150 dpi")
      .choose("BASI:3", "A5 (148 x 210 mm)")
      .drain();
  EXPECT_TRUE(SentRequests().empty());
  robot.click("MAIN:5").drain();
  ASSERT_EQ(gCurrentState, 600);
  ASSERT_EQ(SentRequests().size(), 1u);
  EXPECT_EQ(SentRequests()[0].msg, MSG_XFERREADY);
  TW_IMAGELAYOUT layout{};
  ASSERT_EQ(src.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
  // A5 is 5.827 inches wide, so the left edge lies at (8.5 - 5.827) / 2 = 1.337. The tolerance is
  // one step of a FIX32 fraction; the width below allows two, as both edges are rounded.
  EXPECT_NEAR(FIX32ToFloat(layout.Frame.Left), (8.5 - 148 / 25.4) / 2, 1.0 / 65536)
      << "centred in the feeder";
  EXPECT_NEAR(FIX32ToFloat(layout.Frame.Right) - FIX32ToFloat(layout.Frame.Left), 148 / 25.4, 1.0 / 32768);
  TW_IMAGEINFO info{};
  ASSERT_EQ(src.Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
  EXPECT_EQ(info.PixelType, TWPT_GRAY);
  EXPECT_EQ(info.XResolution.Whole, 150);
  // The count says whether more follows, not how many: with two pages left after the first it is
  // still 1, and it drops to 0 after the third.
  const std::vector<TW_UINT16> counts = {1, 1, 0};
  for (TW_UINT16 want : counts) {
    std::vector<std::uint8_t> page = TakePage();
    // Grey takes one byte per pixel and the rows carry no padding, so the page's size is width
    // times length.
    EXPECT_EQ(page.size(),
              static_cast<std::size_t>(info.ImageWidth) * static_cast<std::size_t>(info.ImageLength));
    EXPECT_EQ(EndXfer(), want);
  }
  EXPECT_EQ(SentRequests().size(), 1u) << "the pages of one Scan are announced once";

  // The window comes forward on its ticks and scans again (the feeder is empty now: the glass).
  core::RunLoop::main().advanceTime(34 / 32.0);
  EXPECT_TRUE(Window().IsActive());
  robot.choose("BASI:1", "Document Glass").click("MAIN:5").drain();
  EXPECT_TRUE(alerts.m_shown.empty());
  // The second Scan is a new announcement, unlike the later pages of the first.
  ASSERT_EQ(SentRequests().size(), 2u);
  EXPECT_EQ(SentRequests()[1].msg, MSG_XFERREADY);
  EXPECT_EQ(gCurrentState, 600);
  EXPECT_FALSE(TakePage().empty());
  EXPECT_EQ(EndXfer(), 0) << "one page from the glass";
  EXPECT_EQ(src.Disable(), TWRC_SUCCESS);
}

// Every command of the window's interface file, the pictures' and the tools' included.
const char* const kCommands[] = {
    "ABOU", "HELP", "PORT", "PREV", "SCAN", "QUIT", "RULE", "NORM", "ENLA", "REDU", "TABC", "SOUR", "COLO",
    "SIZE", "RESO", "SSBB", "CMBB", "REBB", "FAVO", "DALL", "DEBS", "CHAN", "SRGB", "THRE", "DEIQ", "SHAR",
    "DESC", "ROTA", "CHTB", "CBTB", "CHLR", "CBLR", "CHBE", "CBBE", "SPBB", "IRBB", "DEIO"};

TEST_F(TabsTest, WhileAScanRunsEveryCommandIsRefusedAndChangesNothing) {
  Open();
  // A copy of the whole record, compared byte by byte at the end, so a changed field is caught
  // without being named here.
  const _MainSetting before = MainScanSettingCore::m_MainSettings;
  // This flag alone stands for the running scan. The loop uses EXPECT, which carries on after a
  // failure, so the flag is cleared again even when a command is wrongly accepted.
  m_bPreviewScan = true;
  for (const char* id : kCommands) {
    HICommandExtended c;
    c.commandID = Code(id);
    EXPECT_FALSE(Window().HandleCommand(c)) << id;
  }
  m_bPreviewScan = false;
  EXPECT_EQ(std::memcmp(&before, &MainScanSettingCore::m_MainSettings, sizeof before), 0);
  EXPECT_TRUE(SentRequests().empty());
  EXPECT_EQ(Window().AboutDlg(), nullptr);
  EXPECT_FALSE(Window().SubDialogOpen());
}

TEST_F(TabsTest, CloseOfAHostThatCannotBeAskedEndsWithAStandInPage) {
  // Both ways of asking the host are removed before Open: its bundle identifier, and the group
  // flag by which it would declare itself a TWAIN 2 application.
  SetHostBundleIdentifier(std::nullopt);
  src.host.SupportedGroups = DG_CONTROL | DG_IMAGE;  // no DF_APP2 either
  Open();
  robot.click("MAIN:6").drain();
  ASSERT_EQ(SentRequests().size(), 1u);
  EXPECT_EQ(SentRequests()[0].msg, MSG_XFERREADY) << "the host is made to take a page instead";
  // Plays the host's side of the transfer; the check that the window is gone comes after it.
  ExpectStandInTransfer(src);
  EXPECT_EQ(g_pMainScanSettingDlg, nullptr) << "the window is gone";
}

}  // namespace
