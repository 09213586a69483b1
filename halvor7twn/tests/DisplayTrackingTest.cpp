// Dragging and clicking in the scan-settings window on a real X server (a private Xvfb) as a person does,
// with the button held down over real pointer motion: the scan-area tracker, the tone-curve markers and the
// Enlarge tool.
#include <gtest/gtest.h>

#include <array>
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
  // The strip of the horizontal ruler's labels (view y 3 to 12) around a 3-digit label whose place
  // is the view x given (the ruler draws its text 8 left of the place); the ticks lie below it.
  std::vector<std::uint8_t> rulerLabel(double place) {
    return region(int(kViewX + place - 8) - 1, int(kViewY) + 3, 20, 10);
  }
  // Types the text into the edit field at the point (its old text erased) and leaves it with Tab.
  void typeInto(double fx, double fy, const std::string& text) {
    testsupport::xdotool({"mousemove", "--window", std::to_string(window), std::to_string(int(fx)),
                          std::to_string(int(fy)), "click", "1", "sleep", "0.2", "key", "End", "BackSpace",
                          "BackSpace", "BackSpace", "BackSpace", "type", "--delay", "40", text});
    testsupport::xdotool({"key", "Tab"});
  }
  // Whether one page is the other passed through one rising tone curve per channel: every sample
  // value of `plain` maps to one value of `curved`, rising with it. `curve` gets the map (-1 where a
  // value does not occur); `why` says what broke it.
  static bool sameButForTheCurve(const testsupport::Pnm& plain, const testsupport::Pnm& curved,
                                 std::vector<std::array<int, 256>>& curve, std::string& why) {
    if (plain.width != curved.width || plain.height != curved.height ||
        plain.components != curved.components || plain.samples.size() != curved.samples.size() ||
        plain.samples.empty()) {
      why = "the pages differ in size";
      return false;
    }
    curve.assign(plain.components, {});
    for (auto& c : curve) c.fill(-1);
    for (std::size_t i = 0; i < plain.samples.size(); ++i) {
      int& to = curve[i % plain.components][plain.samples[i]];
      if (to < 0) to = curved.samples[i];
      if (to != curved.samples[i]) {
        why = "value " + std::to_string(plain.samples[i]) + " became both " + std::to_string(to) + " and " +
              std::to_string(curved.samples[i]) + " (sample " + std::to_string(i) + ")";
        return false;
      }
    }
    for (std::size_t c = 0; c < curve.size(); ++c) {
      int last = -1;
      for (int v = 0; v < 256; ++v) {
        if (curve[c][v] < 0) continue;
        if (curve[c][v] < last) {
          why = "channel " + std::to_string(c) + " falls at " + std::to_string(v);
          return false;
        }
        last = curve[c][v];
      }
    }
    return true;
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
  // The Image Options tab and its two erase boxes (top and bottom, left and right).
  static constexpr double kOptionsTabX = 785, kEraseBoxX = 507, kTopBottomY = 200, kLeftRightY = 232;
  static constexpr double kShadowX = 489 + 22, kShadowY = 110 + 279;
  static constexpr int kShadowFieldX = 559, kShadowFieldY = 442, kFieldW = 60, kFieldH = 22;
  // The Gamma field under it; the curve view (283 x 286).
  static constexpr int kGammaFieldY = 474, kCurveX = 489, kCurveY = 110, kCurveW = 283, kCurveH = 286;
  // The Enlarge tool's bevel button (24 x 24) below the preview; the horizontal ruler (view y 0 to 20).
  static constexpr int kEnlargeX = 234, kToolsY = 629, kToolW = 24;
  static constexpr int kRulerX = 10 + 21, kRulerY = 10, kRulerW = 425, kRulerH = 20;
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

TEST_F(DraggingOnDisplay, EnlargeAndAClickOnThePageRelabelTheRulersAtZoom2) {
  testsupport::Started host({Build("/bin/twainhost"), source(), pages, "--ui", "--wait", "180", "--app2"},
                            env(true), folder.file("out"), folder.file("err"));
  ASSERT_NO_FATAL_FAILURE(waitForPaintedWindow());
  ASSERT_NO_FATAL_FAILURE(pick(kPopupX, kResolutionY, 0));  // 75 dpi: pixel labels of 3 digits
  ASSERT_NO_FATAL_FAILURE(preview());
  const std::vector<std::uint8_t> ruler1 = region(kRulerX, kRulerY, kRulerW, kRulerH);
  // At zoom 1 the page is 50 pixels an inch and its labels every 2 inches (150, 300, ...), 100 apart
  // from 121.5; the pixel labels 150 and 300 are the first two.
  const std::vector<std::uint8_t> label150 = rulerLabel(121.5), label300 = rulerLabel(221.5);
  EXPECT_NE(label150, label300);
  // The window, still ending the preview, may refuse the first presses: pressed until the tool shows
  // chosen.
  const std::vector<std::uint8_t> tool = region(kEnlargeX, kToolsY, kToolW, kToolW);
  bool chosen = false;
  for (int press = 0; press < 20 && !chosen; ++press) {
    clickAt(window, kEnlargeX + kToolW / 2, kToolsY + kToolW / 2);
    for (int i = 0; i < 15 && !chosen; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      chosen = region(kEnlargeX, kToolsY, kToolW, kToolW) != tool;
    }
  }
  ASSERT_TRUE(chosen) << "the Enlarge tool is not chosen";
  // A click at the view's point (121, 122) keeps it in place: the page scrolls by 121 across.
  clickAt(window, kViewX + 121, kViewY + 122);
  const std::vector<std::uint8_t> ruler2 = changedRegion(ruler1, kRulerX, kRulerY, kRulerW, kRulerH);
  EXPECT_FALSE(ruler2.empty());
  ASSERT_NE(ruler2, ruler1) << "the rulers did not change";
  // At zoom 2 every inch is labelled (75, 150, 225, 300, ...), still 100 apart, from -99.5 + 100: the
  // same 150 and 300 as drawn at zoom 1, now at 100.5 and 300.5, with 225 between them; nothing where
  // the 150 was.
  EXPECT_EQ(rulerLabel(100.5), label150) << "no 150 where zoom 2 puts it";
  EXPECT_EQ(rulerLabel(300.5), label300) << "no 300 where zoom 2 puts it";
  const std::vector<std::uint8_t> label225 = rulerLabel(200.5);
  EXPECT_NE(label225, label150);
  EXPECT_NE(label225, label300);
  EXPECT_NE(rulerLabel(121.5), label150) << "the zoom 1 labels stayed";
  clickAt(window, kCloseX, kButtonsY);
  EXPECT_EQ(host.wait(60), 0) << log();
}

TEST_F(DraggingOnDisplay, Shadow20AndADraggedGammaScanThePlainPageThroughTheCurve) {
  const std::string colour = folder.path + "/colour.log";
  std::vector<std::string> e = env(true);
  e.push_back("HALVOR7CL_SIM=log=" + colour);
  testsupport::Started host({Build("/bin/twainhost"), source(), pages, "--ui", "--wait", "180", "--app2"}, e,
                            folder.file("out"), folder.file("err"));
  ASSERT_NO_FATAL_FAILURE(waitForPaintedWindow());
  ASSERT_NO_FATAL_FAILURE(pick(kPopupX, kResolutionY, 0));  // 75 dpi, a short scan
  // Letter, whose frame a host can set again: one without the window holds the glass to 11.69 inches,
  // shorter than A4's 11.693.
  ASSERT_NO_FATAL_FAILURE(pick(kPopupX, kSizeY, 3));
  // The window erases the page's edges unless told not to; the host without it never does.
  clickAt(window, kOptionsTabX, kTabsY);
  region(0, 0, 1, 1);  // waits until the screen shows the tab
  clickAt(window, kEraseBoxX, kTopBottomY);
  clickAt(window, kEraseBoxX, kLeftRightY);
  clickAt(window, kQualityTabX, kTabsY);
  const std::vector<std::uint8_t> curve = region(kCurveX, kCurveY, kCurveW, kCurveH);
  typeInto(kShadowFieldX + 30, kShadowFieldY + 11, "20");
  const std::vector<std::uint8_t> shadowed = changedRegion(curve, kCurveX, kCurveY, kCurveW, kCurveH);
  ASSERT_NE(shadowed, curve) << "the curve did not take Shadow 20";
  // Shadow 20 puts its marker at 42 in the view and the gamma (1.0) halfway to the highlight's 277,
  // at 159.5. Dragged 50 to the left: 0.1 + 0.9 * 66.5 / 116, a gamma of 0.62.
  const std::vector<std::uint8_t> gamma = region(kShadowFieldX, kGammaFieldY, kFieldW, kFieldH);
  ASSERT_NO_FATAL_FAILURE(drag(kCurveX + 159.5, kShadowY, kCurveX + 109.5, kShadowY));
  const std::vector<std::uint8_t> dragged =
      changedRegion(gamma, kShadowFieldX, kGammaFieldY, kFieldW, kFieldH);
  EXPECT_FALSE(dragged.empty());
  ASSERT_NE(dragged, gamma) << "the Gamma field kept its value";
  clickAt(window, kScanX, kButtonsY);
  ASSERT_TRUE(waitForOutput("page 1:", 120)) << log();
  const std::vector<double> frame = pageFrame();
  ASSERT_EQ(frame.size(), 4u) << log();
  EXPECT_TRUE(testsupport::waitUntilGone("Scan Progress", 60));
  clickAt(window, kCloseX, kButtonsY);
  EXPECT_EQ(host.wait(60), 0) << log();

  // The colour library's curve of the scan: shadow 20 and the dragged gamma, in hundredths.
  const std::string library = testsupport::ReadFile(colour);
  const std::size_t line = library.rfind(" shadow=20,20,20 ");
  ASSERT_NE(line, std::string::npos) << library;
  const std::size_t at = library.rfind(" gamma=", line);
  int g[3] = {};
  ASSERT_EQ(std::sscanf(library.c_str() + at, " gamma=%d,%d,%d", &g[0], &g[1], &g[2]), 3) << library;
  EXPECT_NEAR(g[0], 62, 3) << library;
  EXPECT_EQ(g[1], g[0]);
  EXPECT_EQ(g[2], g[0]);

  // The same frame and resolution scanned without the window: the same layout and page, but for the
  // curve, which maps each value to one, rising; the darkest up to the shadow go black, white stays.
  const std::string plainFolder = folder.path + "/plain";
  std::filesystem::create_directories(plainFolder);
  char frameText[96];
  std::snprintf(frameText, sizeof frameText, "%.3f,%.3f,%.3f,%.3f", frame[0], frame[1], frame[2], frame[3]);
  // No leak check in this one: at its exit the check stops at a dynamic TLS block of the unloaded
  // source left with a stale address ("Tracer caught signal 11"), only when started from here; the
  // UI-less scan's leak check is the other display and process tests'.
  testsupport::Started plain(
      {Build("/bin/twainhost"), source(), plainFolder, "--dpi", "75", "--frame", frameText}, env(false),
      folder.file("plain.out"), folder.file("plain.err"));
  ASSERT_EQ(plain.wait(60), 0) << testsupport::ReadFile(folder.file("plain.err"));
  auto layoutLine = [](const std::string& out) {
    const std::size_t from = out.find("layout ");
    return from == std::string::npos ? std::string() : out.substr(from, out.find('\n', from) - from);
  };
  EXPECT_EQ(layoutLine(testsupport::ReadFile(folder.file("plain.out"))), layoutLine(log()));
  testsupport::Pnm withWindow, without;
  ASSERT_TRUE(testsupport::ParsePnm(testsupport::ReadFile(pages + "/page-1.pnm"), withWindow));
  ASSERT_TRUE(testsupport::ParsePnm(testsupport::ReadFile(plainFolder + "/page-1.pnm"), without));
  std::vector<std::array<int, 256>> map;
  std::string why;
  ASSERT_TRUE(sameButForTheCurve(without, withWindow, map, why)) << why;
  EXPECT_NE(withWindow.samples, without.samples) << "the curve changed nothing";
  for (const std::array<int, 256>& channel : map) {
    for (int v = 0; v <= 20; ++v) EXPECT_TRUE(channel[v] <= 0) << v << " -> " << channel[v];
    EXPECT_TRUE(channel[255] < 0 || channel[255] == 255) << "255 -> " << channel[255];
  }
}

}  // namespace
