// The data source's windows on a real X server (a private Xvfb): its caution alert as an X11 window
// of its own connection, in the test host and in a GTK 4 program, and no window without a display.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "testsupport/TestSupport.h"
#include "testsupport/Xvfb.h"

namespace {

std::string Build(const std::string& path) { return std::string(std::getenv("SUITE_BUILD_DIR")) + path; }
const std::string kSource = "/bundles/halvor7twn.ds/Contents/MacOS/halvor7twn.ds";
const std::string kAlert = "Scanner";  // the caution alert's message title

class SourceOnDisplay : public ::testing::Test {
 protected:
  // The source's preferences and the simulated scanner failing a page. The leak check is off in
  // these programs: the source leaks on its failed-page path (found here, without a display too),
  // and once unloaded its frames cannot be told from the toolkits'.
  std::vector<std::string> env(const std::string& display) const {
    return testsupport::WithGtkTestEnvironment(
        {"DISPLAY=" + display, "XDG_CONFIG_HOME=" + folder.path, "DXLLD_SIM=failline=10",
         "SUITE_WINDOW_PICTURES=" + folder.path, "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
  }
  // Waits for the alert, holds its screenshot against the renderer's picture, answers it with Return.
  void answerAlert(testsupport::Started& program) {
    unsigned long alert = testsupport::waitForWindow(kAlert);
    ASSERT_NE(alert, 0u) << log();
    std::string why;
    EXPECT_LT(testsupport::screenVersusPicture(alert, folder.file("alert.png"), &why), 0.005) << why;
    EXPECT_TRUE(program.running()) << "the host did not wait for the alert's answer";
    testsupport::xdotool({"mousemove", "--window", std::to_string(alert), "5", "5", "key", "Return"});
    EXPECT_TRUE(testsupport::waitUntilGone(kAlert)) << log();
  }
  std::string log() const {
    return testsupport::ReadFile(folder.file("err")) + testsupport::ReadFile(folder.file("out"));
  }

  testsupport::TempFolder folder{"twain-display"};
};

TEST_F(SourceOnDisplay, CautionAlertInTheTestHostIsAnX11WindowThatReturnAnswers) {
  testsupport::Xvfb x;
  ASSERT_TRUE(x.running()) << x.error();
  setenv("DISPLAY", x.display().c_str(), 1);
  testsupport::Started host({Build("/bin/twainhost"), Build(kSource), folder.path}, env(x.display()),
                            folder.file("out"), folder.file("err"));
  answerAlert(host);
  // The host gets the answer: the failed page ends its transfer, and the host goes on to close.
  EXPECT_EQ(host.wait(20), 1) << log();
  EXPECT_NE(log().find("transfer of page 1 ended with rc"), std::string::npos) << log();
  unsetenv("DISPLAY");
}

TEST_F(SourceOnDisplay, CautionAlertInAGtk4ProgramStillWorks) {
  testsupport::Xvfb x;
  ASSERT_TRUE(x.running()) << x.error();
  setenv("DISPLAY", x.display().c_str(), 1);
  testsupport::Started host({Build("/tests/halvor7twn_gtk4host"), Build(kSource)}, env(x.display()),
                            folder.file("out"), folder.file("err"));
  ASSERT_NE(testsupport::waitForWindow("GTK 4 scanning program"), 0u) << log();
  answerAlert(host);
  EXPECT_EQ(host.wait(20), 0) << log();
  EXPECT_NE(log().find("transfer rc"), std::string::npos) << log();
  unsetenv("DISPLAY");
}

TEST_F(SourceOnDisplay, WithoutADisplayTheAlertGoesToStandardErrorAndTheHostCarriesOn) {
  // No DISPLAY at all, and one naming a server that is not there: neither waits nor crashes.
  for (const std::string display : {"", ":9876"}) {
    std::vector<std::string> e = env(display);
    testsupport::Started host({Build("/bin/twainhost"), Build(kSource), folder.path}, e, folder.file("out"),
                              folder.file("err"));
    EXPECT_EQ(host.wait(30), 1) << display << ": " << log();
    EXPECT_NE(log().find("The USB connection to the scanner was interrupted."), std::string::npos)
        << display << ": " << log();
    EXPECT_NE(log().find("pages: 0"), std::string::npos) << display << ": " << log();
  }
}

// The scan-settings window under a real X server, driven with xdotool as a person would: a fresh home,
// the bundle in a folder as a source manager keeps it, the leak check on (fontconfig's caches alone
// suppressed, by library name).
class WindowOnDisplay : public SourceOnDisplay {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.running()) << x.error();
    setenv("DISPLAY", x.display().c_str(), 1);
    std::filesystem::create_directories(home + "/.config");
    std::filesystem::create_directories(pages);
    std::filesystem::create_directories(sources);
    std::filesystem::copy(Build("/bundles/halvor7twn.ds"), sources + "/halvor7twn.ds",
                          std::filesystem::copy_options::recursive);
  }
  void TearDown() override { unsetenv("DISPLAY"); }
  std::vector<std::string> env(const std::string& sim = "") const {
    return testsupport::WithGtkTestEnvironment(
        {"DISPLAY=" + x.display(), "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config", "DXLLD_SIM=" + sim,
         "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0",
         "LSAN_OPTIONS=suppressions=" SUITE_SOURCE_DIR_FOR_TESTS "/testsupport/lsan-fontconfig.supp"});
  }
  // The environment of a host that keeps each painted window's picture in `pictures`, for the tests'
  // first-paint waits, with the further settings given.
  std::vector<std::string> envKeepingPictures(const std::string& sim = "",
                                              const std::vector<std::string>& more = {}) const {
    std::filesystem::create_directories(pictures);
    std::vector<std::string> e = env(sim);
    e.push_back("SUITE_WINDOW_PICTURES=" + pictures);
    e.insert(e.end(), more.begin(), more.end());
    return e;
  }
  // The renderer's picture of the scan-settings window (kept with envKeepingPictures).
  std::string windowPicture() const { return pictures + "/MainScanSettingDlg.png"; }
  // Waits for the scan-settings window and its first paint (its screenshot equals its picture).
  void waitForPaintedWindow() {
    window = testsupport::waitForWindow(kTitle);
    ASSERT_NE(window, 0u) << log();
    std::string why;
    ASSERT_LT(testsupport::screenVersusPicture(window, windowPicture(), &why), 0.005) << why;
  }
  // Clicks at a point of a window's content.
  static void clickAt(unsigned long window, double x, double y) {
    testsupport::xdotool({"mousemove", "--window", std::to_string(window), std::to_string(int(x)),
                          std::to_string(int(y)), "click", "1"});
  }
  // Opens the pop-up at the point and picks its item (from 0) in the menu that opens under it.
  void pick(double x, double y, int item) {
    clickAt(window, x, y);
    unsigned long menu = testsupport::waitForWindow(kTitle + " menu", 10);
    ASSERT_NE(menu, 0u) << "the pop-up's menu did not open";
    clickAt(menu, 40, 6 + 25 * item + 12);
    EXPECT_TRUE(testsupport::waitUntilGone(kTitle + " menu", 10));
  }
  // Clicks into a field at the point, empties it from its end and types the text.
  static void retype(unsigned long window, double x, double y, const std::string& text) {
    testsupport::xdotool({"mousemove", "--window", std::to_string(window), std::to_string(int(x)),
                          std::to_string(int(y)), "click", "1", "sleep", "0.2", "key", "End", "BackSpace",
                          "BackSpace", "BackSpace", "type", "--delay", "40", text});
  }
  // Waits until the window's screenshot differs from `before` and then equals the renderer's picture.
  static bool waitForRepaint(unsigned long window, const testsupport::Pnm& before, const std::string& picture,
                             std::string* why) {
    testsupport::Pnm now;
    for (int i = 0; i < 100; ++i) {
      if (testsupport::screenshot(window, now, why) && testsupport::differingShare(before, now, 8) > 0)
        return testsupport::screenVersusPicture(window, picture, why) < 0.005;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (why) *why = "no repaint";
    return false;
  }
  // Waits for the text in the host's standard output.
  bool waitForOutput(const std::string& text, double seconds = 60) {
    for (int i = 0; i < seconds * 10; ++i) {
      if (testsupport::ReadFile(folder.file("out")).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // The window's controls where the interface file pins them (content coordinates).
  static constexpr double kCancelX = 300, kCancelY = 86;  // in the progress window
  static constexpr double kPopupX = 712, kSourceY = 63, kImageTypeY = 99, kSizeY = 135, kResolutionY = 171;
  static constexpr double kScanX = 708, kCloseX = 803, kButtonsY = 676, kOptionsTabX = 785, kTabsY = 23;
  static constexpr double kEraseBoxX = 507, kTopBottomY = 200, kLeftRightY = 232;
  // The Port button, and in the device connection dialog the network radio, the combo text and OK.
  static constexpr double kPortX = 232, kNetworkRadioX = 35, kNetworkRadioY = 112, kComboX = 100,
                          kComboY = 141;
  static constexpr double kOkX = 362, kOkY = 236;
  // The Preview button and the preview view's origin (its page starts 21, 22 further in).
  static constexpr double kPreviewX = 611, kViewX = 10, kViewY = 10;
  // The Image Quality tab, its Shadow field's centre and its curve view's origin.
  static constexpr double kQualityTabX = 659, kShadowX = 589, kShadowY = 453;
  static constexpr std::size_t kCurveX = 489, kCurveY = 110;
  // The Basic Scanning tab and its Favorites and Default All buttons.
  static constexpr double kBasicTabX = 532, kFavoritesX = 554, kDefaultAllX = 684, kBasicButtonsY = 312;
  // In the favourites dialog: the list's second row, the name field, and Save, Apply and Close.
  static constexpr double kSecondRowX = 125, kSecondRowY = 42, kNameX = 152, kNameY = 356;
  static constexpr double kSaveX = 50, kApplyX = 200, kFavouriteButtonsY = 392, kDialogCloseX = 585,
                          kDialogCloseY = 412;
  const std::string kTitle = "Zenta Kestrelbox 4410 TWAIN Driver (USB)";

  testsupport::Xvfb x;
  std::string home = folder.path + "/home", pages = folder.path + "/pages",
              sources = folder.path + "/sources", pictures = folder.path + "/pictures";
  unsigned long window = 0;
};

TEST_F(WindowOnDisplay, ASettingUpByMouseScansWhatTheHostNegotiatesWithoutTheWindow) {
  // Through the manager (a TWAIN 2 host, which gets the close request).
  testsupport::Started host({Build("/bin/twainhost"), "--manager", Build("/lib/libtwainmanager.so"), sources,
                             pages, "--ui", "--wait", "120"},
                            env(), folder.file("out"), folder.file("err"));
  window = testsupport::waitForWindow(kTitle);
  ASSERT_NE(window, 0u) << log();
  EXPECT_TRUE(host.running()) << "the host waits for the user";
  EXPECT_EQ(log().find("page 1"), std::string::npos) << "no transfer before Scan";
  pick(kPopupX, kImageTypeY, 1);   // Grayscale
  pick(kPopupX, kResolutionY, 2);  // 150 dpi
  pick(kPopupX, kSizeY, 3);        // Letter
  clickAt(window, kOptionsTabX, kTabsY);
  clickAt(window, kEraseBoxX, kTopBottomY);
  clickAt(window, kEraseBoxX, kLeftRightY);
  clickAt(window, kScanX, kButtonsY);
  ASSERT_TRUE(waitForOutput("page 1: 1275x1650, 8 bits, 150 dpi")) << log();
  EXPECT_NE(log().find("layout 0.000,0.000,8.500,11.000 in; image 1275x1650, 8 bits, pixel type 1, 150 dpi"),
            std::string::npos)
      << log();
  // The window is back for the next Scan once the progress window is gone; Close asks the host to
  // close the source.
  EXPECT_TRUE(testsupport::waitUntilGone("Scan Progress", 20));
  clickAt(window, kCloseX, kButtonsY);
  EXPECT_EQ(host.wait(60), 0) << log();
  EXPECT_NE(log().find("the source asks to be closed"), std::string::npos) << log();

  // The same page negotiated without the window.
  std::filesystem::create_directories(folder.path + "/plain");
  testsupport::Started plain(
      {Build("/bin/twainhost"), sources + "/halvor7twn.ds/Contents/MacOS/halvor7twn.ds",
       folder.path + "/plain", "--type", "gray", "--dpi", "150", "--frame", "0,0,8.5,11"},
      env(), folder.file("plain.out"), folder.file("plain.err"));
  ASSERT_EQ(plain.wait(60), 0) << testsupport::ReadFile(folder.file("plain.err"));
  std::string withWindow = testsupport::ReadFile(pages + "/page-1.pnm");
  EXPECT_FALSE(withWindow.empty());
  EXPECT_TRUE(withWindow == testsupport::ReadFile(folder.path + "/plain/page-1.pnm")) << "the pages differ";
}

TEST_F(WindowOnDisplay, InAGtk4ProgramTheHostsMainLoopServesTheWindow) {
  // GTK's own one-time allocations cannot be told from ours once we are unloaded: no leak check here.
  std::vector<std::string> e = env();
  for (std::string& entry : e)
    if (entry.rfind("ASAN_OPTIONS=", 0) == 0) entry = "ASAN_OPTIONS=detect_leaks=0";
  testsupport::Started host(
      {Build("/tests/halvor7twn_gtk4host"), sources + "/halvor7twn.ds/Contents/MacOS/halvor7twn.ds", "--ui"},
      e, folder.file("out"), folder.file("err"));
  ASSERT_NE(testsupport::waitForWindow("GTK 4 scanning program"), 0u) << log();
  window = testsupport::waitForWindow(kTitle);
  ASSERT_NE(window, 0u) << log();
  pick(kPopupX, kImageTypeY, 1);  // Grayscale
  clickAt(window, kScanX, kButtonsY);
  ASSERT_TRUE(waitForOutput("page 1: 2480x3507, 8 bits")) << log();
  EXPECT_TRUE(testsupport::waitUntilGone("Scan Progress", 20));
  clickAt(window, kCloseX, kButtonsY);
  EXPECT_EQ(host.wait(30), 0) << log();
  EXPECT_NE(log().find("the source asks to be closed"), std::string::npos) << log();
}

TEST_F(WindowOnDisplay, FeederPagesACancelAndTheNextScanThenCloseEndTheHost) {
  // Loaded from the bundle by the host itself, which declares TWAIN 2; the scanner reads slowly
  // enough for a Cancel.
  testsupport::Started host({Build("/bin/twainhost"), sources + "/halvor7twn.ds/Contents/MacOS/halvor7twn.ds",
                             pages, "--ui", "--wait", "120", "--app2"},
                            env("adf=1;pages=3;linedelay=1"), folder.file("out"), folder.file("err"));
  window = testsupport::waitForWindow(kTitle);
  ASSERT_NE(window, 0u) << log();
  pick(kPopupX, kSourceY, 1);      // Auto Document Feeder
  pick(kPopupX, kResolutionY, 0);  // 75 dpi
  clickAt(window, kScanX, kButtonsY);
  ASSERT_TRUE(waitForOutput("page 3:")) << log();
  EXPECT_EQ(log().find("page 4:"), std::string::npos) << log();
  // The progress window closes after its run to 100%; the window takes clicks again.
  EXPECT_TRUE(testsupport::waitUntilGone("Scan Progress", 20));
  // On the glass, Cancel in the progress window ends the page; the next Scan works.
  pick(kPopupX, kSourceY, 0);
  clickAt(window, kScanX, kButtonsY);
  unsigned long progress = testsupport::waitForWindow("Scan Progress", 20);
  ASSERT_NE(progress, 0u) << log();
  // A click before the progress window's first paint can be lost: press Cancel until it is heard.
  bool cancelled = false;
  for (int press = 0; press < 10 && !cancelled && testsupport::waitForWindow("Scan Progress", 0); ++press) {
    clickAt(progress, kCancelX, kCancelY);
    cancelled = waitForOutput("page 4 cancelled", 2);
  }
  ASSERT_TRUE(cancelled || waitForOutput("page 4 cancelled")) << log();
  EXPECT_TRUE(testsupport::waitUntilGone("Scan Progress", 10));
  EXPECT_EQ(log().find("page 4:"), std::string::npos) << log();
  clickAt(window, kScanX, kButtonsY);
  ASSERT_TRUE(waitForOutput("page 4: 620x877, 24 bits, 75 dpi")) << log();
  EXPECT_TRUE(testsupport::waitUntilGone("Scan Progress", 20));
  clickAt(window, kCloseX, kButtonsY);
  EXPECT_EQ(host.wait(60), 0) << log();
  EXPECT_NE(log().find("the source asks to be closed"), std::string::npos) << log();
}

TEST_F(WindowOnDisplay, PortDialogTakesATypedAddressAndSavesIt) {
  // Each window's first paint is awaited (its screenshot equals the renderer's picture) before a click.
  std::vector<std::string> e = envKeepingPictures();
  testsupport::Started host({Build("/bin/twainhost"), sources + "/halvor7twn.ds/Contents/MacOS/halvor7twn.ds",
                             pages, "--ui", "--wait", "120", "--app2"},
                            e, folder.file("out"), folder.file("err"));
  ASSERT_NO_FATAL_FAILURE(waitForPaintedWindow());
  std::string why;
  clickAt(window, kPortX, kButtonsY);
  unsigned long dialog = testsupport::waitForWindow("Device Connection");
  ASSERT_NE(dialog, 0u) << log();
  ASSERT_LT(testsupport::screenVersusPicture(dialog, pictures + "/PortSettingDlg_Community_.png", &why),
            0.005)
      << why;
  clickAt(dialog, kNetworkRadioX, kNetworkRadioY);
  testsupport::xdotool({"mousemove", "--window", std::to_string(dialog), std::to_string(int(kComboX)),
                        std::to_string(int(kComboY)), "click", "1", "sleep", "0.2", "type", "--delay", "40",
                        "10.20.30.40"});
  clickAt(dialog, kOkX, kOkY);
  EXPECT_TRUE(testsupport::waitUntilGone("Device Connection", 20)) << log();
  // The title names the device; the settings file holds it, as python's struct reads it.
  unsigned long renamed = testsupport::waitForWindow("Zenta Kestrelbox 4410 TWAIN Driver (10.20.30.40)");
  EXPECT_EQ(renamed, window) << log();
  std::string file = home + "/.config/Preferences/MainSetting4410.dat";
  int status = -1;
  std::string out = testsupport::ProgramStdout(
      {"python3", SUITE_SOURCE_DIR_FOR_TESTS "/halvor7twn/tests/read_port_setting.py", file}, &status);
  EXPECT_EQ(out, "600|2|10.20.30.40|10.20.30.40|10.20.30.40|public\n");
  clickAt(window, kCloseX, kButtonsY);
  EXPECT_EQ(host.wait(60), 0) << log();
}

// The RGB of a window's pixel in its screenshot.
std::array<int, 3> pixel(const testsupport::Pnm& image, std::size_t x, std::size_t y) {
  const std::size_t i = (y * image.width + x) * image.components;
  return {image.samples[i], image.samples[i + 1], image.samples[i + 2]};
}

TEST_F(WindowOnDisplay, PreviewShowsTheChartDownToItsLastRows) {
  const std::string scanner = folder.path + "/dxlld.log";
  std::vector<std::string> e = envKeepingPictures("log=" + scanner);
  testsupport::Started host({Build("/bin/twainhost"), sources + "/halvor7twn.ds/Contents/MacOS/halvor7twn.ds",
                             pages, "--ui", "--wait", "120", "--app2"},
                            e, folder.file("out"), folder.file("err"));
  ASSERT_NO_FATAL_FAILURE(waitForPaintedWindow());
  std::string why;
  const std::string picture = windowPicture();

  // Preview: the scanner reads the glass, and the chart shows in the page down to its last rows.
  clickAt(window, kPreviewX, kButtonsY);
  testsupport::Pnm shot;
  bool shown = false;
  for (int i = 0; i < 240 && !shown; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!testsupport::screenshot(window, shot, &why)) continue;
    // The chart's red channel rises with x and its green with y: the page's points are not white.
    const std::array<int, 3> top = pixel(shot, kViewX + 100, kViewY + 100);
    const std::array<int, 3> bottom = pixel(shot, kViewX + 100, kViewY + 600);
    shown = !(top[0] > 240 && top[1] > 240 && top[2] > 240) &&
            !(bottom[0] > 240 && bottom[1] > 240 && bottom[2] > 240);
  }
  ASSERT_TRUE(shown) << "the chart did not appear: " << log();
  EXPECT_NE(testsupport::ReadFile(scanner).find("SetScanParameter xres=300 yres=300 left=0 top=0 width=2553"),
            std::string::npos)
      << testsupport::ReadFile(scanner);
  ASSERT_LT(testsupport::screenVersusPicture(window, picture, &why, 30), 0.005) << why;

  EXPECT_TRUE(host.running()) << "the host waits for the user";
}

TEST_F(WindowOnDisplay, CustomResolution250ThenScanGivesA250DpiPage) {
  std::vector<std::string> e = envKeepingPictures();
  testsupport::Started host({Build("/bin/twainhost"), sources + "/halvor7twn.ds/Contents/MacOS/halvor7twn.ds",
                             pages, "--ui", "--wait", "120", "--app2"},
                            e, folder.file("out"), folder.file("err"));
  ASSERT_NO_FATAL_FAILURE(waitForPaintedWindow());
  std::string why;
  pick(kPopupX, kSizeY, 3);         // Letter
  pick(kPopupX, kResolutionY, 12);  // Custom, after the nine fixed and three custom entries
  unsigned long dialog = testsupport::waitForWindow("Custom Resolution");
  ASSERT_NE(dialog, 0u) << log();
  ASSERT_LT(testsupport::screenVersusPicture(dialog, pictures + "/CustomResolutionDlg.png", &why), 0.005)
      << why;
  // The first custom field (its text "125"): emptied from its end, then 250 typed; OK.
  retype(dialog, 215, 26, "250");
  clickAt(dialog, 75, 26);    // the first custom's radio
  clickAt(dialog, 257, 172);  // OK
  ASSERT_TRUE(testsupport::waitUntilGone("Custom Resolution", 20)) << log();
  clickAt(window, kScanX, kButtonsY);
  ASSERT_TRUE(waitForOutput("page 1:", 120)) << log();
  EXPECT_NE(log().find("page 1: 2125x2750, 24 bits, 250 dpi"), std::string::npos) << log();
  EXPECT_NE(log().find("layout 0.000,0.000,8.500,11.000 in; image 2125x2750, 24 bits, pixel type 2, 250 dpi"),
            std::string::npos)
      << log();
  EXPECT_TRUE(testsupport::waitUntilGone("Scan Progress", 30));
  clickAt(window, kCloseX, kButtonsY);
  EXPECT_EQ(host.wait(60), 0) << log();
}

TEST_F(WindowOnDisplay, Shadow20TypedWithTabMovesTheCurveAndReachesTheColourLibrary) {
  const std::string colour = folder.path + "/colour.log";
  std::vector<std::string> e = envKeepingPictures("", {"HALVOR7CL_SIM=log=" + colour});
  testsupport::Started host({Build("/bin/twainhost"), sources + "/halvor7twn.ds/Contents/MacOS/halvor7twn.ds",
                             pages, "--ui", "--wait", "120", "--app2"},
                            e, folder.file("out"), folder.file("err"));
  ASSERT_NO_FATAL_FAILURE(waitForPaintedWindow());
  std::string why;
  const std::string picture = windowPicture();
  pick(kPopupX, kResolutionY, 0);  // 75 dpi: a quick page
  clickAt(window, kQualityTabX, kTabsY);
  ASSERT_LT(testsupport::screenVersusPicture(window, picture, &why), 0.005) << why;
  testsupport::Pnm before, after;
  ASSERT_TRUE(testsupport::screenshot(window, before, &why)) << why;
  // The Shadow field (its text "0"): emptied from its end, 20 typed, Tab to leave it.
  retype(window, kShadowX + 25, kShadowY, "20");
  testsupport::xdotool({"key", "Tab"});
  // The curve view repaints with the shadow marker moved.
  bool moved = false;
  for (int i = 0; i < 100 && !moved; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!testsupport::screenshot(window, after, &why)) continue;
    for (std::size_t y = kCurveY; y < kCurveY + 286 && !moved; ++y)
      for (std::size_t x = kCurveX; x < kCurveX + 283 && !moved; ++x)
        moved = pixel(before, x, y) != pixel(after, x, y);
  }
  EXPECT_TRUE(moved) << "the curve did not follow: " << log();
  ASSERT_LT(testsupport::screenVersusPicture(window, picture, &why), 0.005) << why;
  clickAt(window, kScanX, kButtonsY);
  ASSERT_TRUE(waitForOutput("page 1:", 120)) << log();
  const std::string library = testsupport::ReadFile(colour);
  EXPECT_NE(library.find(" shadow=20,20,20 "), std::string::npos) << library;
  EXPECT_TRUE(testsupport::waitUntilGone("Scan Progress", 30));
  clickAt(window, kCloseX, kButtonsY);
  EXPECT_EQ(host.wait(60), 0) << log();
}

TEST_F(WindowOnDisplay, FavouriteOffice1ComesBackAfterDisableAndEnable) {
  const std::string colour = folder.path + "/colour.log";
  std::vector<std::string> e = envKeepingPictures("", {"HALVOR7CL_SIM=log=" + colour});
  testsupport::Started host({Build("/bin/twainhost"), sources + "/halvor7twn.ds/Contents/MacOS/halvor7twn.ds",
                             pages, "--ui", "--wait", "120", "--app2", "--reenable"},
                            e, folder.file("out"), folder.file("err"));
  ASSERT_NO_FATAL_FAILURE(waitForPaintedWindow());
  std::string why;
  const std::string picture = windowPicture(), dialogPicture = pictures + "/FavoriteDlg.png";
  pick(kPopupX, kSizeY, 1);        // A5
  pick(kPopupX, kResolutionY, 0);  // 75 dpi: a quick page
  clickAt(window, kQualityTabX, kTabsY);
  ASSERT_LT(testsupport::screenVersusPicture(window, picture, &why), 0.005) << why;
  retype(window, kShadowX + 25, kShadowY, "20");
  testsupport::xdotool({"key", "Tab"});
  clickAt(window, kBasicTabX, kTabsY);
  ASSERT_LT(testsupport::screenVersusPicture(window, picture, &why), 0.005) << why;

  // Saved as "Office 1"; the dialog closed.
  clickAt(window, kFavoritesX, kBasicButtonsY);
  unsigned long dialog = testsupport::waitForWindow("Favorites");
  ASSERT_NE(dialog, 0u) << log();
  ASSERT_LT(testsupport::screenVersusPicture(dialog, dialogPicture, &why), 0.005) << why;
  testsupport::xdotool({"mousemove", "--window", std::to_string(dialog), std::to_string(int(kNameX)),
                        std::to_string(int(kNameY)), "click", "1", "sleep", "0.2", "type", "--delay", "40",
                        "Office 1"});
  clickAt(dialog, kSaveX, kFavouriteButtonsY);
  const std::string file = home + "/.config/Preferences/Favorite4410.dat";
  bool saved = false;
  for (int i = 0; i < 100 && !saved; ++i) {
    saved = testsupport::ReadFile(file).size() == 5 + 1411;  // the tag, the count and one entry
    if (!saved) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(saved) << log();
  clickAt(dialog, kDialogCloseX, kDialogCloseY);
  ASSERT_TRUE(testsupport::waitUntilGone("Favorites")) << log();

  // Close: the host disables the source and enables it again, a second window with the settings kept;
  // Default All shows the defaults.
  clickAt(window, kCloseX, kButtonsY);
  ASSERT_TRUE(waitForOutput("the source is enabled again")) << log();
  ASSERT_NO_FATAL_FAILURE(waitForPaintedWindow());
  testsupport::Pnm kept, defaults;
  ASSERT_TRUE(testsupport::screenshot(window, kept, &why)) << why;
  clickAt(window, kDefaultAllX, kBasicButtonsY);
  ASSERT_TRUE(waitForRepaint(window, kept, picture, &why)) << "the window kept A5 and 75 dpi: " << why;
  ASSERT_TRUE(testsupport::screenshot(window, defaults, &why)) << why;

  // Office 1 picked and applied: the window shows it again, and the Scan has its area and curve.
  clickAt(window, kFavoritesX, kBasicButtonsY);
  dialog = testsupport::waitForWindow("Favorites");
  ASSERT_NE(dialog, 0u) << log();
  ASSERT_LT(testsupport::screenVersusPicture(dialog, dialogPicture, &why), 0.005) << why;
  testsupport::Pnm listed;
  ASSERT_TRUE(testsupport::screenshot(dialog, listed, &why)) << why;
  clickAt(dialog, kSecondRowX, kSecondRowY);
  ASSERT_TRUE(waitForRepaint(dialog, listed, dialogPicture, &why)) << "Office 1 not selected: " << why;
  clickAt(dialog, kApplyX, kFavouriteButtonsY);
  ASSERT_TRUE(testsupport::waitUntilGone("Favorites")) << log();
  ASSERT_TRUE(waitForRepaint(window, defaults, picture, &why))
      << "the window still shows the defaults: " << why;
  clickAt(window, kScanX, kButtonsY);
  ASSERT_TRUE(waitForOutput("page 1:", 120)) << log();
  EXPECT_NE(log().find("page 1: 437x620, 24 bits, 75 dpi"), std::string::npos) << log();
  const std::string library = testsupport::ReadFile(colour);
  EXPECT_NE(library.find(" shadow=20,20,20 "), std::string::npos) << library;
  EXPECT_TRUE(testsupport::waitUntilGone("Scan Progress", 30));
  clickAt(window, kCloseX, kButtonsY);
  EXPECT_EQ(host.wait(60), 0) << log();
}

}  // namespace
