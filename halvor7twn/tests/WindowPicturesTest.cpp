// The scan-settings window's pictures: each view shows its file, and the switching ones follow the record.
#include <gtest/gtest.h>

#include <string>

#include "TwainTestSupport.h"
#include "carbon/Carbon.h"
#include "carbon/CarbonImages.h"
#include "carbon/CarbonLayer.h"
#include "halvor7twn/MainScanSettingDlg.h"
#include "halvor7twn/WindowPictures.h"
#include "ui/Engine.h"
#include "ui/Robot.h"

using namespace twaintest;

namespace {

// Opens the real scan-settings window on the Carbon layer and reads back which image file each
// picture view holds. SetUp resets the recorded state, installs a factory for the window and
// enables the source with its interface; the test then works the tabs, pop-ups and buttons as a
// user would. Choices must reach the pictures, including those on a tab that is not in front.
class WindowPicturesTest : public ScanningTest {
 protected:
  void SetUp() override {
    ui::engine().reset();
    carbon::ResetRecordedState();
    ScanningTest::SetUp();
    g_bundle =
        core::Bundle::open(std::string(SUITE_SOURCE_DIR_FOR_TESTS) + "/resources/halvor7twn/Resources");
    // Must be in place before Enable(true), after which Window() expects the dialog to be this
    // class. The lambda captures nothing, so it reads the bundle from the static member opened
    // just above.
    g_pfnCreateMainScanSettingDlg = [] {
      return static_cast<MainScanSettingCore*>(new MainScanSettingDlg(g_bundle));
    };
    Reach(400);
    ASSERT_EQ(src.Enable(true), TWRC_SUCCESS);
  }
  void TearDown() override {
    // The base fixture is torn down first, so the bundle reference is dropped only afterwards.
    ScanningTest::TearDown();
    g_bundle.reset();
  }
  // Valid only while the window exists, since the cast result is dereferenced without a test.
  MainScanSettingDlg& Window() { return *dynamic_cast<MainScanSettingDlg*>(g_pMainScanSettingDlg); }
  // The array type demands exactly four characters and the terminator. A failed lookup is recorded
  // but does not stop the test, and null is returned.
  ControlRef Control(const char (&signature)[5], SInt32 id) {
    ControlID cid{FOUR(signature), id};
    ControlRef c = nullptr;
    EXPECT_EQ(GetControlByID(Window().GetWindowRef(), &cid, &c), noErr) << signature << id;
    return c;
  }
  // The file name of the picture a view shows, or "" for none.
  std::string Shows(const char (&signature)[5], SInt32 id) {
    std::string path = carbon::ImageSourcePath(HIImageViewGetImage(Control(signature, id)));
    // Without a slash rfind gives npos, and adding 1 wraps it to 0, so an empty path yields an
    // empty name.
    return path.substr(path.rfind('/') + 1);
  }
  static std::shared_ptr<core::Bundle> g_bundle;
  ui::Robot robot;
};
std::shared_ptr<core::Bundle> WindowPicturesTest::g_bundle;

TEST_F(WindowPicturesTest, EachViewShowsItsPictureAndTheSwitchingOnesFollowTheRecord) {
  struct View {
    const char* signature;
    SInt32 id;
    const char* file;
  } views[] = {{"MAIN", 8, "FrameToolIcon.png"},
               {"MAIN", 9, "ZoomInToolIcon.png"},
               {"MAIN", 10, "ZoomOutToolIcon.png"},
               {"BASI", 5, "FromGlassIcon.png"},
               {"BASI", 6, "ImageIcon_24RGB.png"},
               {"BASI", 10, "Resolution.png"},
               {"OPTI", 9, "SharpIcon_Normal.png"},
               {"OPTI", 10, "EdgeEraseTopBottom.png"},
               {"OPTI", 11, "EdgeEraseLeftRight.png"},
               {"OPTI", 12, "EdgeEraseBinding.png"},
               {"OPTI", 15, "rotate0.png"}};
  for (const View& v : views) {
    // The table holds plain pointers, so the four characters are copied into a terminated array of
    // the kind Control passes to FOUR.
    char sig[5] = {v.signature[0], v.signature[1], v.signature[2], v.signature[3], 0};
    ControlID cid{FOUR(sig), v.id};
    ControlRef c = nullptr;
    ASSERT_EQ(GetControlByID(Window().GetWindowRef(), &cid, &c), noErr) << sig << v.id;
    std::string path = carbon::ImageSourcePath(HIImageViewGetImage(c));
    EXPECT_EQ(path.substr(path.rfind('/') + 1), v.file) << sig << " " << v.id;
  }

  // The pop-ups' choices reach the pictures; black and white keeps the normal sharpness picture.
  ASSERT_EQ(carbon::ChoosePopupItem(Control("BASI", 1), 2), noErr);
  EXPECT_EQ(Shows("BASI", 5), "FromFeederIcon.png");
  ASSERT_EQ(carbon::ChooseTab(Control("TABC", 128), 3), noErr);
  ASSERT_EQ(carbon::ChoosePopupItem(Control("OPTI", 1), 3), noErr);
  EXPECT_EQ(Shows("OPTI", 9), "SharpIcon_Sharper.png");
  ASSERT_EQ(carbon::ChooseTab(Control("TABC", 128), 1), noErr);
  ASSERT_EQ(carbon::ChoosePopupItem(Control("BASI", 2), 1), noErr);
  EXPECT_EQ(Shows("BASI", 6), "ImageIcon_1BW.png");
  // The colour choice on the first tab resets this picture on the third, which showed the sharper
  // one a moment ago.
  EXPECT_EQ(Shows("OPTI", 9), "SharpIcon_Normal.png");
  // Rotation index 1 is the quarter turn clockwise, 2 the counterclockwise one (the picture button cycles).
  ASSERT_EQ(carbon::ChooseTab(Control("TABC", 128), 3), noErr);
  // Menu items count from 1 and rotation indexes from 0, so item 2 is index 1. The click below
  // moves it to index 2, shown as rotate270.
  ASSERT_EQ(carbon::ChoosePopupItem(Control("OPTI", 14), 2), noErr);
  EXPECT_EQ(Shows("OPTI", 15), "rotate90.png");
  robot.click("OPTI:15").drain();
  EXPECT_EQ(Shows("OPTI", 15), "rotate270.png");
  EXPECT_EQ(Window().Pictures()->Shown(CWindowPictures::kRotation), 2);

  // Default All puts the record's defaults back into the pictures.
  ASSERT_EQ(carbon::ChooseTab(Control("TABC", 128), 1), noErr);
  robot.click("BASI:8").drain();
  EXPECT_EQ(Shows("BASI", 5), "FromGlassIcon.png");
  EXPECT_EQ(Shows("BASI", 6), "ImageIcon_24RGB.png");
  EXPECT_EQ(Shows("OPTI", 15), "rotate0.png");
}

}  // namespace
