// Dragging in the scan-settings window on a real X server (a private Xvfb) as a person does, with the
// button held down over real pointer motion: the scan-area tracker and the tone-curve markers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/TestSupport.h"
#include "testsupport/Xvfb.h"

namespace {

std::string Build(const std::string& path) { return std::string(std::getenv("SUITE_BUILD_DIR")) + path; }

// The source's window in a TWAIN host on the X server: a fresh home, the bundle in a folder, every
// painted window kept as a picture for the first-paint waits.
class DraggingOnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.running()) << x.error();
    setenv("DISPLAY", x.display().c_str(), 1);
    for (const std::string& d : {home + "/.config", pages, pictures, sources})
      std::filesystem::create_directories(d);
    std::filesystem::copy(Build("/bundles/halvor7twn.ds"), sources + "/halvor7twn.ds",
                          std::filesystem::copy_options::recursive);
  }
  void TearDown() override { unsetenv("DISPLAY"); }
  std::vector<std::string> env(bool leakCheck) const {
    return testsupport::WithGtkTestEnvironment(
        {"DISPLAY=" + x.display(), "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
         "SUITE_WINDOW_PICTURES=" + pictures,
         std::string("ASAN_OPTIONS=detect_leaks=") + (leakCheck ? "1" : "0") + ":abort_on_error=0",
         "LSAN_OPTIONS=suppressions=" SUITE_SOURCE_DIR_FOR_TESTS "/testsupport/lsan-fontconfig.supp"});
  }
  std::string source() const { return sources + "/halvor7twn.ds/Contents/MacOS/halvor7twn.ds"; }
  std::string log() const {
    return testsupport::ReadFile(folder.file("err")) + testsupport::ReadFile(folder.file("out"));
  }
  // Waits for the window and its first paint (its screenshot equals its own picture).
  void waitForPaintedWindow() {
    window = testsupport::waitForWindow(kTitle);
    ASSERT_NE(window, 0u) << log();
    std::string why;
    ASSERT_LT(testsupport::screenVersusPicture(window, picture(), &why), 0.005) << why;
  }
  std::string picture() const { return pictures + "/MainScanSettingDlg.png"; }
  void clickAt(unsigned long w, double px, double py) {
    testsupport::xdotool({"mousemove", "--window", std::to_string(w), std::to_string(int(px)),
                          std::to_string(int(py)), "click", "1"});
  }
  // Opens the pop-up at the point and picks its item (from 0). The window may still be busy ending
  // a preview, which refuses the click: pressed again until the menu opens.
  void pick(double px, double py, int item) {
    unsigned long menu = 0;
    for (int press = 0; press < 20 && !menu; ++press) {
      clickAt(window, px, py);
      menu = testsupport::waitForWindow(kTitle + " menu", 3);
    }
    ASSERT_NE(menu, 0u) << "the pop-up's menu did not open";
    clickAt(menu, 40, 6 + 25 * item + 12);
    EXPECT_TRUE(testsupport::waitUntilGone(kTitle + " menu", 10));
  }
  // Presses the button at one point, moves in steps to the other and releases there.
  void drag(double fromX, double fromY, double toX, double toY, int steps = 12) {
    const std::string w = std::to_string(window);
    std::vector<std::string> args{
        "mousemove", "--window", w, std::to_string(int(fromX)), std::to_string(int(fromY)), "mousedown", "1"};
    for (int i = 1; i <= steps; ++i) {
      const double t = double(i) / steps;
      args.insert(args.end(), {"sleep", "0.04", "mousemove", "--window", w,
                               std::to_string(int(fromX + (toX - fromX) * t)),
                               std::to_string(int(fromY + (toY - fromY) * t))});
    }
    args.insert(args.end(), {"sleep", "0.2", "mouseup", "1"});
    int status = -1;
    testsupport::xdotool(args, &status);
    ASSERT_EQ(status, 0);
  }
  // A region of the window's screenshot, once the screen agrees with the window's own picture.
  std::vector<std::uint8_t> region(int rx, int ry, int rw, int rh) {
    std::string why;
    EXPECT_LT(testsupport::screenVersusPicture(window, picture(), &why, 20), 0.005) << why;
    testsupport::Pnm shot;
    std::vector<std::uint8_t> out;
    if (!testsupport::screenshot(window, shot, &why)) return out;
    for (int y = ry; y < ry + rh && y < int(shot.height); ++y)
      for (int x = rx; x < rx + rw && x < int(shot.width); ++x)
        for (std::size_t c = 0; c < shot.components; ++c)
          out.push_back(shot.samples[(std::size_t(y) * shot.width + x) * shot.components + c]);
    return out;
  }
  // The region once it differs from what it was: the host may take the last events of a drag a
  // while after xdotool sent them (what is on screen meanwhile is the window's earlier picture).
  std::vector<std::uint8_t> changedRegion(const std::vector<std::uint8_t>& before, int rx, int ry, int rw,
                                          int rh) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<std::uint8_t> now = region(rx, ry, rw, rh);
    while (now == before && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      now = region(rx, ry, rw, rh);
    }
    return now;
  }
  bool waitForOutput(const std::string& text, double seconds = 60) {
    for (int i = 0; i < seconds * 10; ++i) {
      if (testsupport::ReadFile(folder.file("out")).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // The frame of the host's first page ("left,top,right,bottom" in inches), empty when none came.
  std::vector<double> pageFrame() {
    const std::string out = testsupport::ReadFile(folder.file("out"));
    const std::size_t at = out.find("layout ");
    std::vector<double> f(4);
    if (at == std::string::npos ||
        std::sscanf(out.c_str() + at, "layout %lf,%lf,%lf,%lf", &f[0], &f[1], &f[2], &f[3]) != 4)
      return {};
    return f;
  }
  // Preview, then waits until the page has drawn and the screen agrees with the window's picture.
  void preview() {
    clickAt(window, kPreviewX, kButtonsY);
    // The page has the chart once the glass is read (a long read on a busy machine), then the
    // screen agrees with the window's picture.
    bool drawn = false;
    for (int i = 0; i < 240 && !drawn; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      drawn = previewDrawn();
    }
    ASSERT_TRUE(drawn) << "the chart did not appear: " << log();
    std::string why;
    ASSERT_LT(testsupport::screenVersusPicture(window, picture(), &why, 30), 0.005) << why;
  }
  // Whether the page's top and last rows are no longer white (the chart's colours).
  bool previewDrawn() {
    testsupport::Pnm shot;
    std::string why;
    if (!testsupport::screenshot(window, shot, &why)) return false;
    auto coloured = [&](std::size_t px, std::size_t py) {
      const std::size_t i = (py * shot.width + px) * shot.components;
      return i + 2 < shot.samples.size() &&
             (shot.samples[i] < 240 || shot.samples[i + 1] < 240 || shot.samples[i + 2] < 240);
    };
    return coloured(kViewX + 100, kViewY + 100) && coloured(kViewX + 100, kViewY + 600);
  }

  static constexpr double kPopupX = 712, kSizeY = 135, kResolutionY = 171, kScanX = 708, kCloseX = 803,
                          kButtonsY = 676;
  static constexpr double kPreviewX = 611, kViewX = 10, kViewY = 10;
  // The Image Quality tab; the tone-curve view at (489, 110) with its shadow marker at (22, 279) in
  // it; the Shadow field.
  static constexpr double kQualityTabX = 659, kTabsY = 23;
  static constexpr double kShadowX = 489 + 22, kShadowY = 110 + 279;
  static constexpr int kShadowFieldX = 559, kShadowFieldY = 442, kFieldW = 60, kFieldH = 22;
  // The size pop-up's face.
  static constexpr int kSizeFaceX = 620, kSizeFaceY = 124, kSizeFaceW = 180, kSizeFaceH = 22;
  const std::string kTitle = "Zenta Kestrelbox 4410 TWAIN Driver (USB)";

  testsupport::TempFolder folder{"twain-drag"};
  testsupport::Xvfb x;
  std::string home = folder.path + "/home", pages = folder.path + "/pages",
              sources = folder.path + "/sources", pictures = folder.path + "/pictures";
  unsigned long window = 0;
};

TEST_F(DraggingOnDisplay, DraggedScanAreaTurnsTheSizeToCustomAndTheScanTakesItsFrame) {
  testsupport::Started host({Build("/bin/twainhost"), source(), pages, "--ui", "--wait", "180", "--app2"},
                            env(true), folder.file("out"), folder.file("err"));
  ASSERT_NO_FATAL_FAILURE(waitForPaintedWindow());
  ASSERT_NO_FATAL_FAILURE(pick(kPopupX, kResolutionY, 0));  // 75 dpi, a short scan
  ASSERT_NO_FATAL_FAILURE(preview());
  ASSERT_NO_FATAL_FAILURE(pick(kPopupX, kSizeY, 1));  // A5, which leaves the lower right of the page free
  const std::vector<std::uint8_t> a5 = region(kSizeFaceX, kSizeFaceY, kSizeFaceW, kSizeFaceH);
  // A new rectangle drawn from the lower right, outside the A5 area, up to the upper left.
  ASSERT_NO_FATAL_FAILURE(drag(360, 510, 70, 90));
  const std::vector<std::uint8_t> custom = changedRegion(a5, kSizeFaceX, kSizeFaceY, kSizeFaceW, kSizeFaceH);
  EXPECT_FALSE(custom.empty());
  EXPECT_NE(custom, a5) << "the size pop-up did not change";
  clickAt(window, kScanX, kButtonsY);
  ASSERT_TRUE(waitForOutput("page 1:", 120)) << log();
  // The tracker's rectangle (60, 80) to (350, 500) in the view, its page 21, 22 further in, at 50
  // pixels an inch: a frame neither A5 nor A4 has.
  const std::vector<double> frame = pageFrame();
  ASSERT_EQ(frame.size(), 4u) << log();
  EXPECT_NEAR(frame[0], (60 - 21) / 50.0, 0.03) << log();
  EXPECT_NEAR(frame[1], (80 - 22) / 50.0, 0.03) << log();
  EXPECT_NEAR(frame[2] - frame[0], (350 - 60) / 50.0, 0.03) << log();
  EXPECT_NEAR(frame[3] - frame[1], (500 - 80) / 50.0, 0.03) << log();
  // The progress window closes after its run to 100% (slow on a busy machine); then Close.
  EXPECT_TRUE(testsupport::waitUntilGone("Scan Progress", 60));
  clickAt(window, kCloseX, kButtonsY);
  EXPECT_EQ(host.wait(60), 0) << log();
}

TEST_F(DraggingOnDisplay, ADraggedToneCurveMarkerChangesItsFieldInTheTestHostAndInAGtk4Program) {
  // The xcb host served by the source's own waits, then from a GTK 4 program's main loop (whose
  // one-time allocations cannot be told from ours once we are unloaded: no leak check there).
  for (bool gtk : {false, true}) {
    SCOPED_TRACE(gtk ? "GTK 4 program" : "test host");
    std::filesystem::remove(folder.file("out"));
    std::vector<std::string> args =
        gtk ? std::vector<std::string>{Build("/tests/halvor7twn_gtk4host"), source(), "--ui"}
            : std::vector<std::string>{
                  Build("/bin/twainhost"), source(), pages, "--ui", "--wait", "120", "--app2"};
    testsupport::Started host(args, env(!gtk), folder.file("out"), folder.file("err"));
    ASSERT_NO_FATAL_FAILURE(waitForPaintedWindow());
    clickAt(window, kQualityTabX, kTabsY);
    const std::vector<std::uint8_t> before = region(kShadowFieldX, kShadowFieldY, kFieldW, kFieldH);
    ASSERT_NO_FATAL_FAILURE(drag(kShadowX, kShadowY, kShadowX + 100, kShadowY));
    const std::vector<std::uint8_t> after =
        changedRegion(before, kShadowFieldX, kShadowFieldY, kFieldW, kFieldH);
    EXPECT_FALSE(after.empty());
    EXPECT_NE(after, before) << "the Shadow field kept its value";
    // Further right: another value (the field's focus as before).
    ASSERT_NO_FATAL_FAILURE(drag(kShadowX + 100, kShadowY, kShadowX + 150, kShadowY));
    const std::vector<std::uint8_t> further =
        changedRegion(after, kShadowFieldX, kShadowFieldY, kFieldW, kFieldH);
    EXPECT_FALSE(further.empty());
    EXPECT_NE(further, after) << "the second drag left the Shadow field as it was";
    clickAt(window, kCloseX, kButtonsY);
    EXPECT_EQ(host.wait(60), 0) << log();
  }
}

}  // namespace
