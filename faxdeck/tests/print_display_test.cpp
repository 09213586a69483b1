// printdialog tried as a new user would, on a private X server: a two-page letter to the fax queue
// of a private cupsd, the fax pane's cover sheet and sender, Print, the fax dialog's name and number,
// Add, Start; the simulated device decodes the fax that came through faxweave and CUPS's socket backend.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "book/BookDevice.h"
#include "core/plist.h"
#include "faxdeck/tests/FaxQueue.h"
#include "testsupport/Peers.h"
#include "testsupport/PrivateCupsd.h"
#include "testsupport/Xvfb.h"

namespace fs = std::filesystem;

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Where a person clicks a top-level view of a window of an interface file: its frame's centre.
struct Place {
  int x = -1, y = -1;
};
Place centreOf(const std::string& file, const std::string& outlet) {
  std::optional<core::Value> v = core::readPropertyList(file);
  const core::Value* windows = v && v->dict() ? v->dict()->find("Windows") : nullptr;
  if (!windows || !windows->array() || windows->array()->empty()) return {};
  const core::Dict* window = windows->array()->front().dict();
  const core::Value* views = window ? window->find("Views") : nullptr;
  if (!views || !views->array()) return {};
  for (const core::Value& view : *views->array()) {
    const core::Dict* d = view.dict();
    if (!d || !d->find("Outlet") || d->find("Outlet")->stringValue() != outlet) continue;
    std::istringstream frame(d->find("Frame")->stringValue());
    double x, y, w, h;
    frame >> x >> y >> w >> h;
    return {int(x + w / 2), int(y + h / 2)};
  }
  return {};
}

// The centre of a view nested anywhere in an interface file's top view, moved by an origin (where the
// dialog places a pane).
Place nestedCentreOf(const std::string& file, const std::string& outlet, int dx, int dy) {
  std::optional<core::Value> v = core::readPropertyList(file);
  const core::Value* top = v && v->dict() ? v->dict()->find("Views") : nullptr;
  if (!top || !top->array() || top->array()->empty() || !top->array()->front().dict()) return {};
  std::function<Place(const core::Dict&, double, double)> walk = [&](const core::Dict& d, double ox,
                                                                     double oy) -> Place {
    const core::Value* views = d.find("Views");
    if (!views || !views->array()) return {};
    for (const core::Value& view : *views->array()) {
      const core::Dict* c = view.dict();
      if (!c || !c->find("Frame")) continue;
      std::istringstream frame(c->find("Frame")->stringValue());
      double x, y, w, h;
      frame >> x >> y >> w >> h;
      if (c->find("Outlet") && c->find("Outlet")->stringValue() == outlet)
        return {int(ox + x + w / 2), int(oy + y + h / 2)};
      if (Place p = walk(*c, ox + x, oy + y); p.x >= 0) return p;
    }
    return {};
  };
  return walk(*top->array()->front().dict(), dx, dy);
}

// The frame of a top-level view of a window of an interface file, as x, y, width, height.
std::array<int, 4> frameOf(const std::string& file, const std::string& outlet) {
  std::optional<core::Value> v = core::readPropertyList(file);
  const core::Value* windows = v && v->dict() ? v->dict()->find("Windows") : nullptr;
  if (!windows || !windows->array() || windows->array()->empty()) return {-1, -1, 0, 0};
  const core::Dict* window = windows->array()->front().dict();
  const core::Value* views = window ? window->find("Views") : nullptr;
  if (!views || !views->array()) return {-1, -1, 0, 0};
  for (const core::Value& view : *views->array()) {
    const core::Dict* d = view.dict();
    if (!d || !d->find("Outlet") || d->find("Outlet")->stringValue() != outlet) continue;
    std::istringstream frame(d->find("Frame")->stringValue());
    double x, y, w, h;
    frame >> x >> y >> w >> h;
    return {int(x), int(y), int(w), int(h)};
  }
  return {-1, -1, 0, 0};
}

// The pixels of a screenshot of a window around a point (a view's face, to tell enabled from grey).
std::vector<std::uint8_t> around(unsigned long window, Place p, int half) {
  testsupport::Pnm shot;
  std::string error;
  if (!testsupport::screenshot(window, shot, &error)) return {};
  std::vector<std::uint8_t> out;
  for (int y = p.y - half / 8; y < p.y + half / 8; ++y)
    for (int x = p.x - half; x < p.x + half; ++x)
      for (std::size_t c = 0; c < shot.components; ++c)
        if (x >= 0 && y >= 0 && std::size_t(x) < shot.width && std::size_t(y) < shot.height)
          out.push_back(shot.samples[(std::size_t(y) * shot.width + std::size_t(x)) * shot.components + c]);
  return out;
}

void clickAt(unsigned long window, Place p) {
  testsupport::xdotool({"mousemove", "--window", std::to_string(window), std::to_string(p.x),
                        std::to_string(p.y), "click", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

// Picks item `index` of the open menu of a pop-up in the window of that title: the menu is a window of
// its own ("<title> menu"), its items 25 points a row after a margin of 6.
void pick(const std::string& owner, int index) {
  unsigned long menu = testsupport::waitForWindow(owner + " menu");
  ASSERT_NE(menu, 0u) << "no menu of " << owner;
  clickAt(menu, {30, 6 + 25 * index + 12});
  EXPECT_TRUE(testsupport::waitUntilGone(owner + " menu"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void typeAt(unsigned long window, Place p, const std::string& text) {
  clickAt(window, p);
  testsupport::xdotool({"type", "--delay", "80", text});
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

}  // namespace

TEST(PrintDialogOnDisplay, AFaxWithTheDriversCoverSheetFromTheDialogReachesTheDevice) {
  const std::string source = SUITE_SOURCE_DIR;
  const std::string printFile = source + "/resources/printdialog/PrintDialog.ui";
  const std::string faxFile = source + "/resources/faxdeck/FaxDlg.ui";
  Place print = centreOf(printFile, "printButton"), name = centreOf(faxFile, "senderNameTextField"),
        number = centreOf(faxFile, "phoneNumberTextField"), add = centreOf(faxFile, "addButton"),
        start = centreOf(faxFile, "startButton");
  for (Place p : {print, name, number, add, start}) ASSERT_GE(p.x, 0);

  testsupport::Xvfb x;
  ASSERT_TRUE(x.running()) << x.error();
  // A loopback address of this process's own, so that runs side by side never share port 9100.
  faxtest::FaxQueue fax("127.0.59." + std::to_string(1 + getpid() % 250));
  const std::string failed = fax.start();
  ASSERT_TRUE(failed.empty()) << failed;
  testsupport::PrivateCupsd& cups = fax.cups();

  testsupport::TempFolder home("printdialog-display");
  const std::string pdf = home.file("letter.pdf"), errors = home.file("stderr"),
                    pictures = home.file("pictures");
  ASSERT_EQ(mkdir(pictures.c_str(), 0700), 0);
  ASSERT_TRUE(faxtest::writeTwoPageLetter(pdf));
  // The toolkit's caches, and libcups's cache of a PPD's options, live as long as the process.
  const std::string suppressions = home.file("lsan.supp");
  std::ofstream(suppressions) << readAll(source + "/platform/display/tests/lsan.supp")
                              << "leak:_ppdCacheCreateWithPPD\n";
  setenv("DISPLAY", x.display().c_str(), 1);
  testsupport::Started dialog(
      {std::string(PRINTDIALOG_APP_DIR) + "/Contents/MacOS/printdialog", "-d", "Kestrel_Fax", pdf},
      testsupport::WithGtkTestEnvironment({x.env(), "CUPS_SERVER=" + cups.server(), "HOME=" + home.path,
                                           "XDG_CONFIG_HOME=" + home.path, "GDK_BACKEND=x11",
                                           "SUITE_WINDOW_PICTURES=" + pictures,
                                           "LSAN_OPTIONS=suppressions=" + suppressions}),
      home.file("stdout"), errors);
  ASSERT_GT(dialog.pid(), 0);
  auto log = [&] { return testsupport::ReadFile(errors); };

  unsigned long printWindow = testsupport::waitForWindow("Print");
  ASSERT_NE(printWindow, 0u) << log();
  // The screen shows the fax pane on the fax queue exactly as the renderer paints the window.
  std::string why;
  EXPECT_LT(testsupport::screenVersusPicture(printWindow, pictures + "/PrintDialog.png", &why), 0.005) << why;

  // The fax pane lies in the dialog's pane box; Cover Sheet lists On, Device Setting, Off, Sender
  // Information Device Setting, Driver Setting.
  const std::array<int, 4> box = frameOf(printFile, "paneBox");
  const std::string paneFile = source + "/resources/faxdeck/VirUZA.ui";
  const Place cover = nestedCentreOf(paneFile, "coverPagePopUp", box[0], box[1]),
              sender = nestedCentreOf(paneFile, "senderPopUp", box[0], box[1]),
              senderName = nestedCentreOf(paneFile, "customerSenderNameTextField", box[0], box[1]);
  for (Place p : {cover, sender, senderName}) ASSERT_GE(p.x, box[0]);
  // Cover Sheet Off greys Sender: it looks otherwise than when enabled, and a click opens no menu.
  clickAt(printWindow, cover);
  pick("Print", 2);
  const std::vector<std::uint8_t> grey = around(printWindow, sender, 100);
  clickAt(printWindow, sender);
  EXPECT_EQ(testsupport::waitForWindow("Print menu", 1.5), 0u) << "Sender opens while greyed";
  clickAt(printWindow, cover);
  pick("Print", 0);
  ASSERT_FALSE(grey.empty());
  bool enabled = false;  // the host paints once the pass ends
  for (int i = 0; i < 50 && !enabled; ++i) {
    enabled = around(printWindow, sender, 100) != grey;
    if (!enabled) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(enabled) << "Sender still greyed after On";
  clickAt(printWindow, sender);
  pick("Print", 1);  // Driver Setting: the sender's name field opens
  typeAt(printWindow, senderName, "Dora Dunn");
  EXPECT_LT(testsupport::screenVersusPicture(printWindow, pictures + "/PrintDialog.png", &why), 0.005) << why;
  clickAt(printWindow, print);
  unsigned long faxWindow = testsupport::waitForWindow("Fax");
  ASSERT_NE(faxWindow, 0u) << log();
  EXPECT_LT(testsupport::screenVersusPicture(faxWindow, pictures + "/FaxDlg.png", &why), 0.005) << why;
  typeAt(faxWindow, name, "Dora Dunn");
  typeAt(faxWindow, number, "0123");
  clickAt(faxWindow, add);
  clickAt(faxWindow, start);
  EXPECT_EQ(dialog.wait(30), 0) << log();

  const std::string report = fax.jobs() + "/job-001/fax-report.txt";
  for (int i = 0; i < 600 && !fs::exists(report); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(report)) << cups.log() << log();
  const std::string text = readAll(report);
  for (const char* line :
       {"  recipient: Dora Dunn <0123>\n", "page 2:", "FCSS: ON\n", "FCSH: DRIVER\n", "FCHN: Dora Dunn\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("page 3:"), std::string::npos) << text;
  EXPECT_EQ(text.find("aborted"), std::string::npos) << text;
  EXPECT_EQ(cups.log().find("Fax Setting error"), std::string::npos);
  fax.stop();
  unsetenv("DISPLAY");
}
