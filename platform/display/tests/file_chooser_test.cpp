// The panels on a live display: GTK's own file chooser (no portal) under a private Xvfb, transient
// for the window, filtered by the panel's types, the accessory's enabled cells as its choice; a
// person's keys pick the file, and the panel's end callback gets the path in a later pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "appkit/Application.h"
#include "appkit/Controls.h"
#include "appkit/SavePanel.h"
#include "appkit/Window.h"
#include "core/runloop.h"
#include "display/GtkHost.h"
#include "testsupport/TestSupport.h"
#include "testsupport/Xvfb.h"
#include "ui/Engine.h"
#include "ui/FileChooser.h"

namespace {

using namespace appkit;

// Runs passes until the panel has ended; false when it did not within 30 s.
bool runUntil(const bool& done) {
  for (int i = 0; i < 300 && !done; ++i) core::RunLoop::main().runOnce(0.1, core::RunMode::Default);
  return done;
}

// One X server and GTK host for the suite: GTK keeps the display it first opened.
class ChooserOnDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_x = new testsupport::Xvfb;
    ASSERT_TRUE(s_x->running()) << s_x->error();
    setenv("DISPLAY", s_x->display().c_str(), 1);
    testsupport::UseGtkTestEnvironment();
    setenv("GSETTINGS_BACKEND", "memory", 1);  // the chooser keeps its settings in memory, not in dconf
    std::string error;
    ASSERT_TRUE(display::startGtkHost(&error)) << error;
  }
  static void TearDownTestSuite() {
    display::stopGtkHost();
    delete s_x;
    unsetenv("DISPLAY");
  }
  void SetUp() override {
    ASSERT_TRUE(display::gtkHostRunning());
    window.setTitle("Main");
    window.setFrame({0, 0, 500, 300});
    window.makeKeyAndOrderFront();
    core::RunLoop::main().runOnce(0.2);
    auto m = std::make_unique<NSMatrix>();
    for (int tag : {1, 0}) {
      auto b = std::make_unique<NSButton>(NSButton::Type::Radio);
      b->setTag(tag);
      b->setTitle(tag ? "Device Address Book" : "PC-Fax Address Book");
      m->addSubview(std::move(b));
    }
    matrix = m.get();
    accessory.addSubview(std::move(m));
    matrix->selectCellWithTag(1);
  }
  void TearDown() override { window.orderOut(); }
  // A person's keys in the chooser once it is up: the path, then Return.
  void typeInto(const std::string& title, const std::string& text) {
    // The text is typed by one xdotool, Return by the next (type takes every argument after it).
    const std::string script =
        "xdotool search --sync --onlyvisible --name '" + title +
        "' mousemove --window %1 60 60 sleep 0.8 key ctrl+l sleep 0.3 type --delay 40 '" + text +
        "' && sleep 0.3 && xdotool key Return";
    keys.emplace(std::vector<std::string>{"sh", "-c", script}, std::vector<std::string>{},
                 folder.file("xdotool.out"), folder.file("xdotool.err"));
  }

  static testsupport::Xvfb* s_x;
  testsupport::TempFolder folder{"chooser"};
  NSWindow window;
  NSView accessory;
  NSMatrix* matrix = nullptr;
  std::optional<testsupport::Started> keys;
};

testsupport::Xvfb* ChooserOnDisplay::s_x = nullptr;

TEST_F(ChooserOnDisplay, OpenPanelTakesTheTypedFileAndTheEnabledChoice) {
  ASSERT_TRUE(ui::fileChooserHost());
  std::ofstream(folder.file("book.csv")) << "1,Ann,0301,\n";
  matrix->cellWithTag(1)->setEnabled(false);  // offline: only the PC-fax book is offered
  auto panel = NSOpenPanel::openPanel();
  panel->setTitle("Import");
  panel->setAccessoryView(&accessory);
  bool done = false;
  int code = -5;
  std::string path;
  panel->beginSheetForDirectory(folder.path, "", {"csv", "CSV"}, &window, [&](int c, const std::string& p) {
    code = c;
    path = p;
    done = true;
  });
  EXPECT_TRUE(ui::engine().hasSheet(&window));
  typeInto("Import", folder.file("book.csv"));
  ASSERT_TRUE(runUntil(done)) << testsupport::ReadFile(folder.file("xdotool.err"));
  EXPECT_EQ(code, NSOKButton) << testsupport::ReadFile(folder.file("xdotool.err"));
  EXPECT_EQ(path, folder.file("book.csv"));
  EXPECT_EQ(matrix->selectedTag(), 0);
  EXPECT_FALSE(ui::engine().hasSheet(&window));
}

TEST_F(ChooserOnDisplay, SavePanelAppendsTheRequiredTypeToTheTypedName) {
  auto panel = NSSavePanel::savePanel();
  panel->setTitle("Export");
  panel->setRequiredFileType("csv");
  bool done = false;
  std::string path;
  panel->beginSheetForDirectory(folder.path, "", &window, [&](int, const std::string& p) {
    path = p;
    done = true;
  });
  typeInto("Export", folder.file("out"));
  ASSERT_TRUE(runUntil(done)) << testsupport::ReadFile(folder.file("xdotool.err"));
  EXPECT_EQ(path, folder.file("out.csv")) << testsupport::ReadFile(folder.file("xdotool.err"));
}

}  // namespace
