// printdialog tried as a new user would, on a private X server: a two-page letter to the fax queue
// of a private cupsd, Print, the fax dialog's name and number, Add, Start; the simulated device
// decodes the fax that came through faxweave and CUPS's socket backend.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "book/BookDevice.h"
#include "book/BookServer.h"
#include "core/plist.h"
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

void clickAt(unsigned long window, Place p) {
  testsupport::xdotool({"mousemove", "--window", std::to_string(window), std::to_string(p.x),
                        std::to_string(p.y), "click", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

void typeAt(unsigned long window, Place p, const std::string& text) {
  clickAt(window, p);
  testsupport::xdotool({"type", "--delay", "80", text});
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

// Holds the X server's screenshot of a window against the picture the renderer painted for it, until
// they agree (the host paints once the window's state settles) or 10 s passed; the share that differs.
double screenVersusPicture(unsigned long id, const std::string& picture, std::string* why) {
  double share = 1;
  for (int i = 0; i < 100; ++i) {
    testsupport::Pnm shot, painted;
    std::string error;
    if (testsupport::screenshot(id, shot, &error) && testsupport::readPng(picture, painted, &error)) {
      share = testsupport::differingShare(shot, painted, 8);
      if (share < 0.005) return share;
      *why = "screenshot " + std::to_string(shot.width) + "x" + std::to_string(shot.height) + ", picture " +
             std::to_string(painted.width) + "x" + std::to_string(painted.height);
    } else {
      *why = error;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return share;
}

}  // namespace

TEST(PrintDialogOnDisplay, AFaxToOneRecipientFromTheDialogReachesTheDevice) {
  const std::string source = SUITE_SOURCE_DIR, build = std::getenv("SUITE_BUILD_DIR");
  const std::string printFile = source + "/resources/printdialog/PrintDialog.ui";
  const std::string faxFile = source + "/resources/faxdeck/FaxDlg.ui";
  Place print = centreOf(printFile, "printButton"), name = centreOf(faxFile, "senderNameTextField"),
        number = centreOf(faxFile, "phoneNumberTextField"), add = centreOf(faxFile, "addButton"),
        start = centreOf(faxFile, "startButton");
  for (Place p : {print, name, number, add, start}) ASSERT_GE(p.x, 0);

  testsupport::Xvfb x;
  ASSERT_TRUE(x.running()) << x.error();
  peers::TempDir jobs;
  ASSERT_EQ(chmod(jobs.path().c_str(), 0700), 0);
  mfd::BookDevice device;
  // A loopback address of this process's own, so that runs side by side never share port 9100.
  const std::string address = "127.0.59." + std::to_string(1 + getpid() % 250);
  mfd::BookServer port(device, address);
  port.setJobFolder(jobs.path());
  std::string error;
  ASSERT_TRUE(port.start(error)) << error;
  testsupport::PrivateCupsd cups({build + "/bin/faxweave"});
  ASSERT_TRUE(cups.running()) << cups.log();
  ASSERT_EQ(cups.addQueue("Kestrel_Fax", "socket://" + address + ":9100",
                          source + "/resources/faxweave/Kestrelbox4410Fax.ppd"),
            0)
      << cups.log();

  testsupport::TempFolder home("printdialog-display");
  const std::string pdf = home.file("letter.pdf"), errors = home.file("stderr"),
                    pictures = home.file("pictures");
  ASSERT_EQ(mkdir(pictures.c_str(), 0700), 0);
  ASSERT_EQ(peers::run({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                        "-sPAPERSIZE=a4", "-o", pdf, "-c",
                        "72 500 216 144 rectfill showpage 72 200 100 100 rectfill showpage"})
                .status,
            0);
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
  EXPECT_LT(screenVersusPicture(printWindow, pictures + "/PrintDialog.png", &why), 0.005) << why;
  clickAt(printWindow, print);
  unsigned long faxWindow = testsupport::waitForWindow("Fax");
  ASSERT_NE(faxWindow, 0u) << log();
  EXPECT_LT(screenVersusPicture(faxWindow, pictures + "/FaxDlg.png", &why), 0.005) << why;
  typeAt(faxWindow, name, "Dora Dunn");
  typeAt(faxWindow, number, "0123");
  clickAt(faxWindow, add);
  clickAt(faxWindow, start);
  EXPECT_EQ(dialog.wait(30), 0) << log();

  const std::string report = jobs.path() + "/job-001/fax-report.txt";
  for (int i = 0; i < 600 && !fs::exists(report); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(report)) << cups.log() << log();
  const std::string text = readAll(report);
  for (const char* line : {"  recipient: Dora Dunn <0123>\n", "page 2:", "FCSS: OFF\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("page 3:"), std::string::npos) << text;
  EXPECT_EQ(text.find("aborted"), std::string::npos) << text;
  EXPECT_EQ(cups.log().find("Fax Setting error"), std::string::npos);
  port.stop();
  unsetenv("DISPLAY");
}
