// The threshold controls in the real window's Image Quality tab: typed keys, the slider, the strip.
#include <gtest/gtest.h>

#include "carbon/CarbonImages.h"
#include "core/bundle.h"
#include "core/date.h"
#include "core/runloop.h"
#include "halvor7twn/CThresholdView.h"
#include "ui/Robot.h"

using namespace halvor7twn;

namespace {

// Stands in for the window that owns the controls and counts how often the view asks for the
// preview to be processed again.
struct Owner : ThresholdOwner {
  int processed = 0;
  void ProcessImageQuality() override { ++processed; }
};

// Offers the key to the view first. A key it leaves unhandled goes on to the next handler, which
// lets the edit field type it; a key it handles stops here.
OSStatus Keys(EventHandlerCallRef call, EventRef e, void* self) {
  OSStatus r = static_cast<CThresholdView*>(self)->EditChanged(call, e);
  return r == eventNotHandledErr ? CallNextEventHandler(call, e) : r;
}

class ThresholdViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Virtual time lets the slider test step to the view's ticks with advanceTime instead of
    // waiting for them. TearDown puts the real clock back for later tests.
    core::Clock::useVirtualTime(core::Date());
    bundle = core::Bundle::open(std::string(SUITE_SOURCE_DIR_FOR_TESTS) + "/resources/halvor7twn/Resources");
    ASSERT_TRUE(bundle);
    ASSERT_EQ(CreateNibReferenceWithCFBundle(*bundle, "main", &nib), noErr);
    ASSERT_EQ(CreateWindowFromNib(nib, "MainScanSettingDlg", &window), noErr);
    // The Image Quality pane shown, as for a black-and-white scan.
    for (SInt32 pane : {129, 130, 131}) {
      ControlID pid{FOUR("PANE"), pane};
      ControlRef p = nullptr;
      ASSERT_EQ(GetControlByID(window, &pid, &p), noErr);
      SetControlVisibility(p, pane == 130, false);
    }
    for (SInt32 id : {400, 401, 402, 403}) {
      ControlID cid{FOUR("QUAL"), id};
      ControlRef c = nullptr;
      ASSERT_EQ(GetControlByID(window, &cid, &c), noErr) << id;
      SetControlVisibility(c, true, false);
    }
    static const EventTypeSpec key{kEventClassKeyboard, kEventRawKeyDown};
    // The view is passed as user data before its Init has run. That works because no key arrives
    // until the tests type, and the view lives as long as the fixture.
    InstallEventHandler(GetWindowEventTarget(window), Keys, 1, &key, &view, nullptr);
    ShowWindow(window);
    view.Init(&owner, window, &settings);
    view.SetThresholdValue(settings.imageQuality.nThreshold);
    // Typed keys go to the focused control, so without this they would not reach the threshold
    // field.
    SetKeyboardFocus(window, view.Field(), kControlEditTextPart);
  }
  void TearDown() override {
    // Runs before the members are destroyed, so the key handler's pointer to view is still good
    // while the window goes away.
    DisposeWindow(window);
    DisposeNibReference(nib);
    core::Clock::useRealTime();
  }
  std::string Text() const {
    carbon::ControlState s;
    carbon::ReadControlState(view.Field(), &s);
    return s.text;
  }
  void SelectAll() {
    // 32767 is the largest value of the record's 16-bit fields, so the selection covers text of
    // any length and the next typed key replaces it all.
    ControlEditTextSelectionRec all{0, 32767};
    SetControlData(view.Field(), 0, kControlEditTextSelectionTag, sizeof all, &all);
  }
  ui::Robot robot;
  std::shared_ptr<core::Bundle> bundle;
  IBNibRef nib = nullptr;
  WindowRef window = nullptr;
  // A copy of the defaults, so a test that changes the threshold leaves the next one starting at
  // 127.
  scanner::_MainSetting settings = scanner::gDefaultMainSettings;
  Owner owner;
  // Last of the members and so destroyed first, while the owner and settings it was given in Init
  // still exist.
  CThresholdView view;
};

TEST_F(ThresholdViewTest, TypedValuesAreClampedAndReachThePreviewAtOnce) {
  EXPECT_EQ(Text(), "127");
  SelectAll();
  carbon::TypeText(window, "300", 0);
  EXPECT_EQ(Text(), "255");
  EXPECT_EQ(settings.imageQuality.nThreshold, 255);
  EXPECT_EQ(GetControl32BitValue(view.Slider()), 255);
  // No exact count is asked for, since the three keys of "300" may each cause a pass.
  const int processed = owner.processed;
  EXPECT_GE(processed, 1) << "a typed value reprocesses at once";
  // Start and end both 3: a caret behind the last digit, with nothing selected for the next key to
  // replace.
  ControlEditTextSelectionRec end{3, 3};
  SetControlData(view.Field(), 0, kControlEditTextSelectionTag, sizeof end, &end);
  carbon::TypeText(window, "9", 0);  // a fourth digit with nothing selected
  EXPECT_EQ(Text(), "255");
  carbon::TypeText(window, ".", 0);
  EXPECT_EQ(Text(), "255");

  SelectAll();
  carbon::TypeText(window, "7", 0);
  carbon::PressKey(window, "\x08", 0);  // the last digit deleted
  // Deleting the only digit does not leave the field empty: the lowest threshold, 1, takes its
  // place in text and settings.
  EXPECT_EQ(Text(), "1");
  EXPECT_EQ(settings.imageQuality.nThreshold, 1);

  // A value set from code is ignored when outside 1 to 255, whereas a typed 300 is clamped to 255.
  view.SetThresholdValue(0);
  view.SetThresholdValue(256);
  EXPECT_EQ(Text(), "1") << "0 and 256 change nothing";
  EXPECT_EQ(settings.imageQuality.nThreshold, 1);
}

TEST_F(ThresholdViewTest, SliderShowsAtOnceAndReachesThePreviewAtTheNextTickWhenChanged) {
  core::RunLoop::main().advanceTime(0);  // the first tick sees the slider off its initial 0
  const int first = owner.processed;
  EXPECT_EQ(first, 1);
  // The thumb passes 140 and 150 and ends at 90, so the checks below see the last position.
  ASSERT_EQ(carbon::DragThumb(view.Slider(), {140, 150, 90}), noErr);
  EXPECT_EQ(Text(), "90") << "shown during the drag";
  EXPECT_EQ(settings.imageQuality.nThreshold, 90);
  EXPECT_EQ(owner.processed, first) << "the preview waits for the tick";
  core::RunLoop::main().advanceTime(1);
  EXPECT_EQ(owner.processed, first + 1);
  core::RunLoop::main().advanceTime(3);
  EXPECT_EQ(owner.processed, first + 1) << "unchanged: no reprocessing";

  // A paste is put back; an emptied field stays empty.
  carbon::PasteText(view.Field(), "4");
  // 90 is the value the drag left behind, and the check brings it back over the pasted text.
  view.CheckEditTextValue();
  EXPECT_EQ(Text(), "90");
}

TEST_F(ThresholdViewTest, StripRunsFromWhiteToBlack) {
  CGRect bounds{};
  HIViewGetBounds(view.View(), &bounds);
  ASSERT_EQ(bounds.size.width, 256);
  std::vector<std::uint8_t> pixels(256 * 286 * 4);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef c =
      CGBitmapContextCreate(pixels.data(), 256, 286, 8, 256 * 4, rgb, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(rgb);
  view.Draw(c);
  std::vector<double> greys;
  for (const carbon::DrawCall& call : carbon::RecordedCalls(c))
    if (call.name == "CGContextSetGrayStrokeColor") greys.push_back(call.args[0]);
  CGContextRelease(c);
  // Has to stop the test on a mismatch, because the loop below indexes 256 entries.
  ASSERT_EQ(greys.size(), 256u);
  // One grey per threshold level: column 0 is 1.0 (white), column 51 is 0.8 and column 255 is 0
  // (black).
  for (int i = 0; i < 256; ++i) EXPECT_DOUBLE_EQ(greys[i], 1 - i / 255.0) << i;
}

}  // namespace
