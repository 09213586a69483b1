// printdialog on a real X server (a private Xvfb) with printdeck.plugin and a private cupsd, used as a
// new user would with xdotool: the Image Options pane's colour rule, the Color Balance window's levels
// typed and stepped, and the Job Type pane's secure print; the recorder queue sees what was chosen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "core/plist.h"
#include "testsupport/PrivateCupsd.h"
#include "testsupport/TestSupport.h"
#include "testsupport/Xvfb.h"

namespace {

const std::string kSource = SUITE_SOURCE_DIR;

// Where the views of an interface file lie, in their window's (or top view's) coordinates.
struct Layout {
  struct Place {
    double x = 0, y = 0, width = 0, height = 0;
  };
  std::map<std::string, Place> places;
  double width = 0, height = 0;  // the window's content, or the top view

  static Layout of(const std::string& file) {
    Layout l;
    std::string error;
    std::optional<core::Value> v = core::readPropertyList(kSource + "/resources/" + file, &error);
    EXPECT_TRUE(v) << error;
    if (!v || !v->dict()) return l;
    const core::Value* windows = v->dict()->find("Windows");
    const core::Dict* top = windows && windows->array() && !windows->array()->empty()
                                ? (*windows->array())[0].dict()
                                : (*v->dict()->find("Views")->array())[0].dict();
    Place frame = parse(top->find("Frame")->stringValue());
    l.width = frame.width;
    l.height = frame.height;
    l.walk(*top, 0, 0);
    return l;
  }
  // The centre of a view, moved by an origin (a pane's place in the dialog).
  std::pair<int, int> centre(const std::string& outlet, double dx = 0, double dy = 0) const {
    const Place& p = places.at(outlet);
    return {static_cast<int>(p.x + p.width / 2 + dx), static_cast<int>(p.y + p.height / 2 + dy)};
  }
  // Where item `index` of a pop-up's open menu lies (as the pop-up menu places its list).

 private:
  static Place parse(const std::string& frame) {
    Place p;
    std::istringstream(frame) >> p.x >> p.y >> p.width >> p.height;
    return p;
  }
  void walk(const core::Dict& d, double x, double y) {
    const core::Value* views = d.find("Views");
    if (!views || !views->array()) return;
    for (const core::Value& v : *views->array()) {
      const core::Dict* c = v.dict();
      if (!c || !c->find("Frame")) continue;
      Place p = parse(c->find("Frame")->stringValue());
      p.x += x;
      p.y += y;
      if (const core::Value* o = c->find("Outlet")) places[o->stringValue()] = p;
      walk(*c, p.x, p.y);
    }
  }
};

// A person's click at a point of a window, and keys typed there (the pointer stays over the window).
void click(unsigned long window, std::pair<int, int> at, int times = 1) {
  testsupport::xdotool({"mousemove", "--window", std::to_string(window), std::to_string(at.first),
                        std::to_string(at.second), "click", "--repeat", std::to_string(times), "--delay",
                        "150", "1", "sleep", "0.4"});
}
// Picks item `index` of the open menu of a pop-up in the window of that title: the menu is a window of
// its own ("<title> menu"), its items 25 points a row after a margin of 6.
void pick(const std::string& owner, int index) {
  unsigned long menu = testsupport::waitForWindow(owner + " menu");
  ASSERT_NE(menu, 0u) << "no menu of " << owner;
  click(menu, {30, 6 + 25 * index + 12});
  EXPECT_TRUE(testsupport::waitUntilGone(owner + " menu"));
}

void type(const std::string& text) {
  // xdotool's "type" takes every argument after it as text: nothing may follow it.
  testsupport::xdotool({"key", "ctrl+a"});
  testsupport::xdotool({"type", "--delay", "80", text});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

std::string record(const std::string& folder) {
  for (int i = 0; i < 300; ++i) {
    for (const auto& e :
         std::filesystem::directory_iterator(folder, std::filesystem::directory_options::none))
      if (e.path().extension() == ".txt") {
        std::string text = testsupport::ReadFile(e.path().string());
        std::filesystem::remove(e.path());
        return text;
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

std::string argv5(const std::string& record) {
  std::istringstream lines(record);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("argv[5]=", 0) == 0) return " " + line.substr(8) + " ";
  return {};
}

}  // namespace

TEST(PrintdeckOnDisplay, ColourBalanceAndSecurePrintAsANewUserChoosesThem) {
  testsupport::Xvfb x;
  ASSERT_TRUE(x.running()) << x.error();
  testsupport::PrivateCupsd cups({std::string(SUITE_BUILD_DIR) + "/bin/jobrecorder"});
  ASSERT_TRUE(cups.running()) << cups.log();
  std::string ppd = testsupport::ReadFile(kSource + "/resources/printdeck/Kestrelbox4410.ppd");
  const std::string at = "*cupsVersion: 2.4\n";
  ppd.replace(ppd.find(at), at.size(), at + "*cupsFilter: \"application/pdf 0 jobrecorder\"\n");
  std::ofstream(cups.folder() + "/kestrel.ppd") << ppd;
  testsupport::JobSink device;
  ASSERT_EQ(cups.addQueue("Kestrel", "socket://127.0.0.1:" + std::to_string(device.port()),
                          cups.folder() + "/kestrel.ppd"),
            0)
      << cups.log();
  const std::string records = cups.folder() + "/cupsd/records";

  testsupport::TempFolder home("printdeck-display");
  const std::string pdf = home.path + "/report.pdf";
  std::ofstream(pdf) << "%PDF-1.4\n%%EOF\n";
  setenv("DISPLAY", x.display().c_str(), 1);
  auto start = [&](std::vector<std::string> extra, const std::string& name) {
    std::vector<std::string> argv = {std::string(PRINTDIALOG_APP_DIR) + "/Contents/MacOS/printdialog", "-d",
                                     "Kestrel"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(pdf);
    return std::make_unique<testsupport::Started>(
        argv,
        testsupport::WithGtkTestEnvironment(
            {x.env(), "CUPS_SERVER=" + cups.server(), "HOME=" + home.path, "XDG_CONFIG_HOME=" + home.path,
             "GDK_BACKEND=x11",
             "LSAN_OPTIONS=suppressions=" + kSource + "/platform/display/tests/lsan.supp"}),
        home.path + "/" + name + ".out", home.path + "/" + name + ".err");
  };
  const Layout dialog = Layout::of("printdialog/PrintDialog.ui"), pane = Layout::of("printdeck/PDEView.ui"),
               balance = Layout::of("printdeck/ColorBalance.ui"),
               jobType = Layout::of("printdeck/JobTypeMain.ui"),
               setup = Layout::of("printdeck/JobTypeSetup.ui");
  const auto& box = dialog.places.at("paneBox");

  // The Image Options pane: grey, then colour again; Color Balance with Cyan Midtones typed as 2 and
  // Yellow Shadows stepped down three times; Print.
  auto first = start({}, "first");
  unsigned long print = testsupport::waitForWindow("Print");
  ASSERT_NE(print, 0u) << testsupport::ReadFile(home.path + "/first.err");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  click(print, dialog.centre("panePopUp"));
  pick("Print", 1);  // Summary
  click(print, dialog.centre("panePopUp"));
  pick("Print", 0);  // Image Options again
  click(print, pane.centre("outputcolorButton", box.x, box.y));
  pick("Print", 1);  // Grayscale
  click(print, pane.centre("outputcolorButton", box.x, box.y));
  pick("Print", 0);  // Color
  click(print, pane.centre("colorBalanceButton", box.x, box.y));
  unsigned long cb = testsupport::waitForWindow("Color Balance");
  ASSERT_NE(cb, 0u) << testsupport::ReadFile(home.path + "/first.err");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  click(cb, balance.centre("EnableButton"));
  click(cb, balance.centre("targetColorButton"));
  pick("Color Balance", 1);  // Cyan
  click(cb, balance.centre("TextTwo"));
  type("2");
  click(cb, balance.centre("targetColorButton"));
  pick("Color Balance", 3);  // Yellow
  const auto& stepper = balance.places.at("StepperThree");
  click(cb,
        {static_cast<int>(stepper.x + stepper.width / 2), static_cast<int>(stepper.y + stepper.height - 5)},
        3);
  click(cb, balance.centre("okButton"));
  ASSERT_TRUE(testsupport::waitUntilGone("Color Balance"));
  click(print, dialog.centre("printButton"));
  EXPECT_EQ(first->wait(30), 0) << testsupport::ReadFile(home.path + "/first.err");
  std::string options = argv5(record(records));
  ASSERT_FALSE(options.empty()) << cups.log();
  for (const char* expected :
       {" ZRColorDensityCyanMid=2 ", " ZRColorDensityYellowHigh=-3 ", " ColorModel=RGB ",
        " ZRColorDensityBlackLow=0 ", " ZRColorDensityCyanHigh=0 ", " noGrayGuarantee "})
    EXPECT_NE(options.find(expected), std::string::npos) << expected << " in" << options;

  // The Job Type pane: Secure Print, user ID and passcode, OK, Print.
  auto second = start({"--pane", "PrinterJobPDE4410"}, "second");
  print = testsupport::waitForWindow("Print");
  ASSERT_NE(print, 0u) << testsupport::ReadFile(home.path + "/second.err");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  click(print, dialog.centre("panePopUp"));
  pick("Print", 1);  // Job Type
  click(print, jobType.centre("jobtypeButton", box.x, box.y));
  pick("Print", 1);  // Secure Print
  unsigned long secure = testsupport::waitForWindow("Secure Print");
  ASSERT_NE(secure, 0u) << testsupport::ReadFile(home.path + "/second.err");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  click(secure, setup.centre("TextUserIDBox"));
  type("alice");
  click(secure, setup.centre("TextPasscodeBox"));
  type("123456");
  click(secure, setup.centre("okButton"));
  ASSERT_TRUE(testsupport::waitUntilGone("Secure Print"));
  click(print, dialog.centre("printButton"));
  EXPECT_EQ(second->wait(30), 0) << testsupport::ReadFile(home.path + "/second.err");
  options = argv5(record(records));
  for (const char* expected :
       {" JobType=Secure ", " UserID=Custom.alice ", " SecurePrintPasscode=Custom.123456 "})
    EXPECT_NE(options.find(expected), std::string::npos) << expected << " in" << options;
  const std::string stored = testsupport::ReadFile(home.path + "/Preferences/com.zenta.printdialog.plist");
  EXPECT_NE(stored.find("<key>jobtypeSettings</key>"), std::string::npos) << stored;
  EXPECT_NE(stored.find("<string>alice</string>"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("123456"), std::string::npos) << stored;
  unsetenv("DISPLAY");
}
