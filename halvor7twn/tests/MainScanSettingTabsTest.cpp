// The scan-settings window's tabs as a user sets them: the Image Quality controls by image type, the
// defaults buttons, the size texts and the preview tools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TwainTestSupport.h"
#include "carbon/Carbon.h"
#include "carbon/CarbonInternal.h"
#include "carbon/CarbonLayer.h"
#include "carbon/CarbonSystem.h"
#include "halvor7twn/MainScanSettingDlg.h"
#include "scanner/ScanGlobals.h"
#include "ui/Engine.h"
#include "ui/Robot.h"

using namespace twaintest;

namespace {

OSType Code(const std::string& s) {
  return static_cast<OSType>(static_cast<unsigned char>(s[0])) << 24 |
         static_cast<OSType>(static_cast<unsigned char>(s[1])) << 16 |
         static_cast<OSType>(static_cast<unsigned char>(s[2])) << 8 | static_cast<unsigned char>(s[3]);
}

// An enabled source with its window shown, driven by the robot.
class TabsTest : public TwainTest {
 protected:
  void SetUp() override {
    ui::engine().reset();
    carbon::ResetRecordedState();
    TwainTest::SetUp();
    g_pfnCreateMainScanSettingDlg = [] {
      return static_cast<MainScanSettingCore*>(new MainScanSettingDlg(
          core::Bundle::open(std::string(SUITE_SOURCE_DIR_FOR_TESTS) + "/resources/halvor7twn/Resources")));
    };
    m_bPreviewScan = false;
    Reach(400);
    ASSERT_EQ(src.Enable(true), TWRC_SUCCESS);
  }
  void TearDown() override {
    src.Disable();
    TwainTest::TearDown();
  }
  MainScanSettingDlg& Window() { return *dynamic_cast<MainScanSettingDlg*>(g_pMainScanSettingDlg); }
  carbon::ControlState State(const std::string& id) {
    carbon::ControlState s;
    EXPECT_TRUE(carbon::ReadControlState(Window().GetWindowRef(),
                                         {Code(id.substr(0, 4)), std::stoi(id.substr(5))}, &s))
        << id;
    return s;
  }
  ControlRef Control(const std::string& id) {
    ControlID cid{Code(id.substr(0, 4)), std::stoi(id.substr(5))};
    ControlRef c = nullptr;
    GetControlByID(Window().GetWindowRef(), &cid, &c);
    return c;
  }
  void ShowTab(SInt16 tab) { ASSERT_EQ(carbon::ChooseTab(Control("TABC:128"), tab), noErr); }
  bool Command(const char (&id)[5]) {
    HICommandExtended c;
    c.commandID = FOUR(id);
    return Window().HandleCommand(c);
  }
  static _ImageQuality& Quality() { return MainScanSettingCore::m_MainSettings.imageQuality; }
  static _ImageOptions& Options() { return MainScanSettingCore::m_MainSettings.imageOptions; }
  ui::Robot robot;  // in charge: the windows show on no display
  testsupport::PreferencesFolder prefs;
};

// The Image Quality controls and the image types that show them (0 black and white, 1 grey, 2 colour).
struct Shown {
  const char* id;
  bool types[3];
};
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
  Options().nSharpness = 2;
  Options().nDescreen = 3;
  const char* types[] = {"Black & White", "Grayscale", "Color (24-bit)"};
  for (int type : {2, 0, 1, 2}) {
    SCOPED_TRACE(types[type]);
    ShowTab(1);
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
    EXPECT_EQ(State("OPTI:1").value, type == 0 ? 1 : 3);
    EXPECT_EQ(State("OPTI:2").value, type == 0 ? 1 : 4);
    EXPECT_EQ(Options().nSharpness, 2);
    EXPECT_EQ(Options().nDescreen, 3);
  }
  // The picture command that cycles the type (colour to black and white) adapts the tab too.
  ASSERT_TRUE(Command("CMBB"));
  EXPECT_FALSE(State("QUAL:200").visible);
  EXPECT_TRUE(State("QUAL:402").visible);
}

TEST_F(TabsTest, GreyOffersOnlyTheMasterChannelAndColourKeepsIt) {
  ShowTab(2);
  EXPECT_EQ(State("QUAL:1").items, (std::vector<std::string>{"RGB", "Red", "Green", "Blue"}));
  // The red channel's own curve shows when it is chosen.
  Quality().toneCurve[1] = {200, 20, 30, 220, 2.5f};
  robot.choose("QUAL:1", "Red").drain();
  EXPECT_EQ(Quality().nColorChannel, 1);
  const std::vector<std::string> red = {"200", "20", "30", "2.50", "220"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(State("QUAL:" + std::to_string(200 + i)).text, red[i]) << i;

  ShowTab(1);
  robot.choose("BASI:2", "Grayscale").drain();
  EXPECT_EQ(Quality().nColorChannel, 0);
  EXPECT_EQ(State("QUAL:1").items, (std::vector<std::string>{"RGB"}));
  EXPECT_EQ(State("QUAL:1").value, 1);
  const std::vector<std::string> master = {"255", "0", "0", "1.00", "255"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(State("QUAL:" + std::to_string(200 + i)).text, master[i]) << i;
  EXPECT_EQ(Window().ImageQualityView().Value(zoneOutputHigh), 255);

  robot.choose("BASI:2", "Color (24-bit)").drain();
  EXPECT_EQ(State("QUAL:1").items.size(), 4u);
  EXPECT_EQ(State("QUAL:1").value, 1) << "RGB stays chosen";
  EXPECT_EQ(Quality().nColorChannel, 0);
}

TEST_F(TabsTest, ImageQualityValueIsClampedStoredAndShown) {
  ShowTab(2);
  Quality().nColorChannel = 2;  // the green channel is shown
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
  const float* green = &Quality().toneCurve[2].fOutputHigh;
  for (const Case& c : cases) {
    Window().SetImageQualityValue(c.zone, c.value, c.zone == zoneGamma);
    EXPECT_EQ(State(c.field).text, c.text) << c.zone;
    EXPECT_FLOAT_EQ(green[c.zone], c.stored) << c.zone;
  }
  EXPECT_TRUE(State("QUAL:203").focused) << "a dragged value takes the keyboard to its field";
  EXPECT_FLOAT_EQ(Quality().toneCurve[0].fGamma, 1.0f) << "the master curve is not the one shown";
  // What the window put into a field is what its tick puts back after a paste.
  robot.paste("QUAL:203", "7").drain();
  Window().CheckEditTextValue();
  EXPECT_EQ(State("QUAL:203").text, "10.00");
  Window().SetImageQualityValue(5, 3.0f, true);  // no such zone: nothing changes
  EXPECT_EQ(State("QUAL:203").text, "10.00");
}

TEST_F(TabsTest, ImageQualityDefaultsResetEveryChannel) {
  ShowTab(2);
  for (_ToneCurve& c : Quality().toneCurve) c = {100, 50, 60, 70, 3.0f};
  Quality().nColorChannel = 3;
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

}  // namespace
