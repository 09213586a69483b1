// The Bookvane program run from its bundle: a copy whose interface files are missing or broken, and
// a start where there is no display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  const char* file;      // the interface file changed in the copy
  const char* contents;  // null: the file is removed
  const char* reason;    // what the loader says about it
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A dictionary that reads well but lacks every outlet the selector needs.
constexpr const char* kNoOutlets =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\"><dict><key>Windows</key><array><dict>"
    "<key>Name</key><string>PrinterSelector</string></dict></array></dict></plist>\n";

class Launch : public ::testing::TestWithParam<Case> {};

TEST_P(Launch, ReportsTheInterfaceFileAndFails) {
  const Case& c = GetParam();
  testsupport::TempFolder dir("bookvane-launch");
  const fs::path app = fs::path(dir.path) / "Bookvane.app";
  fs::copy(BOOKVANE_APP_DIR, app, fs::copy_options::recursive);
  const fs::path ui = app / "Contents" / "Resources" / (std::string(c.file) + ".ui");
  if (c.contents)
    std::ofstream(ui, std::ios::trunc) << c.contents;
  else
    fs::remove(ui);
  // No display, whatever the test run has: the same start on every machine.
  const testsupport::ScopedEnv display("DISPLAY", std::nullopt);
  const testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  // No print queues answer: the selector is loaded even on the first pass.
  const testsupport::ScopedEnv cups("CUPS_SERVER", "127.0.0.1:1");
  const testsupport::ScopedEnv config("XDG_CONFIG_HOME", dir.path);
  int status = -1;
  std::string out = testsupport::ProgramOutput({(app / "Contents" / "MacOS" / "Bookvane").string()}, &status);
  EXPECT_EQ(status, 1) << out;  // an exit, not a signal, and not the 0 of a Close
  EXPECT_NE(out.find("\"" + std::string(c.file) + "\""), std::string::npos) << out;
  EXPECT_NE(out.find(c.reason), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Launch,
    ::testing::Values(Case{"SelectorMissing", "PrinterSelector", nullptr,
                           "is not among the bundle's resources"},
                      Case{"SelectorNotAPropertyList", "PrinterSelector", "<window>", "not a property list"},
                      Case{"SelectorWithoutOutlets", "PrinterSelector", kNoOutlets, "is not in the file"},
                      Case{"MainMenuMissing", "MainMenu", nullptr, "is not among the bundle's resources"}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Started by hand where there is no display (and no test robot), the program says so and ends with
// a failure status at once, rather than waiting for input nobody can give and dumping core.
TEST(LaunchWithoutDisplay, SaysNoDisplayAndExitsNonZero) {
  testsupport::TempFolder dir("bookvane-nodisplay");
  const testsupport::ScopedEnv display("DISPLAY", std::nullopt);
  const testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  // No queues answer: the selector comes up at once.
  const testsupport::ScopedEnv cups("CUPS_SERVER", "127.0.0.1:1");
  const testsupport::ScopedEnv config("XDG_CONFIG_HOME", dir.path);
  int status = 0;
  std::string out = testsupport::ProgramOutput(
      {(fs::path(BOOKVANE_APP_DIR) / "Contents" / "MacOS" / "Bookvane").string()}, &status);
  EXPECT_GT(status, 0) << "a signal (or no exit) instead of a failure status; output:\n" << out;
  EXPECT_NE(out.find("Bookvane: no display"), std::string::npos) << out;
  EXPECT_EQ(out.find("waits for input"), std::string::npos) << out;
}

}  // namespace
