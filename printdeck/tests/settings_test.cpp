// The Image Options pane's 22 print-settings keys: save, restore, defaults, bad stored values.
#include "PaneFixture.h"
#include "printdeck/PrinterPDE4410.h"

using namespace printdeck;
using namespace printdeck_test;

namespace {

// The twelve level keys stand in the order of the level arrays: BlackLow is element 0, CyanMid
// element 4 and YellowHigh element 11.
const char* const kKeys[] = {
    "colormodeSettings",   "imagequalitySettings",    "imagetypeSettings",  "imageadjustSettings",
    "TonerSaveSettings",   "screenSettings",          "brightnessSettings", "BlackLowSettings",
    "BlackMidSettings",    "BlackHighSettings",       "CyanLowSettings",    "CyanMidSettings",
    "CyanHighSettings",    "MagentaLowSettings",      "MagentaMidSettings", "MagentaHighSettings",
    "YellowLowSettings",   "YellowMidSettings",       "YellowHighSettings", "GrayGuaranteeSettings",
    "stateEnableSettings", "statetargetColorSettings"};

class Settings : public PrintdeckTest {
 protected:
  // Leaves out the restore, so a test can plant settings and shared state before calling it.
  PrinterPDE4410& make() {
    callback = callbackFor(kPrinterPpd);
    pane = std::make_unique<PrinterPDE4410>(*callback, bundle);
    return static_cast<PrinterPDE4410&>(*pane);
  }
  std::optional<std::string> stored(const char* key) {
    std::string v;
    if (!callback->printSettings().get(key, v).ok()) return std::nullopt;
    return v;
  }
};

}  // namespace

TEST_F(Settings, SaveThenRestoreBringsBackTheChosenState) {
  PrinterPDE4410& p = make();
  std::string error;
  p.restoreValues(error);
  showInWindow(p);
  p.willShow();
  robot.choose("screenButton", "Smooth")
      .choose("imagetypeButton", "Graphics")
      .choose("imagequalityButton", "1200 dpi")
      .drain();
  p.brightnessSlider->setIntValue(70);
  // A filled ColorBlanceRes stands for a confirmed colour window; without it saveValues() writes
  // no level keys. Its twelve values are the ones stored.
  sharedState().ColorBlanceRes = std::vector<int>{3, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  sharedState().stateEnableButton = 1;
  sharedState().statetargetColorButton = 2;
  p.saveValues(error);
  for (const char* k : kKeys) EXPECT_TRUE(stored(k)) << k;
  EXPECT_EQ(stored("BlackLowSettings"), "3");
  EXPECT_EQ(stored("BlackMidSettings"), "-2");
  // The screen pop-up is stored by index rather than by title, so reordering its menu would change
  // what an old setting means.
  EXPECT_EQ(stored("screenSettings"), "2");
  EXPECT_EQ(stored("imagetypeSettings"), "2");
  EXPECT_EQ(stored("TonerSaveSettings"), "3");
  EXPECT_EQ(stored("brightnessSettings"), "70");
  EXPECT_EQ(stored("GrayGuaranteeSettings"), "1");
  EXPECT_EQ(stored("statetargetColorSettings"), "2");

  // Wiping the levels proves that the restore brings them back. ColorBlanceRes stays set, because
  // the level keys would not be read otherwise.
  sharedState().ColorDensitySetting.fill(0);
  p.restoreValues(error);
  EXPECT_EQ(p.screenButton->titleOfSelectedItem(), "Smooth");
  EXPECT_EQ(p.imagetypeButton->titleOfSelectedItem(), "Graphics");
  EXPECT_EQ(p.TonerSaveButton->indexOfSelectedItem(), 3);
  EXPECT_EQ(p.brightnessSlider->intValue(), 70);
  EXPECT_EQ(p.imagequalityButton->titleOfSelectedItem(), "1200 dpi");  // the PPD's marked choice
  EXPECT_EQ(callback->host().markedChoice("Screen"), "Smooth");
  EXPECT_EQ(callback->host().markedChoice("ImageType"), "Graphics");
  EXPECT_EQ(sharedState().ColorDensitySetting[0], 3);
  EXPECT_EQ(sharedState().ColorDensitySetting[1], -2);
  EXPECT_EQ(sharedState().stateEnableButton, 1);
  EXPECT_EQ(sharedState().statetargetColorButton, 2);
  EXPECT_FALSE(sharedState().CBstate);  // a restore clears the window's own state
  EXPECT_EQ(sharedState().CBtarget, 0);
}

TEST_F(Settings, ARestoreWithoutKeysLeavesThePpdDefaults) {
  PrinterPDE4410& p = make();
  std::string error;
  p.restoreValues(error);
  EXPECT_EQ(callback->host().markedChoice("ColorModel"), "RGB");
  EXPECT_EQ(callback->host().markedChoice("Screen"), "Auto");
  EXPECT_EQ(callback->host().markedChoice("TonerMode"), "0");
  EXPECT_EQ(callback->host().markedChoice("GrayGuarantee"), "True");
  EXPECT_EQ(p.GrayGuaranteeValue(), 0);
  // The box and the PPD can lie apart after a restore: the box was filled from the value at creation (1)
  // and sent as "True", while the value read back (none: 0) applies only to a later filling.
  EXPECT_EQ(p.GrayGuaranteeButton->state(), 1);
  EXPECT_EQ(sharedState().stateEnableButton, 0);
  EXPECT_EQ(sharedState().statetargetColorButton, 0);
  // The restore does not make up a confirmed window by itself, which is why the save after it
  // writes no level keys.
  EXPECT_FALSE(sharedState().ColorBlanceRes);
  p.saveValues(error);
  EXPECT_FALSE(stored("BlackLowSettings"));  // never confirmed: no level keys
}

TEST_F(Settings, StoredLevelsAndTargetsOutsideTheirRangesAreIgnored) {
  PrinterPDE4410& p = make();
  printing::PMPrintSettings& s = callback->printSettings();
  s.set("BlackLowSettings", "99");
  s.set("CyanMidSettings", "-2");
  s.set("YellowHighSettings", "-4");
  s.set("statetargetColorSettings", "7");
  // Marks the window as confirmed, so that the level keys are read at all and their range check is
  // what the test sees.
  sharedState().ColorBlanceRes = std::vector<int>(12, 0);
  // Starting from 1 tells an ignored key from one read as 0: 99 and -4 leave the 1 in place, while
  // -2 is within range and replaces it.
  sharedState().ColorDensitySetting.fill(1);
  sharedState().statetargetColorButton = 0;
  std::string error;
  p.restoreValues(error);
  EXPECT_EQ(sharedState().ColorDensitySetting[0], 1);
  EXPECT_EQ(sharedState().ColorDensitySetting[4], -2);
  EXPECT_EQ(sharedState().ColorDensitySetting[11], 1);
  // The stored 7 is refused, and the target keeps the 0 it had.
  EXPECT_EQ(sharedState().statetargetColorButton, 0);
}

TEST_F(Settings, LevelKeysAreNotReadBeforeTheWindowWasConfirmed) {
  PrinterPDE4410& p = make();
  // A 2 would pass the range check, so the 0 below comes from ColorBlanceRes being empty. The test
  // relies on the shared state starting that way.
  callback->printSettings().set("BlackLowSettings", "2");
  std::string error;
  p.restoreValues(error);
  EXPECT_EQ(sharedState().ColorDensitySetting[0], 0);
}
