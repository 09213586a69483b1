// Bookvane on a real X server (a private Xvfb) with a private cupsd, driven as a person would:
// xdotool's clicks and keys at the windows' places, screenshots held against the renderer's pictures.

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "BookvaneFixture.h"
#include "PasswordWindowController.h"
#include "appkit/TableView.h"
#include "core/runloop.h"
#include "display/GtkHost.h"
#include "render/Render.h"
#include "testsupport/PrivateCupsd.h"
#include "testsupport/Xvfb.h"

namespace {

using testsupport::Pnm;

// The visible window with the title and that content size; 0 when none comes within 20 s.
unsigned long windowOfSize(const std::string& title, int width, int height) {
  for (int i = 0; i < 400; ++i) {
    int status;
    std::string ids = testsupport::xdotool({"search", "--onlyvisible", "--name", title}, &status);
    std::istringstream lines(ids);
    for (std::string line; std::getline(lines, line);) {
      unsigned long id = std::strtoul(line.c_str(), nullptr, 10);
      testsupport::WindowGeometry g;
      if (id && testsupport::windowGeometry(id, g) && g.width == width && g.height == height) return id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

// A point of a view of a window of Bookvane's, in window coordinates, as the interface file places it.
struct Place {
  int x, y;
};

using BookvaneOnDisplay = BookvaneTest;

TEST_F(BookvaneOnDisplay, SelectorConnectionAlertAndOfflineByMouseAndKeyboard) {
  // Where a person clicks: the second row and the Offline button of the selector, from its file.
  printing::FakePrintQueues listed;
  listed.add({"Kestrel_A", "Zenta Kestrelbox 4410 Fax", "socket://127.0.0.1"});
  listed.add({"Kestrel_B", "Zenta Kestrelbox 4410 Fax", "socket://127.0.0.1"});
  Place row{}, offline{};
  {
    bookvane::PrinterSelectorController selector(listed);
    appkit::NSWindow* w = selector.window();
    ASSERT_TRUE(w);
    auto* table = dynamic_cast<appkit::NSTableView*>(w->find("tableView"));
    ui::View* button = w->find("btnOffline");
    ASSERT_TRUE(table && button);
    double x, y;
    ASSERT_TRUE(table->pointForRow(1, &x, &y));
    row = {int(x), int(y)};
    ui::Rect b = button->frameInWindow();
    offline = {int(b.x + b.width / 2), int(b.y + b.height / 2)};
  }

  testsupport::Xvfb x;
  ASSERT_TRUE(x.running()) << x.error();
  testsupport::PrivateCupsd cups;
  ASSERT_TRUE(cups.running()) << cups.log();
  const std::string ppd = std::string(SUITE_SOURCE_DIR) + "/resources/faxweave/Kestrelbox4410Fax.ppd";
  // Two supported queues of a device that is not running (nothing listens on its port here).
  ASSERT_EQ(cups.addQueue("Kestrel_A", "socket://127.0.0.1", ppd), 0) << cups.log();
  ASSERT_EQ(cups.addQueue("Kestrel_B", "socket://127.0.0.1", ppd), 0) << cups.log();

  testsupport::TempFolder home("bookvane-display");
  const std::string pictures = home.file("pictures"), errors = home.file("stderr");
  mkdir(pictures.c_str(), 0700);
  setenv("DISPLAY", x.display().c_str(), 1);
  testsupport::Started bookvane(
      {std::string(BOOKVANE_APP_DIR) + "/Contents/MacOS/Bookvane"},
      testsupport::WithGtkTestEnvironment({x.env(), "CUPS_SERVER=" + cups.server(), "HOME=" + home.path,
                                           "XDG_CONFIG_HOME=" + home.path, "GDK_BACKEND=x11",
                                           "SUITE_WINDOW_PICTURES=" + pictures,
                                           "LSAN_OPTIONS=suppressions=" + std::string(SUITE_SOURCE_DIR) +
                                               "/platform/display/tests/lsan.supp"}),
      home.file("stdout"), errors);
  ASSERT_GT(bookvane.pid(), 0);
  auto log = [&] { return testsupport::ReadFile(errors); };

  unsigned long selector = windowOfSize("Bookvane", 560, 300);
  ASSERT_NE(selector, 0u) << log();
  std::string why;
  EXPECT_LT(testsupport::screenVersusPicture(selector, pictures + "/PrinterSelector.png", &why), 0.005)
      << why;

  // A double click on the second row tests the connection, which fails: the alert says so.
  testsupport::xdotool({"mousemove", "--window", std::to_string(selector), std::to_string(row.x),
                        std::to_string(row.y), "click", "--repeat", "2", "--delay", "60", "1"});
  const std::string alertTitle = "Unable to connect to the device.";
  unsigned long alert = testsupport::waitForWindow(alertTitle);
  ASSERT_NE(alert, 0u) << log();
  EXPECT_LT(testsupport::screenVersusPicture(alert, pictures + "/alert.png", &why), 0.005) << why;
  // Return answers it (keys go to the window under the pointer: there is no window manager).
  testsupport::xdotool({"mousemove", "--window", std::to_string(alert), "5", "5", "key", "Return"});
  ASSERT_TRUE(testsupport::waitUntilGone(alertTitle)) << log();

  // The selector again; Offline by a click: the main window (today's stand-in) appears.
  selector = windowOfSize("Bookvane", 560, 300);
  ASSERT_NE(selector, 0u) << log();
  testsupport::xdotool({"mousemove", "--window", std::to_string(selector), std::to_string(offline.x),
                        std::to_string(offline.y), "click", "1"});
  EXPECT_NE(windowOfSize("Bookvane", 900, 560), 0u) << log();
  EXPECT_TRUE(bookvane.running()) << log();
  EXPECT_NE(log().find("Offline!"), std::string::npos) << log();
  unsetenv("DISPLAY");
}

// The password prompt shown by the GTK host in this process (no robot attached: a person types).
class PasswordOnDisplay : public ::testing::Test {
 protected:
  struct Bundle : BookvaneTest {
    using BookvaneTest::testBundle;
  };
  static void SetUpTestSuite() {
    core::Bundle::setMain(core::Bundle::open(Bundle::testBundle()));
    bookvane::registerBookvaneClasses();
  }
};

TEST_F(PasswordOnDisplay, TypedDigitsReachTheSecureFieldShownAsBullets) {
  testsupport::Xvfb x;
  ASSERT_TRUE(x.running()) << x.error();
  setenv("DISPLAY", x.display().c_str(), 1);
  testsupport::UseGtkTestEnvironment();
  testsupport::TempFolder pictures("bookvane-password");
  setenv("SUITE_WINDOW_PICTURES", pictures.path.c_str(), 1);
  std::string error;
  ASSERT_TRUE(display::startGtkHost(&error)) << error;
  {
    bookvane::PasswordWindowController prompt;
    ASSERT_TRUE(prompt.window());
    // A person's keys, while the prompt's modal session waits in GLib's main loop for them: the
    // digits, then Return once they are in the field.
    testsupport::Started digits(
        {"xdotool", "search", "--sync", "--onlyvisible", "--name", ".", "mousemove", "--window", "%1", "20",
         "20", "sleep", "0.3", "type", "--delay", "60", "0042"},
        {}, pictures.file("xdotool.out"), pictures.file("xdotool.err"));
    std::optional<testsupport::Started> enter;
    auto watch = core::RunLoop::main().addTimer(0.1, true, [&] {
      if (!enter && prompt.passwordTextField->stringValue().size() == 4)
        enter.emplace(std::vector<std::string>{"xdotool", "key", "Return"}, std::vector<std::string>{},
                      pictures.file("enter.out"), pictures.file("enter.err"));
    });
    // Never a hang: a prompt that got no keys fails the test.
    auto guard = core::RunLoop::main().addTimer(
        30, false, [] { ui::engine().fail("the password prompt got no keys within 30 s"); });
    EXPECT_TRUE(prompt.showPasswordWindow()) << testsupport::ReadFile(pictures.file("xdotool.err"));
    core::RunLoop::main().cancelTimer(watch);
    core::RunLoop::main().cancelTimer(guard);
    EXPECT_EQ(prompt.password(), "0042");
    EXPECT_EQ(digits.wait(10), 0);
    // The last picture on screen is the renderer's painting of the prompt with the digits in it:
    // bullets, where the renderer paints a secure field's text.
    testsupport::Pnm shown, painted;
    ASSERT_TRUE(testsupport::readPng(pictures.file("Password.png"), shown, &error)) << error;
    ASSERT_TRUE(render::writePng(render::renderWindow(*prompt.window(), render::RenderOptions{1, false}),
                                 pictures.file("painted.png"), &error))
        << error;
    ASSERT_TRUE(testsupport::readPng(pictures.file("painted.png"), painted, &error)) << error;
    EXPECT_LT(testsupport::differingShare(shown, painted, 8), 0.005);
  }
  display::stopGtkHost();
  unsetenv("SUITE_WINDOW_PICTURES");
  unsetenv("DISPLAY");
}

// On a high-resolution screen (GTK's scale 2) the window has twice the pixels, painted by the
// renderer at scale 2, not stretched.
TEST(BookvaneOnHighResolution, SelectorIsPaintedAtScaleTwo) {
  testsupport::Xvfb x(2560, 1600);
  ASSERT_TRUE(x.running()) << x.error();
  setenv("DISPLAY", x.display().c_str(), 1);
  testsupport::TempFolder home("bookvane-scale2");
  const std::string pictures = home.file("pictures");
  mkdir(pictures.c_str(), 0700);
  testsupport::Started bookvane({std::string(BOOKVANE_APP_DIR) + "/Contents/MacOS/Bookvane"},
                                testsupport::WithGtkTestEnvironment(
                                    {x.env(), "GDK_SCALE=2", "CUPS_SERVER=127.0.0.1:1", "HOME=" + home.path,
                                     "XDG_CONFIG_HOME=" + home.path, "SUITE_WINDOW_PICTURES=" + pictures}),
                                home.file("out"), home.file("err"));
  unsigned long selector = windowOfSize("Bookvane", 1120, 600);
  ASSERT_NE(selector, 0u) << testsupport::ReadFile(home.file("err"));
  std::string why;
  EXPECT_LT(testsupport::screenVersusPicture(selector, pictures + "/PrinterSelector.png", &why), 0.005)
      << why;
  unsetenv("DISPLAY");
}

// Without a display, or with one that cannot be opened, Bookvane says so and exits at once.
TEST(BookvaneWithoutDisplay, SaysNoDisplayAndExitsNonZero) {
  for (const char* display : {"", ":9876"}) {
    testsupport::TempFolder home("bookvane-nodisplay");
    testsupport::Started bookvane({std::string(BOOKVANE_APP_DIR) + "/Contents/MacOS/Bookvane"},
                                  {std::string("DISPLAY=") + display, "WAYLAND_DISPLAY=", "HOME=" + home.path,
                                   "XDG_CONFIG_HOME=" + home.path, "CUPS_SERVER=127.0.0.1:1"},
                                  home.file("out"), home.file("err"));
    int status = bookvane.wait(20);
    std::string err = testsupport::ReadFile(home.file("err"));
    EXPECT_GT(status, 0) << display << ": " << err;
    EXPECT_LT(status, 128) << display << ": killed, not exited: " << err;
    EXPECT_NE(err.find("no display"), std::string::npos) << display << ": " << err;
  }
}

}  // namespace
