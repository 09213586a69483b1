// Preferences, the About box and help: the rows through the preference store (read back by python's
// plistlib), the search mode set at once, the About texts and the hidden web-site button, help
// through the desktop opener.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "EditorsFixture.h"
#include "MainWindowController.h"
#include "ShellDialogs.h"
#include "core/opener.h"

using namespace bookvane;

namespace {

class QuietWindow : public MainWindowController {
 public:
  using MainWindowController::MainWindowController;
  void reloadAddressBookFromDevice() override {}
};

class ShellDialogsTest : public EditorsTest {
 protected:
  void TearDown() override {
    core::Bundle::setMain(core::Bundle::open(testBundle()));
    EditorsTest::TearDown();
  }
  // The two preferences as python's plistlib reads them from the user defaults' file.
  static std::string storedByPython() {
    const std::string path = core::UserDefaults::standard()->filePath();
    const std::string cmd =
        "python3 -c \"import plistlib,sys\nd=plistlib.load(open(sys.argv[1],'rb'))\n"
        "print(d.get('Speed Dial Preference'), d.get('Search Setup Preference'))\" '" +
        path + "' 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[256];
      while (fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
    }
    return out;
  }
  // Opens a copy of the bundle whose Info.plist gains the given keys.
  void bundleWith(const core::Dict& extra) {
    const std::string app = m_bundles.file("Bookvane.app");
    std::filesystem::remove_all(app);
    std::filesystem::copy(testBundle(), app, std::filesystem::copy_options::recursive);
    auto info = core::readPropertyList(app + "/Contents/Info.plist");
    ASSERT_TRUE(info && info->dict());
    for (const auto& [k, v] : extra) info->dict()->set(k, v);
    ASSERT_TRUE(core::writePropertyList(app + "/Contents/Info.plist", *info));
    core::Bundle::setMain(core::Bundle::open(app));
  }

  PrivateHome home;
  testsupport::TempFolder m_bundles{"bookvane shell bundles"};
};

// Nothing stored: row 0 in both groups and OK stores 0, 0; Cancel after changes stores nothing; the
// search row 1 makes the main window's search field search on Return at once.
TEST_F(ShellDialogsTest, PreferencesStoreTheRowsAndSetTheSearchModeAtOnce) {
  {
    PreferencesWindowController prefs;
    robot.then("rows", [&] {
      EXPECT_EQ(prefs.speedDialMatrix->selectedRow(), 0);
      EXPECT_EQ(prefs.searchSetupMatrix->selectedRow(), 0);
    });
    robot.click("btnOK");
    EXPECT_TRUE(prefs.showPreferences());
  }
  EXPECT_EQ(storedByPython(), "0 0\n");
  {
    PreferencesWindowController prefs;
    robot.choose("speedDialMatrix", "Next number after the highest").click("btnCancel");
    EXPECT_FALSE(prefs.showPreferences());
  }
  EXPECT_EQ(storedByPython(), "0 0\n");

  QuietWindow w("socket://127.0.0.1", "Q1");
  ASSERT_TRUE(w.window()) << w.loadError();
  w.showWindow();
  ASSERT_TRUE(w.searchTextField);
  EXPECT_FALSE(w.searchTextField->sendsWholeSearchString());
  robot.then("prefs", [&] { EXPECT_TRUE(w.tryToPerform("environmentalSettings:", nullptr)); });
  robot.choose("searchSetupMatrix", "Search when Return is pressed").click("btnOK");
  robot.drain();
  EXPECT_TRUE(w.searchTextField->sendsWholeSearchString());
  EXPECT_EQ(storedByPython(), "0 1\n");
  // A stored value without a row selects nothing.
  model::PreferencesWindowController::updatePreferenceAsNewVal(7, "Speed Dial Preference");
  PreferencesWindowController odd;
  robot.then("none", [&] { EXPECT_EQ(odd.speedDialMatrix->selectedRow(), -1); }).click("btnCancel");
  odd.showPreferences();
  w.close();
}

// The About texts from the Info.plist; without "WebSiteText" the button is hidden and disabled, with
// it the button carries that title.
TEST_F(ShellDialogsTest, AboutShowsTheVersionAndTheWebSiteButtonOnlyWhenNamed) {
  {
    AboutWindowController box;
    robot.then("texts", [&] {
      EXPECT_EQ(robot.current().title(), "About");
      EXPECT_EQ(box.productNameTextField->stringValue(), "Bookvane");
      EXPECT_EQ(box.versionTextField->stringValue(), "Bookvane Version 1.0");
      EXPECT_EQ(box.aboutLogo->imageName(), "AboutBG.bmp");
      EXPECT_TRUE(box.aboutLogo->hasImage()) << "the background decodes";
      EXPECT_TRUE(box.websiteButton->isHidden());
      EXPECT_FALSE(box.websiteButton->isEnabled());
    });
    robot.click("okButton");
    box.showAbout();
  }
  core::Dict extra;
  extra.set("WebSiteText", std::string("Visit us"));
  bundleWith(extra);
  AboutWindowController named;
  robot.then("button", [&] {
    EXPECT_FALSE(named.websiteButton->isHidden());
    EXPECT_EQ(named.websiteButton->title(), "Visit us");
  });
  robot.click("okButton");
  named.showAbout();
}

// Help hands the recording opener exactly one argument: the welcome page of the bundle.
TEST_F(ShellDialogsTest, HelpHandsTheOpenerTheWelcomePageAlone) {
  const std::string record = m_bundles.file("argv.txt"), script = m_bundles.file("opener.sh");
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record
                        << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  core::setOpenerProgram(script);
  QuietWindow w("socket://127.0.0.1", "Q1");
  ASSERT_TRUE(w.window()) << w.loadError();
  EXPECT_TRUE(w.tryToPerform("help:", nullptr));
  core::waitForOpeners();
  core::setOpenerProgram("");
  std::ifstream in(record);
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) args.push_back(line);
  EXPECT_EQ(args, std::vector<std::string>{core::Bundle::main()->resourcePath() + "/WebHelp/welcome.htm"});
  w.close();
}

}  // namespace
