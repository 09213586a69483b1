// The button scan's windows on a real X server (a private Xvfb), as a new user meets them: the
// progress window cancelled on page 2 by a click, and an alert dismissed with Return.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "testsupport/TestSupport.h"
#include "testsupport/Xvfb.h"

namespace {

namespace fs = std::filesystem;

std::string Build(const std::string& path) { return std::string(std::getenv("SUITE_BUILD_DIR")) + path; }
const char* kFeederPdf = "after=1;event=48 44 01 01 04 03 00 00 00 01 01 01";

class ButtonOnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home.file("config"));
    fs::create_directories(home.file("pictures"));
    x = std::make_unique<testsupport::Xvfb>();
    ASSERT_TRUE(x->running()) << x->error();
    ::setenv("DISPLAY", x->display().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("DISPLAY"); }
  // A fresh home, no agent preferences: the files go to ~/Desktop.
  std::vector<std::string> env(const std::string& sim) const {
    return {"DISPLAY=" + x->display(),
            "HOME=" + home.path,
            "XDG_CONFIG_HOME=" + home.file("config"),
            "TMPDIR=" + home.path,
            "DXLLD_SIM=" + sim,
            "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1",
            "SUITE_WINDOW_PICTURES=" + home.file("pictures")};
  }
  std::vector<std::string> icahost(const char* press) const {
    return {Build("/bin/icahost"), Build("/halvor7ICA.app"), home.path, "--press", press};
  }
  // Holds the screen against the window's last painted picture until it shows it: a click or key
  // before a window's first paint can be lost.
  void awaitPaint(unsigned long window, const std::string& name) const {
    std::string why;
    EXPECT_LT(testsupport::screenVersusPicture(window, home.file("pictures") + "/" + name + ".png", &why),
              0.005)
        << name << ": " << why;
  }
  std::string log() const {
    return testsupport::ReadFile(home.file("err")) + testsupport::ReadFile(home.file("out"));
  }

  testsupport::TempFolder home{"ica-display"};
  std::unique_ptr<testsupport::Xvfb> x;
};

TEST_F(ButtonOnDisplay, CancelDuringPageTwoLeavesAOnePagePdf) {
  testsupport::Started host(icahost(kFeederPdf), env("adf=1;pages=3;location=0x14100000;linedelay=2"),
                            home.file("out"), home.file("err"));
  const unsigned long window = testsupport::waitForWindow("Scan Progress", 30);
  ASSERT_NE(window, 0u) << log();
  // Page 1 is written into the document's temporary file once it is read whole: page 2 runs then.
  const fs::path desktop = fs::path(home.path) / "Desktop";
  bool pageTwo = false;
  for (int i = 0; i < 600 && !pageTwo; ++i) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(desktop, ec))
      pageTwo = pageTwo || entry.path().filename().string().rfind(".img-", 0) == 0;
    if (!pageTwo) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(pageTwo) << log();
  awaitPaint(window, "ProgressBarController");
  // Cancel: the button's centre in the window's content (264 + 48, 70 + 16).
  testsupport::xdotool({"mousemove", "--window", std::to_string(window), "312", "86", "click", "1"});
  EXPECT_TRUE(testsupport::waitUntilGone("Scan Progress")) << log();
  EXPECT_EQ(host.wait(60), 0) << log();
  std::string pdf;
  for (const auto& entry : fs::directory_iterator(desktop))
    if (entry.path().extension() == ".pdf") pdf = entry.path().string();
  ASSERT_FALSE(pdf.empty()) << log();
  int status = -1;
  const std::string info = testsupport::ProgramStdout({"pdfinfo", pdf}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
}

TEST_F(ButtonOnDisplay, ADestinationThatCannotBeWrittenShowsAnAlertThatReturnDismisses) {
  // A read-only bind mount in a private mount namespace: as root, mode bits alone would not stop us.
  const std::string dest = home.file("readonly");
  fs::create_directories(dest);
  const std::string prefs = home.file("config") + "/Preferences";
  fs::create_directories(prefs);
  {
    std::ofstream out(prefs + "/com.ZENTA Kestrelbox.Scanwick.plist");
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
           "version=\"1.0\"><dict><key>DestPath</key><string>"
        << dest << "</string></dict></plist>\n";
  }
  std::vector<std::string> argv = {
      "unshare", "-rm", "sh", "-c", "mount --bind -o ro \"$1\" \"$1\" && shift && exec \"$@\"", "sh", dest};
  for (const std::string& a : icahost("after=1;event=48 44 01 01 04 02 00 00 00 01 00 01")) argv.push_back(a);
  testsupport::Started host(argv, env("adf=1;pages=3;location=0x14100000"), home.file("out"),
                            home.file("err"));
  const unsigned long alert = testsupport::waitForWindow("Scanner", 60);
  ASSERT_NE(alert, 0u) << log();
  awaitPaint(alert, "alert");
  testsupport::xdotool({"mousemove", "--window", std::to_string(alert), "5", "5", "key", "Return"});
  EXPECT_TRUE(testsupport::waitUntilGone("Scanner")) << log();
  EXPECT_EQ(host.wait(60), 1) << log();  // no file came of the press
  EXPECT_TRUE(fs::is_empty(dest));
}

}  // namespace
