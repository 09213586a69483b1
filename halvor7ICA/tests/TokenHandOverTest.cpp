// The device access token between a button scan and a TWAIN scan of another program: the TWAIN scan
// started during the button scan opens the device only once the poll gave the token back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/TestSupport.h"
#include "testsupport/Xvfb.h"

namespace {

namespace fs = std::filesystem;

// Runs the built host programs as child processes against a simulated driver and judges them by
// what they leave behind: exit codes, driver log, image and standard error. One test starts a
// TWAIN scan during a button scan and compares the positions of their open and close calls in a
// shared log. The other sends a button scan into a folder too small for it. SUITE_BUILD_DIR must
// be set, since its value goes straight into a string.
std::string Build(const std::string& path) { return std::string(std::getenv("SUITE_BUILD_DIR")) + path; }

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(testsupport::ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Gives the index of the first line at or after from that begins with word, or lines.size() when
// there is none. A failed search can therefore be passed on as the next start and fails again.
std::size_t FirstWith(const std::vector<std::string>& lines, const std::string& word, std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i].rfind(word, 0) == 0) return i;
  return lines.size();
}

TEST(TokenHandOver, ATwainScanDuringAButtonScanWaitsForThePollToGiveTheTokenBack) {
  testsupport::TempFolder home("ica-token");
  const std::string log = home.file("driver.log"), out = home.file("twain");
  fs::create_directories(out);
  // Both programs share the user's Preferences folder, and so the token, and one driver log.
  const std::vector<std::string> common = {"HOME=" + home.path, "XDG_CONFIG_HOME=" + home.file("config"),
                                           "TMPDIR=" + home.path,
                                           "DISPLAY=", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
  // Each program gets its own copy because DXLLD_SIM differs, while the log path inside it is the
  // same; that shared log is what puts the calls of two processes in one order.
  std::vector<std::string> button = common, twain = common;
  button.push_back("DXLLD_SIM=adf=1;pages=3;location=0x14100000;linedelay=1;log=" + log);
  twain.push_back("DXLLD_SIM=log=" + log);
  testsupport::Started ica({Build("/bin/icahost"), Build("/halvor7ICA.app"), home.path, "--press",
                            "after=1;event=48 44 01 01 04 02 00 00 00 01 00 01"},
                           button, home.file("ica.out"), home.file("ica.err"));
  bool scanning = false;
  // The TWAIN host may start only once the button scan is running, or it could open the device
  // first and the order check would prove nothing. The sleeps add up to at most 400 x 25 ms = 10
  // s.
  for (int i = 0; i < 400 && !scanning; ++i) {
    const std::vector<std::string> lines = Lines(log);
    scanning = FirstWith(lines, "StartScan") < lines.size();
    if (!scanning) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(scanning) << testsupport::ReadFile(home.file("ica.err"));
  testsupport::Started host(
      {Build("/bin/twainhost"), Build("/bundles/halvor7twn.ds/Contents/MacOS/halvor7twn.ds"), out, "--type",
       "gray", "--dpi", "300", "--frame", "0,0,1,1"},
      twain, home.file("twain.out"), home.file("twain.err"));
  // Both programs must have ended before the log is read for the order check, so that it is
  // complete.
  EXPECT_EQ(ica.wait(120), 0) << testsupport::ReadFile(home.file("ica.out"));
  EXPECT_EQ(host.wait(120), 0) << testsupport::ReadFile(home.file("twain.err"));

  const std::vector<std::string> lines = Lines(log);
  const std::size_t pushOpen = FirstWith(lines, "FindScannerByLocation");
  const std::size_t pushClose = FirstWith(lines, "TerminateDriver", pushOpen);
  // Searched from the top of the log, so an open that came too early is found and fails the
  // comparison below.
  const std::size_t twainOpen = FirstWith(lines, "FindScannerEx");
  ASSERT_LT(pushClose, lines.size()) << testsupport::ReadFile(log);
  ASSERT_LT(twainOpen, lines.size()) << testsupport::ReadFile(log);
  EXPECT_GT(twainOpen, pushClose) << testsupport::ReadFile(log);

  // The TWAIN page is the chart: grey x + 2y at 300 dpi from the bed's corner.
  std::string pnm;
  for (const auto& entry : fs::directory_iterator(out))
    if (entry.path().extension() == ".pnm") pnm = entry.path().string();
  ASSERT_FALSE(pnm.empty()) << testsupport::ReadFile(home.file("twain.out"));
  testsupport::Pnm page;
  ASSERT_TRUE(testsupport::ParsePnm(testsupport::ReadFile(pnm), page));
  ASSERT_EQ(page.width, 300u);
  ASSERT_EQ(page.components, 1u);
  long mismatches = 0;
  // The sum wraps at 256: x = 200, y = 50 gives 300, so the sample is 44. Counting the differences
  // yields one failure for a bad page instead of one per pixel.
  for (std::size_t y = 0; y < page.height; ++y)
    for (std::size_t x = 0; x < page.width; ++x)
      mismatches += page.samples[y * page.width + x] != static_cast<std::uint8_t>((x + 2 * y) % 256);
  EXPECT_EQ(mismatches, 0);
}

TEST(ButtonScanDisk, ATmpfsTooSmallGivesAlert24AndNothingIsWritten) {
  // A 64 KiB tmpfs in a private mount namespace as the agent's folder; no display: the alert goes
  // to standard error.
  testsupport::TempFolder home("ica-tmpfs");
  const std::string dest = home.file("small"), prefs = home.file("config") + "/Preferences";
  fs::create_directories(dest);
  fs::create_directories(prefs);
  // DestPath sends the scan into the folder that the tmpfs will cover.
  std::ofstream(prefs + "/com.ZENTA Kestrelbox.Scanwick.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
         "version=\"1.0\"><dict><key>DestPath</key><string>"
      << dest << "</string></dict></plist>\n";
  // The mapped root of the new user namespace is what lets mount run without real root. In the
  // script "sh" fills $0 and dest is $1; shift drops dest, so exec starts the host with its own
  // arguments.
  testsupport::Started ica(
      {"unshare", "-rm", "sh", "-c", "mount -t tmpfs -o size=64k none \"$1\" && shift && exec \"$@\"", "sh",
       dest, Build("/bin/icahost"), Build("/halvor7ICA.app"), home.path, "--press",
       "after=1;event=48 44 01 01 04 02 00 00 00 01 00 01"},
      {"HOME=" + home.path, "XDG_CONFIG_HOME=" + home.file("config"), "TMPDIR=" + home.path,
       "DISPLAY=", "DXLLD_SIM=location=0x14100000", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"},
      home.file("out"), home.file("err"));
  EXPECT_EQ(ica.wait(120), 1) << testsupport::ReadFile(home.file("out"));
  EXPECT_NE(
      testsupport::ReadFile(home.file("err")).find("Scanner: There is not enough memory or disk space."),
      std::string::npos)
      << testsupport::ReadFile(home.file("err"));
  EXPECT_TRUE(fs::is_empty(dest));  // the namespace's tmpfs is gone; the folder under it was never written
}

}  // namespace
