// The Color Balance window run modally from the pane, driven by the robot: OK, Cancel, Default, bars,
// typed and stepped levels, grey mode.
#include <cups/ppd.h>

#include "PaneFixture.h"
#include "printdeck/ColorBalance4410.h"
#include "printdeck/PrinterPDE4410.h"

using namespace printdeck;
using namespace printdeck_test;

namespace {

// Drives the Color Balance window through its pane: a test calls show(), may seed levels in
// sharedState(), then run() queues the robot's steps and pushes the pane's button. The window's
// levels, check box state and target live in that shared state, so a test sets them before run()
// and reads them after it. Each run() hands back the writes recorded since the last take, which
// are compared by keyword order as well as by value. run() and window() cast the fixture's pane,
// so show() must come first.
class ColorBalance : public PrintdeckTest {
 protected:
  PrinterPDE4410& show() {
    callback = callbackFor(kPrinterPpd);
    pane = std::make_unique<PrinterPDE4410>(*callback, bundle);
    std::string error;
    pane->restoreValues(error);
    showInWindow(*pane);
    pane->willShow();
    callback->take();
    return static_cast<PrinterPDE4410&>(*pane);
  }
  // Opens the window from the pane's button, runs the steps inside it, and returns the writes.
  Writes run(const std::function<void(appkit::Robot&)>& steps) {
    // The steps are queued before the button is pushed because the window runs modally: they have
    // to play while it is open, and they must end with a button that closes it.
    auto& p = static_cast<PrinterPDE4410&>(*pane);
    steps(robot);
    robot.run([&] { p.colorBalanceButtonPushed(); });
    return callback->take();
  }
  // The fill colours of a row's seven segments: 'w' white, 'c' coloured.
  std::string bar(const std::array<appkit::NSBox*, 7>& row) {
    std::string out;
    for (appkit::NSBox* b : row) out += b->fillColor() == ui::Colour{1, 1, 1, 1, true} ? 'w' : 'c';
    return out;
  }
  // Hides the fixture's own window member: in these tests window() is the Color Balance
  // controller, and it is used only from robot steps, while the window is up.
  ColorBalance4410& window() { return *static_cast<PrinterPDE4410&>(*pane).colorBalance(); }
};

// The expected writes of an unchecked OK, in kColorDensityKeywords order; tests with other levels
// change single entries of it.
Writes zeros() {
  Writes w;
  for (const char* k : kColorDensityKeywords) w.emplace_back(k, "0");
  return w;
}

}  // namespace

TEST_F(ColorBalance, OkUncheckedGivesTwelveZeros) {
  show();
  // A level other than 0 shows that the zeros come from the unchecked box and not from the stored
  // levels.
  sharedState().ColorDensitySetting[4] = 2;
  EXPECT_EQ(run([](appkit::Robot& r) { r.click("okButton"); }), zeros());
  EXPECT_EQ(*sharedState().ColorBlanceRes, std::vector<int>(12, 0));
  EXPECT_EQ(sharedState().ColorDensitySetting[4], 2);  // the level itself stays
}

TEST_F(ColorBalance, OkCheckedSendsTheTypedAndSteppedLevelsInKeywordOrder) {
  show();
  Writes writes = run([](appkit::Robot& r) {
    // A level's index is three times the colour's position plus the row: Cyan is 1 and TextTwo is
    // row 1, so this sets level 4; Yellow's third row below is 3 * 3 + 2 = 11.
    r.click("EnableButton").choose("targetColorButton", "Cyan").type("TextTwo", "2");
    r.choose("targetColorButton", "Yellow");
    // Three presses on the lower arrow of the Shadows stepper (frame 170 162 19 26).
    for (int i = 0; i < 3; ++i) r.drag("ColorBalance", {179, 183}, {179, 183}, 0);
    r.click("okButton");
  });
  EXPECT_EQ(*sharedState().ColorBlanceRes, (std::vector<int>{0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, -3}));
  Writes expected = zeros();
  expected[4].second = "2";
  expected[11].second = "-3";
  EXPECT_EQ(writes, expected);
  EXPECT_TRUE(sharedState().CBstate);
  EXPECT_EQ(sharedState().CBtarget, 3);
  EXPECT_EQ(sharedState().statetargetColorButton, 3);
  // The recorder passes writes on, so the host's PPD must have the choice marked too.
  EXPECT_EQ(callback->host().markedChoice("ZRColorDensityCyanMid"), "2");
}

TEST_F(ColorBalance, CancelRestoresTheLevelsAndResendsTheEarlierResult) {
  show();
  // This first confirmed run leaves 3 as the result that the cancelled run has to bring back.
  run([](appkit::Robot& r) { r.click("EnableButton").type("TextOne", "3").click("okButton"); });
  EXPECT_EQ(sharedState().ColorDensitySetting[0], 3);
  Writes writes = run([](appkit::Robot& r) {
    r.type("TextOne", "-2").choose("targetColorButton", "Cyan").type("TextTwo", "1").click("closeButton");
  });
  EXPECT_EQ(sharedState().ColorDensitySetting[0], 3);
  EXPECT_EQ(sharedState().ColorDensitySetting[4], 0);
  ASSERT_EQ(writes.size(), 12u);
  EXPECT_EQ(writes[0].second, "3");
  EXPECT_TRUE(sharedState().CBstate);  // the window opened checked, as last confirmed
}

TEST_F(ColorBalance, BarsShowTheLevelAndUncheckedAllWhite) {
  show();
  PrinterSharedState& s = sharedState();
  s.CBstate = true;
  s.ColorDensitySetting[0] = -3;  // Black Low
  s.ColorDensitySetting[1] = 0;   // Black Mid
  s.ColorDensitySetting[2] = 3;   // Black High
  std::string rows[3], afterUncheck[3], fields;
  run([&](appkit::Robot& r) {
    // A level colours the segments from 4 minus the level up to 7: level 1 starts at segment 3.
    // The bars are read inside steps because run() returns only after the window has closed.
    r.then("read the bars",
           [&] { rows[0] = bar(window().one), rows[1] = bar(window().two), rows[2] = bar(window().three); });
    r.type("TextOne", "1").then("read row one", [&] { rows[0] += "/" + bar(window().one); });
    // The window opened checked, so this click unchecks it; the fields then show 0 although the
    // stored levels were not 0.
    r.click("EnableButton").then("read unchecked", [&] {
      afterUncheck[0] = bar(window().one), afterUncheck[1] = bar(window().two),
      afterUncheck[2] = bar(window().three);
      fields = window().TextOne->stringValue() + window().TextTwo->stringValue() +
               window().TextThree->stringValue();
    });
    r.click("closeButton");
  });
  EXPECT_EQ(rows[0], "wwwwwwc/wwccccc");  // -3: segment 7; then 1: segments 3 to 7
  EXPECT_EQ(rows[1], "wwwcccc");          // 0: segments 4 to 7
  EXPECT_EQ(rows[2], "ccccccc");          // 3: all
  for (const std::string& r : afterUncheck) EXPECT_EQ(r, "wwwwwww");
  EXPECT_EQ(fields, "000");
}

TEST_F(ColorBalance, DefaultTakesTheLevelAtTheDefaultChoicesPosition) {
  PrinterPDE4410& p = show();
  ppd_file_t* ppd = p.ppd();
  // Defaults at positions 0 ("3") for Black Low, 6 ("-3") for Black Mid; Black High beyond the table.
  auto setDefault = [&](const char* key, const char* choice) {
    ppd_option_t* o = ppdFindOption(ppd, key);
    std::snprintf(o->defchoice, sizeof o->defchoice, "%s", choice);
  };
  // The choices run from "3" down to "-3", so the level is 3 minus the position: position 0 gives
  // 3, and position 6 gives -3.
  setDefault("ZRColorDensityBlackLow", "3");
  setDefault("ZRColorDensityBlackMid", "-3");
  ppd_option_t* high = ppdFindOption(ppd, "ZRColorDensityBlackHigh");
  // This is a copy of the pane's array, so the null put into it reaches only the controller built
  // below.
  std::array<ppd_option_t*, kColorDensityCount> options = p.densityOptions();
  options[3] = nullptr;  // a missing option
  ColorBalance4410 controller(options);
  // Filling with 2 makes every expected value, 0 included, prove that Default wrote that level.
  sharedState().ColorDensitySetting.fill(2);
  // A default that lies beyond position 6 (an eighth choice) gives level 0, as a missing one.
  ppd_choice_t eighth = high->choices[0];
  std::snprintf(eighth.choice, sizeof eighth.choice, "%s", "x");
  ppd_choice_t* kept = high->choices;
  std::vector<ppd_choice_t> more(kept, kept + high->num_choices);
  more.push_back(eighth);
  high->choices = more.data();
  high->num_choices = 8;
  std::snprintf(high->defchoice, sizeof high->defchoice, "%s", "x");
  controller.defaultBtnClick();
  // The PPD's own array goes back before the vector is destroyed and before the PPD is closed,
  // which frees the choices it finds.
  high->choices = kept;
  high->num_choices = 7;
  const auto& l = sharedState().ColorDensitySetting;
  EXPECT_EQ(l[0], 3);
  EXPECT_EQ(l[1], -3);
  EXPECT_EQ(l[2], 0);
  EXPECT_EQ(l[3], 0);
  for (int i = 4; i < kColorDensityCount; ++i) EXPECT_EQ(l[i], 0) << i;  // defaults "0": position 3
}

TEST_F(ColorBalance, DefaultInTheWindowUnchecksAndSelectsBlack) {
  show();
  sharedState().CBstate = true;
  sharedState().CBtarget = 2;
  sharedState().ColorDensitySetting.fill(1);
  // Both variables start with values the test rejects, so a reading step that never ran would fail
  // it.
  bool enabled = true;
  int target = -1;
  run([&](appkit::Robot& r) {
    r.click("defaultButton").then("read", [&] {
      enabled = window().EnableButton->state() != 0;
      target = window().targetColorButton->indexOfSelectedItem();
    });
    r.click("okButton");
  });
  EXPECT_FALSE(enabled);
  EXPECT_EQ(target, 0);
  for (int level : sharedState().ColorDensitySetting) EXPECT_EQ(level, 0);
}

TEST_F(ColorBalance, ALoneMinusWaitsForItsDigit) {
  show();
  int afterMinus = 99;
  run([&](appkit::Robot& r) {
    r.click("EnableButton").type("TextOne", "-").then("read", [&] {
      afterMinus = sharedState().ColorDensitySetting[0];
    });
    // The 2 joins the minus already in the field and makes -2.
    r.type("TextOne", "2").click("okButton");
  });
  EXPECT_EQ(afterMinus, 0);
  EXPECT_EQ(sharedState().ColorDensitySetting[0], -2);
  EXPECT_EQ((*sharedState().ColorBlanceRes)[0], -2);
}

TEST_F(ColorBalance, GreyModeLetsOnlyBlackBeChosen) {
  PrinterPDE4410& p = show();
  // Choosing grey in the pane sets CBColorMode to 1, which the window then follows; the target 2
  // seeded below must give way to Black at 0.
  robot.choose("outputcolorButton", "Grayscale").drain();
  callback->take();
  sharedState().CBstate = true;
  sharedState().CBtarget = 2;
  // Index 6 is 3 * 2 + 0, the low level of the third colour, which cannot be selected in grey
  // mode.
  sharedState().ColorDensitySetting[6] = 1;
  bool chose = true;
  int target = -1;
  run([&](appkit::Robot& r) {
    r.then("try Cyan", [&] {
      target = window().targetColorButton->indexOfSelectedItem();
      chose = window().targetColorButton->chooseItem("Cyan");
    });
    r.click("okButton");
  });
  EXPECT_EQ(sharedState().CBColorMode, 1);
  EXPECT_EQ(target, 0);
  EXPECT_FALSE(chose);
  ASSERT_TRUE(sharedState().ColorBlanceRes);
  EXPECT_EQ((*sharedState().ColorBlanceRes)[6], 1);  // all twelve levels still go
  (void)p;
}
