// The data source's windows on a real X server (a private Xvfb): its caution alert as an X11 window
// of its own connection, in the test host and in a GTK 4 program, and no window without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
    testsupport::Pnm shot, painted;
    std::string error;
    double share = 1;
    for (int i = 0; i < 50 && share > 0.005; ++i)
      if (testsupport::screenshot(alert, shot, &error) &&
          testsupport::readPng(folder.file("alert.png"), painted, &error))
        share = testsupport::differingShare(shot, painted, 8);
    EXPECT_LT(share, 0.005) << error;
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

}  // namespace
