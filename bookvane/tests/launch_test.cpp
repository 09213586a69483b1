// The Bookvane program run from a copy of its bundle whose interface files are missing or broken.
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
  // No print queues answer: the selector is loaded even on the first pass.
  setenv("CUPS_SERVER", "127.0.0.1:1", 1);
  setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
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

}  // namespace
