// A test fixture on a copy of Bookvane's built bundle, with the engine and the robot reset for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Formatters.h"
#include "PrinterSelectorController.h"
#include "appkit/Application.h"
#include "appkit/Robot.h"
#include "core/bundle.h"
#include "core/defaults.h"
#include "core/plist.h"
#include "testsupport/TestSupport.h"

// A fresh home for one test: its Documents folder and a private Preferences folder, so that nothing a
// test saves reaches the user's own files.
class PrivateHome {
 public:
  PrivateHome() : m_home("bookvane-home"), m_env("HOME", m_home.path) {
    std::filesystem::create_directories(documents());
    core::UserDefaults::reset();
  }
  ~PrivateHome() { core::UserDefaults::reset(); }
  std::string documents() const { return m_home.file("Documents"); }
  std::string path() const { return m_home.path; }

 private:
  testsupport::TempFolder m_home;
  testsupport::ScopedEnv m_env;
  testsupport::PreferencesFolder m_prefs;
};

class BookvaneTest : public ::testing::Test {
 protected:
  // The copy's display name, unlike the string table's "Bookvane": a title taken from the wrong one fails.
  static constexpr const char* kDisplayName = "Kestrel Book (test bundle)";

  static void SetUpTestSuite() {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    core::Bundle::setMain(core::Bundle::open(testBundle()));
    ASSERT_TRUE(core::Bundle::main());
    ASSERT_EQ(core::Bundle::main()->localized("Bookvane"), "Bookvane");
    bookvane::registerBookvaneClasses();
  }

  // The built bundle copied once per test program, with kDisplayName as its display name.
  static std::string testBundle() {
    static std::unique_ptr<testsupport::TempFolder> folder;
    if (folder) return folder->file("Bookvane.app");
    folder = std::make_unique<testsupport::TempFolder>("bookvane-test-bundle");
    const std::string app = folder->file("Bookvane.app");
    std::filesystem::copy(BOOKVANE_APP_DIR, app, std::filesystem::copy_options::recursive);
    const std::string info = app + "/Contents/Info.plist";
    std::optional<core::Value> plist = core::readPropertyList(info);
    if (plist && plist->dict()) {
      plist->dict()->set("CFBundleDisplayName", std::string(kDisplayName));
      core::writePropertyList(info, *plist);
    }
    return app;
  }
  void SetUp() override {
    ui::engine().reset();
    appkit::NSApp().reset();
    bookvane::g_selectedRow = 0;
  }
  void TearDown() override { EXPECT_EQ(ui::engine().sessionDepth(), 0u); }

  appkit::Robot robot;
};
