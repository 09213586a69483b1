// The scan-settings window's preview pane, tools, tracker, rulers, tone curve, threshold and custom
// resolutions.
#include <gtest/gtest.h>

#include <strings.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "TwainTestSupport.h"
#include "carbon/Carbon.h"
#include "carbon/CarbonInternal.h"
#include "carbon/CarbonLayer.h"
#include "core/date.h"
#include "halvor7twn/CustomResolutionDlg.h"
#include "halvor7twn/FavoriteDlg.h"
#include "halvor7twn/MainScanSettingDlg.h"
#include "halvor7twn/MainScanSettingPane.h"
#include "halvor7twn/NetworkRediscovery.h"
#include "scanner/NetworkDiscovery.h"
#include "scanner/ScanGlobals.h"
#include "testsupport/TestSupport.h"
#include "ui/Engine.h"
#include "ui/Robot.h"

using namespace twaintest;

namespace {

const std::string kResources = std::string(SUITE_SOURCE_DIR_FOR_TESTS) + "/resources/halvor7twn/Resources";

// A bridge that gives the chart rows (R = x, G = y, B = 200) and lets a test act in the middle of the rows.
struct ChartDevice : PreviewDevice {
  // Called from inside ReadRow, after the row is filled and before it is counted, so a test can
  // send commands while the preview loop is still running.
  std::function<void(std::uint32_t row)> onRow;
  std::uint32_t read = 0;
  // Calls of ColorAdjust. Tests compare it before and after a change to tell whether the shown
  // preview was reprocessed.
  int adjusted = 0;
  int Open(bool, char*) override { return 0; }
  // Answers with exactly the size asked for, so the slot gets the 638 by 877 of the whole glass.
  int SetScanParameter(_ScanParameter* p) override {
    p->PixelNum = p->Width;
    p->LineNum = p->Length;
    return 0;
  }
  int StartScan() override { return 0; }
  int ReadRow(std::uint8_t* row, std::uint8_t* raw, std::uint32_t bpr, std::uint32_t* count) override {
    for (std::uint32_t x = 0; x < 638; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(x);
      row[3 * x + 1] = static_cast<std::uint8_t>(read);
      row[3 * x + 2] = 200;
    }
    // Sets just the first native row of the sixteen row-widths reported, the part ColorForPreview
    // picks up again.
    std::memcpy(raw, row, bpr);
    *count = 16 * bpr;
    if (onRow) onRow(read);
    ++read;
    return 0;
  }
  void StopScan() override {}
  void Close() override {}
  // Refuses the colour start, yet the tests expect a finished preview: a failure here must not
  // stop the scan.
  int ColorStart(const scanner::ADJUSTPARAMETER*, float) override { return -1; }
  void ColorEnd() override {}
  int ColorRow(std::uint8_t*, int) override { return 0; }
  // The neutral image: each output row's first native row, moved up into place.
  int ColorForPreview(std::uint8_t* d, std::uint8_t* s, const scanner::ADJUSTPARAMETER* p, float) override {
    const std::size_t bpr = halvor7twn::PreviewBytesPerRow(static_cast<std::uint32_t>(p->nWidth));
    // Row y moves from 16 x y row-widths down to y. Going upwards in y, a destination never
    // reaches a source row still to be moved, so this works within one buffer; memmove allows for
    // a row overlapping itself, as row 0 does when both pointers are equal.
    for (std::int32_t y = 0; y < p->nHeight; ++y) std::memmove(d + y * bpr, s + 16 * y * bpr, bpr);
    return 0;
  }
  int ColorAdjust(std::uint8_t*, const scanner::ADJUSTPARAMETER*) override {
    ++adjusted;
    return 0;
  }
  float HorizontalScale() override { return 0.25f; }
};

// Fixture that opens the scan-settings window over the simulated source and lets tests drive it by
// the robot, by direct commands or by Carbon calls. The window starts with its usual preview
// device; a test that needs known pixels calls UseChart() first.
class PreviewWindowTest : public ScanningTest {
 protected:
  void SetUp() override {
    ui::engine().reset();
    carbon::ResetRecordedState();
    ScanningTest::SetUp();
    g_bundle = core::Bundle::open(kResources);
    g_pfnCreateMainScanSettingDlg = [] {
      return static_cast<MainScanSettingCore*>(new MainScanSettingDlg(g_bundle));
    };
    // A global flag that is on during a preview; cleared so that a test which stopped midway
    // cannot block the commands of the next.
    m_bPreviewScan = false;
    Reach(400);
    ASSERT_EQ(src.Enable(true), TWRC_SUCCESS);
  }
  // Disables the source first, while the bundle the window was made from is still held. The result
  // is ignored.
  void TearDown() override {
    src.Disable();
    ScanningTest::TearDown();
    g_bundle.reset();
  }
  MainScanSettingDlg& Window() { return *dynamic_cast<MainScanSettingDlg*>(g_pMainScanSettingDlg); }
  MainScanSettingPane& Pane() { return *Window().Pane(); }
  CPreview& Preview() { return Pane().PreviewPane(); }
  WindowRef Ref() { return Window().GetWindowRef(); }
  // The array reference accepts just literals of four characters and their terminator, the form
  // FOUR takes. Without a window the main one is read; dialogs pass their own.
  carbon::ControlState State(const char (&signature)[5], SInt32 id, WindowRef w = nullptr) {
    carbon::ControlState s;
    EXPECT_TRUE(carbon::ReadControlState(w ? w : Ref(), ControlID{FOUR(signature), id}, &s))
        << signature << id;
    return s;
  }
  // Hands a command straight to the window's handler and returns whether it was taken. This skips
  // the buttons, so it also tests refusals that a disabled button would hide.
  bool Command(OSType id) {
    HICommandExtended c;
    c.commandID = id;
    return Window().HandleCommand(c);
  }
  // The preview takes ownership and the plain pointer returned is for looking on. It is good until
  // another SetDevice or the end of the window, so tests must not read it after either.
  ChartDevice* UseChart() {
    auto device = std::make_unique<ChartDevice>();
    ChartDevice* raw = device.get();
    Preview().SetDevice(std::move(device));
    return raw;
  }
  static std::shared_ptr<core::Bundle> g_bundle;
  ui::Robot robot;  // in charge: the windows show on no display
};
std::shared_ptr<core::Bundle> PreviewWindowTest::g_bundle;

TEST_F(PreviewWindowTest, PreviewShowsTheGlassAndRefusesCommandsWhileItRuns) {
  ChartDevice* chart = UseChart();
  std::vector<bool> refused;
  chart->onRow = [&](std::uint32_t row) {
    // Both commands must be refused. One value is pushed for row 100, so the check below for a
    // single true also proves that the row was reached.
    if (row == 100) refused.push_back(!Command(FOUR("QUIT")) && !Command(FOUR("SCAN")));
  };
  EXPECT_TRUE(Command(FOUR("PREV")));
  EXPECT_EQ(refused, std::vector<bool>{true}) << "Close and Scan wait for the preview";
  const PreviewSlot& slot = Preview().Slot(0);
  ASSERT_TRUE(slot.exists);
  EXPECT_EQ(slot.width, 638u);
  EXPECT_EQ(slot.height, 877u);
  EXPECT_EQ(Preview().PreviewRedraws(), 44);
  EXPECT_GE(chart->adjusted, 1) << "the shown image is the adjusted neutral one";
  EXPECT_FALSE(m_bPreviewScan);
  EXPECT_TRUE(Window().IsActive());
  // The colour histogram counts the luminance of the chart.
  const std::uint32_t* grays = Pane().GetGraysValues();
  ASSERT_NE(grays, nullptr);
  std::uint32_t total = 0;
  for (int i = 0; i < 256; ++i) total += grays[i];
  // Each pixel is counted once, 559526 in all, and the two padding bytes of each row are left out.
  EXPECT_EQ(total, 638u * 877u);
  // The real stand-ins give a preview too (the DXLLD stand-in reads 2551 native pixels a row).
  Preview().SetDevice(MakeBridgePreviewDevice());
  EXPECT_TRUE(Command(FOUR("PREV")));
  EXPECT_TRUE(Preview().Slot(0).exists);
}

// A device saved by name answers from a new address: the preview opens that one, as the scan does.
TEST_F(PreviewWindowTest, PreviewOfADeviceSavedByNameOpensTheAddressItAnswersFromNow) {
  // Keeps the address each preview opens, or "USB" when the network flag is off, and otherwise
  // serves the chart.
  struct OpenLog : ChartDevice {
    std::vector<std::string> opened;
    int Open(bool network, char* address) override {
      opened.push_back(network ? std::string(address) : "USB");
      return 0;
    }
  };
  auto device = std::make_unique<OpenLog>();
  OpenLog* log = device.get();
  Preview().SetDevice(std::move(device));
  // Static because the search replacement below is a lambda without captures; set to 0 separately
  // since a static keeps its value if the test is repeated.
  static int searches;
  searches = 0;
  auto* oldSearch = halvor7twn::g_pfnFindNetworkDevice;
  // Gives its answer through g_HostIP and not through the result, which is -1 even when the name
  // matches. The name is compared without case, so the stored "scanner1" is found as SCANNER1.
  halvor7twn::g_pfnFindNetworkDevice = [](char*, char*, scanner::AgentFoundCallback, void*, bool, char*) {
    ++searches;
    if (strcasecmp(scanner::g_HostName, "SCANNER1") == 0) std::strcpy(scanner::g_HostIP, "10.9.9.9");
    return -1;
  };
  scanner::_PortSetting& port = MainScanSettingCore::m_MainSettings.basicScanning.portSetting;
  const scanner::_PortSetting saved = port;
  std::strcpy(port.szMachineIP, "10.1.2.3");
  std::strcpy(port.szLocationIp, "scanner1");
  for (int mode : {2, 1, 0}) {
    port.nDeviceMode = static_cast<std::uint8_t>(mode);
    EXPECT_TRUE(Command(FOUR("PREV"))) << mode;
  }
  // Both the search pointer and the port settings outlive this test, so they are put back before
  // the results are compared.
  halvor7twn::g_pfnFindNetworkDevice = oldSearch;
  port = saved;
  EXPECT_EQ(log->opened, (std::vector<std::string>{"10.9.9.9", "10.1.2.3", "USB"}));
  EXPECT_EQ(searches, 1) << "only mode 2 searches";
}

TEST_F(PreviewWindowTest, AWindowClosedDuringThePreviewGoesWhenItReturns) {
  ChartDevice* chart = UseChart();
  std::vector<bool> open;
  chart->onRow = [&](std::uint32_t row) {
    // Closes the window from within the row loop. Disposal has to wait, because the running
    // preview still draws into the pane.
    if (row == 100) Window().Close();
    // The row just after the close and the very last one, 876.
    if (row == 101 || row == 876) open.push_back(Window().Pane() != nullptr && IsWindowVisible(Ref()));
  };
  EXPECT_TRUE(Command(FOUR("PREV")));
  EXPECT_EQ(open, (std::vector<bool>{true, true})) << "the rows still draw into the window";
  EXPECT_EQ(Window().Pane(), nullptr) << "disposed after the preview";
  EXPECT_FALSE(Window().PreviewScan()) << "nothing to preview into";
}

TEST_F(PreviewWindowTest, DraggedRectangleTurnsTheSizeToCustomWithItsZone) {
  UseChart();
  ASSERT_TRUE(Command(FOUR("PREV")));
  robot.choose("BASI:3", "A5 (148 x 210 mm)").drain();
  // The pop-up counts from 1 and nScanSize from 0, here and below: Custom Size is 5 in the
  // settings and 6 in the control.
  ASSERT_EQ(State("BASI", 3).value, 2);
  // The view lies at (10, 10) in the window; a new rectangle drawn from (350, 500) up to (60, 80),
  // outside the A5 area.
  ASSERT_EQ(carbon::Drag(Ref(), {360, 510}, {70, 90}, 4), noErr);
  robot.drain();
  EXPECT_EQ(MainScanSettingCore::m_MainSettings.basicScanning.nScanSize, 5);
  EXPECT_EQ(State("BASI", 3).value, 6) << "Custom Size";
  const CGRect zone = Preview().Tracker().Zone(0);
  const Rect r = Preview().Tracker().GetRect();
  // Rect lists top, left, bottom, right. The drag ran up and to the left, so the tracker must have
  // swapped the corners.
  EXPECT_EQ(r, (Rect{80, 60, 500, 350}));
  // Pixels at 300 dpi of the zone the tracker keeps.
  EXPECT_EQ(State("MAIN", 300).text, std::to_string(static_cast<int>(300 * zone.size.width + 0.1)) + " px");
  EXPECT_EQ(State("MAIN", 301).text, std::to_string(static_cast<int>(300 * zone.size.height + 0.1)) + " px");
  EXPECT_EQ(Window().m_CustomScanZone[0][2], static_cast<float>(zone.size.width));
  // The scan takes the dragged frame.
  robot.click("MAIN:5").drain();
  TW_IMAGELAYOUT layout{};
  ASSERT_EQ(src.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
  // Frame values are fixed point with 16 fraction bits, so they are compared within 0.001 instead
  // of exactly.
  EXPECT_NEAR(FIX32ToFloat(layout.Frame.Right) - FIX32ToFloat(layout.Frame.Left), zone.size.width, 0.001);
  EXPECT_NEAR(FIX32ToFloat(layout.Frame.Top), zone.origin.y, 0.001);
}

TEST_F(PreviewWindowTest, ZoomToolsAndScrollBars) {
  UseChart();
  ASSERT_TRUE(Command(FOUR("PREV")));
  // Enlarge picks the tool; the zoom changes with the click in the view that follows.
  EXPECT_TRUE(Command(FOUR("ENLA")));
  EXPECT_EQ(State("MAIN", 9).value, 1);
  EXPECT_EQ(State("MAIN", 8).value, 0);
  ASSERT_EQ(carbon::ClickAt(Ref(), 10 + 100, 10 + 100), noErr);
  robot.drain();
  EXPECT_EQ(Preview().Zoom().Scale(), 2);
  EXPECT_TRUE(State("MAIN", 10).enabled) << "reduce is possible now";
  EXPECT_EQ(State("MAIN", 12).maximum, 425) << "one page more at zoom 2";
  // The rulers relabel: pixels at 300 dpi every inch from zoom 2.
  RulerScale scale = Preview().Ruler().Scale(true, 3, 2, 0, 0);
  ASSERT_FALSE(scale.labels.empty());
  EXPECT_EQ(scale.labels[0].text, "300");
  // The right arrow moves the page 5 pixels.
  ControlID barID{FOUR("MAIN"), 12};
  ControlRef bar = nullptr;
  ASSERT_EQ(GetControlByID(Ref(), &barID, &bar), noErr);
  ASSERT_EQ(carbon::HoldScrollBarPart(bar, 21, 2), noErr);
  // The control and the zoom model each keep the position and must agree; the drawing offset is
  // its negative.
  EXPECT_EQ(GetControl32BitValue(bar), Preview().Zoom().Horizontal().value);
  EXPECT_EQ(Preview().Zoom().OffsetX(), -Preview().Zoom().Horizontal().value);
  // From 2, six clicks have to arrive at 8, the largest zoom.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(carbon::ClickAt(Ref(), 10 + 100, 10 + 100), noErr);
  robot.drain();
  EXPECT_EQ(Preview().Zoom().Scale(), 8);
  EXPECT_FALSE(State("MAIN", 9).enabled) << "the bound reached";
  ASSERT_EQ(carbon::ClickAt(Ref(), 10 + 100, 10 + 100), noErr);
  EXPECT_EQ(Preview().Zoom().Scale(), 8) << "Enlarge at 8 changes nothing";
  EXPECT_TRUE(Command(FOUR("REDU")));
  // More clicks than needed, as even steps of one take seven from 8 down to 1, so this also shows
  // that the zoom stops at 1.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(carbon::ClickAt(Ref(), 10 + 100, 10 + 100), noErr);
  EXPECT_EQ(Preview().Zoom().Scale(), 1);
  EXPECT_EQ(State("MAIN", 12).maximum, 0) << "nothing to scroll at zoom 1";
  // A new preview starts from zoom 1 with the selection tool.
  EXPECT_TRUE(Command(FOUR("PREV")));
  EXPECT_EQ(Preview().Mode(), 0);
  EXPECT_EQ(State("MAIN", 8).value, 1);
}

TEST_F(PreviewWindowTest, TypedCurveValuesAndSRGBReachThePreviewOnlyWhenChanged) {
  ChartDevice* chart = UseChart();
  ASSERT_TRUE(Command(FOUR("PREV")));
  ControlID tabID{FOUR("TABC"), 128};
  ControlRef tab = nullptr;
  ASSERT_EQ(GetControlByID(Ref(), &tabID, &tab), noErr);
  ASSERT_EQ(carbon::ChooseTab(tab, 2), noErr);
  // Taken after the preview and the tab change, both of which may adjust the image themselves.
  const int before = chart->adjusted;
  const float shadowX = Pane().QualityView().ZonePoint(zoneShadow).x;
  // Tab leaves the field, so the typed value is complete before the settings are read.
  robot.type("QUAL:202", "20").press(ui::Key::Tab).drain();
  const _ToneCurve& rgb = MainScanSettingCore::m_MainSettings.imageQuality.toneCurve[0];
  EXPECT_EQ(rgb.fShadow, 20);
  EXPECT_GT(Pane().QualityView().ZonePoint(zoneShadow).x, shadowX) << "the marker follows the typed value";
  EXPECT_GT(chart->adjusted, before) << "the preview follows at once";
  // The same value again leaves the preview alone.
  const int after = chart->adjusted;
  // Called with nothing changed, it must notice that the settings equal those already shown and
  // skip the work.
  Preview().ProcessImageQuality();
  EXPECT_EQ(chart->adjusted, after);
  // sRGB toggles reprocess.
  robot.click("QUAL:3").drain();
  EXPECT_GT(chart->adjusted, after);
}

TEST_F(PreviewWindowTest, CustomResolutionDialogFromTheResolutionPopUp) {
  auto& basic = MainScanSettingCore::m_MainSettings.basicScanning;
  // Resolution index 4 is pop-up value 5. Choosing Custom opens the dialog but must leave both as
  // they were until OK.
  ASSERT_EQ(basic.nResolution, 4);
  robot.choose("BASI:4", "Custom").drain();
  EXPECT_EQ(basic.nResolution, 4) << "the old resolution stays chosen";
  EXPECT_EQ(State("BASI", 4).value, 5);
  CCustomResolutionDlg* dialog = Window().CustomResolutionDlg();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->IsOpen());
  EXPECT_TRUE(Window().SubDialogOpen());
  WindowRef d = dialog->GetWindowRef();
  EXPECT_EQ(State("CURE", 1000, d).text, "75 dpi - 4800 dpi");
  EXPECT_EQ(State("CURE", 11, d).text, "125");
  EXPECT_EQ(State("CURE", 1, d).value, 1);
  // Escape closes and changes nothing.
  ASSERT_EQ(carbon::PressKey(d, "\x1b", 0), noErr);
  robot.drain();
  EXPECT_FALSE(dialog->IsOpen());
  EXPECT_FALSE(Window().SubDialogOpen());
  EXPECT_EQ(basic.nResolution, 4);

  robot.choose("BASI:4", "Custom").drain();
  // Fetched again for the second opening, together with its window, instead of relying on the
  // earlier pointers.
  dialog = Window().CustomResolutionDlg();
  d = dialog->GetWindowRef();
  robot.click("CURE:2");
  ControlID editID{FOUR("CURE"), 12};
  ControlRef edit = nullptr;
  ASSERT_EQ(GetControlByID(d, &editID, &edit), noErr);
  SetKeyboardFocus(d, edit, kControlEditTextPart);
  // Selects the three digits of the default, so that typing replaces them.
  ControlEditTextSelectionRec all{0, 3};
  SetControlData(edit, 0, kControlEditTextSelectionTag, sizeof all, &all);
  // The digits arrive in steps: 50 is below 75 and turns OK off, 500 turns it on again, and 5000
  // is over the limit and becomes 4800. A low value is left alone while typing, as it may be the
  // start of a valid one.
  ASSERT_EQ(carbon::TypeText(d, "50", 0), noErr);
  EXPECT_FALSE(State("CURE", 100, d).enabled) << "50 is below the minimum";
  ASSERT_EQ(carbon::TypeText(d, "0", 0), noErr);
  EXPECT_EQ(State("CURE", 12, d).text, "500");
  EXPECT_TRUE(State("CURE", 100, d).enabled);
  ASSERT_EQ(carbon::TypeText(d, "0", 0), noErr);
  EXPECT_EQ(State("CURE", 12, d).text, "4800") << "above the maximum, the maximum";
  ASSERT_EQ(carbon::TypeText(d, "x.", 0), noErr);
  EXPECT_EQ(State("CURE", 12, d).text, "4800") << "letters and points are ignored";
  robot.click("CURE:100").drain();
  EXPECT_FALSE(dialog->IsOpen());
  // Custom entries follow the fixed ones. With nine fixed on the glass the second custom is index
  // 10, so items[10] and, counting from 1, control value 11.
  EXPECT_EQ(basic.nResolution, 9 + 1) << "the fixed count and the second custom";
  EXPECT_EQ(basic.nCustomResolution[1], 4800u);
  EXPECT_EQ(State("BASI", 4).items[10], "4800 dpi");
  EXPECT_EQ(State("BASI", 4).value, 11);
}

TEST_F(PreviewWindowTest, CustomResolutionFieldsOnTheFeederAndOnLeaving) {
  MainScanSettingCore::m_MainSettings.basicScanning.nScanSource = 1;
  // The source was changed in the record alone; applying it lets the window, and then the dialog,
  // take over the feeder's limits.
  Window().ApplySetting(false);
  robot.choose("BASI:4", "Custom").drain();
  CCustomResolutionDlg* dialog = Window().CustomResolutionDlg();
  ASSERT_NE(dialog, nullptr);
  WindowRef d = dialog->GetWindowRef();
  EXPECT_EQ(State("CURE", 1000, d).text, "75 dpi - 600 dpi");
  ControlID id1{FOUR("CURE"), 11}, id3{FOUR("CURE"), 13};
  ControlRef e1 = nullptr, e3 = nullptr;
  ASSERT_EQ(GetControlByID(d, &id1, &e1), noErr);
  ASSERT_EQ(GetControlByID(d, &id3, &e3), noErr);
  SetKeyboardFocus(d, e1, kControlEditTextPart);
  ControlEditTextSelectionRec all{0, 3};
  SetControlData(e1, 0, kControlEditTextSelectionTag, sizeof all, &all);
  ASSERT_EQ(carbon::TypeText(d, "1200", 0), noErr);
  EXPECT_EQ(State("CURE", 11, d).text, "600") << "the feeder's maximum";
  // 50, then the focus moves on: the field becomes the minimum.
  SetControlData(e1, 0, kControlEditTextSelectionTag, sizeof all, &all);
  ASSERT_EQ(carbon::TypeText(d, "50", 0), noErr);
  EXPECT_FALSE(State("CURE", 100, d).enabled);
  // Leaving the field is what raises 50 to the minimum of 75, since only then is the number known
  // to be finished.
  robot.click("CURE:13").drain();
  SetKeyboardFocus(d, e3, kControlEditTextPart);
  // Selects the third custom resolution, whose field is then emptied.
  ASSERT_EQ(carbon::ClickControl(d, {FOUR("CURE"), 3}), noErr);
  robot.drain();
  EXPECT_EQ(State("CURE", 11, d).text, "75");
  EXPECT_TRUE(State("CURE", 100, d).enabled);
  // An emptied field reads as the minimum on OK.
  std::string empty;
  SetControlData(e3, 0, kControlEditTextCFStringTag, sizeof empty, &empty);
  robot.click("CURE:100").drain();
  EXPECT_EQ(dialog->Values()[2], 75);
  // The feeder has fewer fixed resolutions than the glass, so the same custom slot gets another
  // index: 6 + 2 = 8.
  EXPECT_EQ(MainScanSettingCore::m_MainSettings.basicScanning.nResolution, 6 + 2)
      << "feeder: 6 fixed + custom 3";
}

// The names as the list shows them, in its order, so tests check sorting as well as content.
std::vector<std::string> ListNames(CFavoriteDlg& dialog) {
  ControlID id{FOUR("FAVO"), 5};
  ControlRef list = nullptr;
  GetControlByID(dialog.GetWindowRef(), &id, &list);
  return carbon::DataBrowserColumnTexts(list, FOUR("NAME"));
}

TEST_F(PreviewWindowTest, FavouritesSaveRenameDeleteAndApply) {
  auto& settings = MainScanSettingCore::m_MainSettings;
  // Letter is size 3 in the settings and value 4 in the pop-up. Both come back at the end, after
  // Apply.
  robot.choose("BASI:3", "Letter (8.5 x 11\")").drain();
  settings.imageQuality.toneCurve[0].fShadow = 20;
  robot.click("BASI:7").drain();
  CFavoriteDlg* dialog = Window().FavoriteDlg();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->IsOpen());
  WindowRef d = dialog->GetWindowRef();
  EXPECT_EQ(ListNames(*dialog), std::vector<std::string>{"Current Setting"});
  EXPECT_FALSE(State("FAVO", 3, d).enabled) << "the current settings are never deleted";
  EXPECT_EQ(State("FAVO", 252, d).text, "Letter (8.5 x 11\")");
  EXPECT_EQ(State("FAVO", 350, d).text, "20");
  EXPECT_EQ(State("FAVO", 455, d).text, "Local Device");

  // A name any slot has, in any case, is refused with the alert.
  robot.type("FAVO:6", "current SETTING").drain();
  robot.click("FAVO:2").answer(1).drain();
  ASSERT_FALSE(carbon::ShownStandardAlerts().empty());
  EXPECT_EQ(carbon::ShownStandardAlerts().back().explanation, "The specified name already exists.");
  // One item, the current settings: the refused name added nothing.
  EXPECT_EQ(dialog->List().ItemCount(), 1);
  // Sets the field directly, which replaces the refused name; typing would start from what is
  // there.
  std::string name = "Office 1";
  ControlID nameID{FOUR("FAVO"), 6};
  ControlRef field = nullptr;
  ASSERT_EQ(GetControlByID(d, &nameID, &field), noErr);
  SetControlData(field, 0, kControlEditTextCFStringTag, sizeof name, &name);
  robot.click("FAVO:2").drain();
  EXPECT_EQ(ListNames(*dialog), (std::vector<std::string>{"Current Setting", "Office 1"}));
  // Read back from the file and not from the dialog. "Current Setting" is an entry of the list
  // alone and is not saved, hence one entry against two in the list.
  std::vector<FavoriteEntry> saved = LoadFavoriteFile(*FavoriteFilePath());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].record.imageQuality.toneCurve[0].fShadow, 20);

  // The favourite selected: Rename, Delete and Apply; a rename that only changes case is taken.
  ControlID listID{FOUR("FAVO"), 5};
  ControlRef list = nullptr;
  ASSERT_EQ(GetControlByID(d, &listID, &list), noErr);
  // Item 1 is the current settings, so the first favourite is item 2.
  ASSERT_EQ(carbon::ClickDataBrowserItem(list, 2, 0), noErr);
  dialog->ListSelectChanged();
  EXPECT_EQ(State("FAVO", 2, d).title, "Rename");
  EXPECT_TRUE(State("FAVO", 4, d).enabled);
  name = "OFFICE 1";
  SetControlData(field, 0, kControlEditTextCFStringTag, sizeof name, &name);
  // With a favourite selected, saving renames it. The check for existing names must leave out the
  // entry itself, or a change of case alone would be refused.
  dialog->SaveFavorite();
  EXPECT_EQ(ListNames(*dialog), (std::vector<std::string>{"Current Setting", "OFFICE 1"}));

  // Delete answered No keeps it.
  ASSERT_EQ(carbon::ClickDataBrowserItem(list, 2, 0), noErr);
  robot.click("FAVO:3").answer("No").drain();
  EXPECT_EQ(dialog->List().ItemCount(), 2);

  // Apply brings the settings back over changed ones.
  settings.imageQuality.toneCurve[0].fShadow = 0;
  settings.basicScanning.nScanSize = 0;
  ASSERT_EQ(carbon::ClickDataBrowserItem(list, 2, 0), noErr);
  dialog->ListSelectChanged();
  robot.click("FAVO:4").drain();
  EXPECT_FALSE(dialog->IsOpen());
  EXPECT_FALSE(Window().SubDialogOpen());
  EXPECT_EQ(settings.imageQuality.toneCurve[0].fShadow, 20);
  EXPECT_EQ(settings.basicScanning.nScanSize, 3);
  EXPECT_EQ(State("QUAL", 202).text, "20");
  EXPECT_EQ(State("BASI", 3).value, 4);

  // Delete answered Yes removes it from the list and the file.
  robot.click("BASI:7").drain();
  // The dialog was closed by Apply, so its window and list are looked up again.
  dialog = Window().FavoriteDlg();
  d = dialog->GetWindowRef();
  ASSERT_EQ(GetControlByID(d, &listID, &list), noErr);
  ASSERT_EQ(carbon::ClickDataBrowserItem(list, 2, 0), noErr);
  robot.click("FAVO:3").answer("Yes").drain();
  EXPECT_EQ(ListNames(*dialog), std::vector<std::string>{"Current Setting"});
  EXPECT_TRUE(LoadFavoriteFile(*FavoriteFilePath()).empty());
}

TEST_F(PreviewWindowTest, FavouritesStopAtEighteenAndSummariseCustomSizes) {
  std::vector<FavoriteEntry> entries;
  // Fills the file to the limit before the dialog first opens, without going through the dialog's
  // own checks.
  for (int i = 1; i <= 18; ++i) {
    FavoriteEntry e{"B " + std::to_string(i), MainScanSettingCore::m_MainSettings};
    e.record.basicScanning.nScanSize = 5;
    e.record.basicScanning.fScanZone[2] = 8.5f;
    e.record.basicScanning.fScanZone[3] = 11;
    entries.push_back(e);
  }
  ASSERT_TRUE(DumpFavoriteFile(*FavoriteFilePath(), entries));
  robot.choose("MAIN:7", "Millimeters").drain();
  robot.click("BASI:7").drain();
  CFavoriteDlg* dialog = Window().FavoriteDlg();
  ASSERT_NE(dialog, nullptr);
  WindowRef d = dialog->GetWindowRef();
  std::vector<std::string> names = ListNames(*dialog);
  ASSERT_EQ(names.size(), 19u);
  EXPECT_EQ(names[9], "B 9");
  // Sorted as plain text, "B 10" would come right after "B 1" and ahead of "B 2".
  EXPECT_EQ(names[10], "B 10") << "numbers sort by value";
  EXPECT_FALSE(State("FAVO", 6, d).enabled) << "no 19th favourite";
  EXPECT_FALSE(State("FAVO", 2, d).enabled);
  // Calls past the disabled button, so the limit must hold in the method as well.
  dialog->SaveFavorite();  // a forced 'SAVE'
  EXPECT_EQ(dialog->List().ItemCount(), 19);
  ControlID listID{FOUR("FAVO"), 5};
  ControlRef list = nullptr;
  ASSERT_EQ(GetControlByID(d, &listID, &list), noErr);
  ASSERT_EQ(carbon::ClickDataBrowserItem(list, 2, 0), noErr);
  dialog->ListSelectChanged();
  // The zone is kept in inches: 8.5 x 25.4 = 215.9 and 11 x 25.4 = 279.4.
  EXPECT_EQ(State("FAVO", 252, d).text, "Custom Size (215.9 x 279.4 mm)");
  robot.click("FAVO:1").drain();
  EXPECT_FALSE(dialog->IsOpen());
}

TEST_F(PreviewWindowTest, ThresholdTypedInTheWindowReachesThePreviewAtOnce) {
  ChartDevice* chart = UseChart();
  // The threshold controls show for black and white alone, so the mode is chosen before their tab
  // is opened.
  robot.choose("BASI:2", "Black & White").drain();
  ASSERT_TRUE(Command(FOUR("PREV")));
  ControlID tabID{FOUR("TABC"), 128};
  ControlRef tab = nullptr;
  ASSERT_EQ(GetControlByID(Ref(), &tabID, &tab), noErr);
  ASSERT_EQ(carbon::ChooseTab(tab, 2), noErr);
  ASSERT_TRUE(State("QUAL", 401).visible);
  // Counted after the preview, so the increase below comes from the typing.
  const int before = chart->adjusted;
  robot.click("QUAL:401").drain();
  ControlRef field = Pane().Threshold().Field();
  ControlEditTextSelectionRec all{0, 3};
  SetControlData(field, 0, kControlEditTextSelectionTag, sizeof all, &all);
  // 300 is above the largest threshold and becomes 255 at once, with all three digits selected so
  // that the next key starts a new number.
  robot.type("QUAL:401", "300").drain();
  EXPECT_EQ(State("QUAL", 401).text, "255");
  ControlEditTextSelectionRec selection{};
  ASSERT_EQ(GetControlData(field, 0, kControlEditTextSelectionTag, sizeof selection, &selection, nullptr),
            noErr);
  EXPECT_EQ(selection.selStart, 0);
  EXPECT_EQ(selection.selEnd, 3) << "the clamped value is selected";
  EXPECT_EQ(State("QUAL", 402).value, 255) << "the slider follows";
  EXPECT_EQ(MainScanSettingCore::m_MainSettings.imageQuality.nThreshold, 255);
  EXPECT_GT(chart->adjusted, before) << "a typed value reprocesses at once";
  // A fourth digit and a point are refused; the last digit deleted reads as 1.
  ControlEditTextSelectionRec end{3, 3};
  SetControlData(field, 0, kControlEditTextSelectionTag, sizeof end, &end);
  // The caret stands at the end with nothing selected, so the 9 would be a fourth digit.
  robot.type("QUAL:401", "9.").drain();
  EXPECT_EQ(State("QUAL", 401).text, "255");
  SetControlData(field, 0, kControlEditTextSelectionTag, sizeof all, &all);
  // The 7 replaces the selected text and Delete then empties the field, which must not leave the
  // threshold at 0.
  robot.type("QUAL:401", "7").press(ui::Key::Delete).drain();
  EXPECT_EQ(State("QUAL", 401).text, "1");
  EXPECT_EQ(MainScanSettingCore::m_MainSettings.imageQuality.nThreshold, 1);
  // Nothing changed: the next tick leaves the preview alone.
  const int typed = chart->adjusted;
  // Long enough for the window's periodic work to run; it must not adjust an image whose settings
  // are unchanged.
  robot.advance(1.5).drain();
  EXPECT_EQ(chart->adjusted, typed);
}

// python3's reading of Favorite4410.dat: the count, then "name|size|x,y,w,h|shadow|gamma" per entry.
std::string PythonReadsFavourites(const std::string& path) {
  // The layout is spelled out here apart from the C++ types: a 4-byte tag, a count byte, then 1411
  // bytes per entry, of which 255 are the name and 1156 the settings record. The length is
  // asserted, so a file cut short fails too. If the record changes, these offsets must change with
  // it.
  const std::string script = R"(import struct, sys
d = open(sys.argv[1], 'rb').read()
assert d[:4] == b'33.1' and len(d) == 5 + 1411 * d[4], len(d)
print(d[4])
for k in range(d[4]):
    e = d[5 + 1411 * k:5 + 1411 * (k + 1)]
    r = e[255:]
    zone = struct.unpack_from('<4f', r, 16)
    shadow, gamma = struct.unpack_from('<f', r, 1064 + 8)[0], struct.unpack_from('<f', r, 1064 + 16)[0]
    print('%s|%d|%s|%g|%g' % (e[:255].split(b'\0')[0].decode('utf-8'), r[3], ','.join('%g' % z for z in zone),
                              shadow, gamma))
)";
  int status = 0;
  std::string out = testsupport::ProgramStdout({"python3", "-c", script, path}, &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

TEST_F(PreviewWindowTest, FavouriteTheWindowWroteIsWhatPythonReadsAndAFullDiskKeepsTheOldFile) {
  auto& settings = MainScanSettingCore::m_MainSettings;
  robot.choose("BASI:3", "Letter (8.5 x 11\")").drain();
  settings.imageQuality.toneCurve[0].fShadow = 20;
  settings.imageQuality.toneCurve[0].fGamma = 1.5f;
  robot.click("BASI:7").drain();
  CFavoriteDlg* dialog = Window().FavoriteDlg();
  ASSERT_NE(dialog, nullptr);
  robot.type("FAVO:6", "Office 1").click("FAVO:2").drain();
  const std::string path = *FavoriteFilePath();
  const float* zone = settings.basicScanning.fScanZone;
  char line[200];
  // Both programs print with %g, so the same floats give the same text. The line serves every
  // favourite in this test, because the settings stay the same between saves.
  std::snprintf(line, sizeof line, "|3|%g,%g,%g,%g|20|1.5\n", zone[0], zone[1], zone[2], zone[3]);
  EXPECT_EQ(PythonReadsFavourites(path), "1\nOffice 1" + std::string(line));
  const std::string before = testsupport::ReadFile(path);

  // The disk full: the write fails, the old file stays whole, no temporary file is left, and (as
  // written) no alert is shown; the list still holds the new name for this session.
  const std::size_t alerts = carbon::ShownStandardAlerts().size();
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Passing the size limit raises SIGXFSZ, which would end the process by default. Ignored, it
  // leaves the write to fail with an error, as on a full disk.
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Two entries take 5 + 2 x 1411 = 2827 bytes and three take 4238. Only the soft limit is
  // lowered, so it can be raised again without privileges.
  small.rlim_cur = 3000;  // room for two entries, not three
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  robot.type("FAVO:6", "Office 2").click("FAVO:2").drain();
  robot.type("FAVO:6", "Office 3").click("FAVO:2").drain();
  // Lifted before any check, so that the limit cannot disturb the reading program or later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  // The current settings and three favourites: the list has one more than the file.
  EXPECT_EQ(dialog->List().ItemCount(), 4);
  EXPECT_EQ(carbon::ShownStandardAlerts().size(), alerts);
  const std::string kept = testsupport::ReadFile(path);
  EXPECT_EQ(PythonReadsFavourites(path), "2\nOffice 1" + std::string(line) + "Office 2" + line)
      << "the write of two entries fits";
  // Shows that the second save did reach the disk, so the old file kept is that of two entries and
  // not the first.
  EXPECT_NE(kept, before);
  const std::string folder = path.substr(0, path.rfind('/'));
  // The final dot in the pattern lets the favourites file itself pass and catches names made by
  // adding a suffix to it.
  for (const std::string& f : testsupport::FilesIn(folder))
    EXPECT_EQ(f.find("Favorite4410.dat."), std::string::npos) << "temporary file left: " << f;
  robot.click("FAVO:1").drain();
}

TEST_F(PreviewWindowTest, CustomResolution250ScansA250DpiPage) {
  auto& basic = MainScanSettingCore::m_MainSettings.basicScanning;
  robot.choose("BASI:3", "Letter (8.5 x 11\")").choose("BASI:4", "Custom").drain();
  CCustomResolutionDlg* dialog = Window().CustomResolutionDlg();
  ASSERT_NE(dialog, nullptr);
  WindowRef d = dialog->GetWindowRef();
  ControlID editID{FOUR("CURE"), 11};
  ControlRef edit = nullptr;
  ASSERT_EQ(GetControlByID(d, &editID, &edit), noErr);
  SetKeyboardFocus(d, edit, kControlEditTextPart);
  ControlEditTextSelectionRec all{0, 3};
  SetControlData(edit, 0, kControlEditTextSelectionTag, sizeof all, &all);
  ASSERT_EQ(carbon::TypeText(d, "250", 0), noErr);
  // Selects the first custom resolution before OK, since the radio decides which of the fields is
  // used.
  robot.click("CURE:1").click("CURE:100").drain();
  ASSERT_FALSE(dialog->IsOpen());
  // The first custom entry comes right after the nine fixed ones, so the pop-up list holds it at
  // items[9].
  EXPECT_EQ(basic.nResolution, 9 + 0);
  EXPECT_EQ(basic.nCustomResolution[0], 250u);
  EXPECT_EQ(State("BASI", 4).items[9], "250 dpi");
  robot.click("MAIN:5").drain();
  ASSERT_EQ(gCurrentState, 600);
  TW_IMAGEINFO info{};
  ASSERT_EQ(src.Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
  EXPECT_EQ(info.XResolution.Whole, 250);
  EXPECT_EQ(info.YResolution.Whole, 250);
  EXPECT_EQ(info.ImageWidth, 2125) << "8.5 inches at 250 dpi";
  EXPECT_EQ(info.ImageLength, 2750);
  // The page itself, in memory pieces: its rows hold the negotiated size.
  std::vector<std::uint8_t> mem(64 * 1024);
  std::size_t bytes = 0;
  TW_UINT16 rc = TWRC_SUCCESS;
  TW_UINT32 rows = 0, bytesPerRow = 0;
  // Counts the piece before looking at its result, so the last one, which returns TWRC_XFERDONE,
  // is included. The guard ends a transfer that never finishes, and the check after the loop then
  // fails.
  for (int guard = 0; guard < 100000 && rc == TWRC_SUCCESS; ++guard) {
    TW_IMAGEMEMXFER x{};
    rc = src.MemoryPiece(mem, x);
    bytes += x.BytesWritten;
    rows += x.Rows;
    bytesPerRow = x.BytesPerRow;
  }
  ASSERT_EQ(rc, TWRC_XFERDONE);
  EXPECT_EQ(rows, 2750u);
  // 2125 pixels of 3 bytes are 6375; a row may be longer because of padding, so this is a lower
  // bound.
  EXPECT_GE(bytesPerRow, 2125u * 3);
  EXPECT_EQ(bytes, static_cast<std::size_t>(bytesPerRow) * rows);
  TW_PENDINGXFERS pending{};
  // Ends the transfer, so that the source is not left in the middle of one when TearDown disables
  // it.
  src.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
}

TEST_F(PreviewWindowTest, FavouriteOffice1ComesBackAfterDisableAndEnable) {
  auto& settings = MainScanSettingCore::m_MainSettings;
  UseChart();
  ASSERT_TRUE(Command(FOUR("PREV")));
  ASSERT_EQ(carbon::Drag(Ref(), {360, 510}, {70, 90}, 4), noErr);
  robot.drain();
  ASSERT_EQ(State("BASI", 3).value, 6) << "Custom Size";
  settings.imageQuality.toneCurve[0].fShadow = 20;
  robot.click("BASI:7").drain();
  ASSERT_NE(Window().FavoriteDlg(), nullptr);
  // Copied after the dialog opened and before saving: earlier the record would lack the dragged
  // area and would not match the favourite.
  const scanner::_MainSetting saved = settings;  // the dialog copies the dragged area in
  const CGRect dragged = Preview().Tracker().Zone(0);
  ASSERT_NEAR(saved.basicScanning.fScanZone[2], dragged.size.width, 1e-5);
  robot.type("FAVO:6", "Office 1").click("FAVO:2").drain();
  ASSERT_EQ(LoadFavoriteFile(*FavoriteFilePath()).size(), 1u);
  robot.click("FAVO:1").drain();

  // The defaults in between, then the source disabled and enabled again: a new window.
  settings = scanner::gDefaultMainSettings;
  ASSERT_EQ(src.Disable(), TWRC_SUCCESS);
  // Enabling builds another window, so pointers to the old dialog, pane or chart are no longer
  // used from here on; Window() and Preview() look up the new ones.
  ASSERT_EQ(src.Enable(true), TWRC_SUCCESS);
  ASSERT_NE(g_pMainScanSettingDlg, nullptr);
  EXPECT_NE(State("BASI", 3).value, 6);
  robot.click("BASI:7").drain();
  CFavoriteDlg* dialog = Window().FavoriteDlg();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(ListNames(*dialog), (std::vector<std::string>{"Current Setting", "Office 1"}));
  ControlID listID{FOUR("FAVO"), 5};
  ControlRef list = nullptr;
  ASSERT_EQ(GetControlByID(dialog->GetWindowRef(), &listID, &list), noErr);
  ASSERT_EQ(carbon::ClickDataBrowserItem(list, 2, 0), noErr);
  dialog->ListSelectChanged();
  robot.click("FAVO:4").drain();
  EXPECT_FALSE(dialog->IsOpen());
  // Compares every byte, including fields that no control shows, so a field the favourite forgot
  // would be noticed.
  EXPECT_EQ(std::memcmp(&settings, &saved, sizeof saved), 0) << "the whole record comes back";
  EXPECT_EQ(State("BASI", 3).value, 6) << "Custom Size";
  EXPECT_EQ(State("QUAL", 202).text, "20");
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(Window().m_CustomScanZone[0][i], saved.basicScanning.fScanZone[i]) << i;
  // The area must get past the record into the new window's tracker as well. It passes through
  // float and display units on the way, hence the tolerance.
  const CGRect zone = Preview().Tracker().Zone(0);
  EXPECT_NEAR(zone.size.width, dragged.size.width, 1e-5) << "the tracker shows the area";
  EXPECT_NEAR(zone.size.height, dragged.size.height, 1e-5);
}

}  // namespace
