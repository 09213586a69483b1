// Open and save panels as sheets: types, the required type, the accessory's cells, the later-pass end.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "appkit/Application.h"
#include "appkit/Controls.h"
#include "appkit/Robot.h"
#include "appkit/SavePanel.h"
#include "appkit/Window.h"

namespace {

using namespace appkit;

class PanelTest : public ::testing::Test {
 protected:
  // Each test gets a visible main window to hang a sheet on and an accessory view whose Device
  // cell is selected.
  void SetUp() override {
    ui::engine().reset();
    NSApp().reset();
    window.setTitle("Main");
    window.setFrame({0, 0, 400, 300});
    window.makeKeyAndOrderFront();
    // The accessory: a label and a matrix of a device cell (tag 1) and a PC-fax cell (tag 0).
    auto label = std::make_unique<NSTextField>("label");
    label->setStringValue("Book:");
    accessory.addSubview(std::move(label));
    auto m = std::make_unique<NSMatrix>();
    for (int tag : {1, 0}) {
      auto b = std::make_unique<NSButton>(NSButton::Type::Radio);
      b->setTag(tag);
      b->setTitle(tag ? "Device" : "PC-Fax");
      m->addSubview(std::move(b));
    }
    // The plain pointer is taken before the move; afterwards the accessory view owns the matrix.
    matrix = m.get();
    accessory.addSubview(std::move(m));
    // Starting on tag 1 makes a later selection of tag 0 proof that the answer changed it.
    matrix->selectCellWithTag(1);
  }
  void TearDown() override { EXPECT_EQ(ui::engine().sessionDepth(), 0u); }

  NSWindow window;
  NSView accessory;
  NSMatrix* matrix = nullptr;
  Robot robot;
};

TEST_F(PanelTest, OpenPanelEndsInALaterPassWithThePathAndTheAccessorysCell) {
  auto panel = NSOpenPanel::openPanel();
  panel->setAccessoryView(&accessory);
  // Neither the OK nor the Cancel code, so as long as it stays -5 the callback has not run.
  int code = -5;
  std::string path;
  panel->beginSheetForDirectory("/tmp", "", {"csv", "CSV"}, &window, [&](int c, const std::string& p) {
    code = c;
    path = p;
  });
  EXPECT_EQ(code, -5);  // not within the pass that began it
  EXPECT_TRUE(ui::engine().hasSheet(&window));
  EXPECT_EQ(panel->accessoryMatrix(), matrix);

  // A type the panel does not offer and a disabled cell are refused, the panel stays up.
  std::string why;
  // No cell has the tag -1, and the message confirms that the file's type is what is refused.
  EXPECT_FALSE(panel->answer("/tmp/book.txt", -1, &why));
  EXPECT_NE(why.find("not one of its types"), std::string::npos) << why;
  // The csv type is offered, so now only the disabled cell can be the reason for the refusal.
  matrix->cellWithTag(1)->setEnabled(false);
  EXPECT_FALSE(panel->answer("/tmp/book.csv", 1, &why));
  EXPECT_NE(why.find("disabled"), std::string::npos) << why;
  EXPECT_TRUE(panel->isShown());

  // Tag 0 is still enabled and "CSV" is among the offered types, so this answer is taken. The
  // callback runs during drain().
  robot.answerPanel("/tmp/book.CSV", 0);
  robot.drain();
  EXPECT_EQ(code, NSOKButton);
  EXPECT_EQ(path, "/tmp/book.CSV");  // an open panel appends nothing
  EXPECT_EQ(panel->filenames(), std::vector<std::string>{"/tmp/book.CSV"});
  EXPECT_EQ(matrix->selectedTag(), 0);
  EXPECT_FALSE(ui::engine().hasSheet(&window));
  EXPECT_TRUE(NSSavePanel::shownPanels().empty());
}

TEST_F(PanelTest, SavePanelAppendsItsRequiredTypeOnlyWhenMissingAndCancelEndsWithZero) {
  // The type is appended, not exchanged: "out.txt" becomes "out.txt.csv", while "out.csv" already
  // ends in it and stays.
  struct Case {
    std::string typed, expected;
  } cases[] = {
      {"/tmp/out", "/tmp/out.csv"}, {"/tmp/out.csv", "/tmp/out.csv"}, {"/tmp/out.txt", "/tmp/out.txt.csv"}};
  for (const Case& c : cases) {
    // A fresh panel for each case, so no name or type carries over from the one before.
    auto panel = NSSavePanel::savePanel();
    panel->setRequiredFileType("csv");
    std::string path;
    panel->beginSheetForDirectory("/tmp", "", &window, [&](int code, const std::string& p) {
      EXPECT_EQ(code, NSOKButton);
      path = p;
    });
    robot.answerPanel(c.typed);
    robot.drain();
    EXPECT_EQ(path, c.expected) << c.typed;
    EXPECT_EQ(panel->filename(), c.expected);
  }
  auto panel = NSSavePanel::savePanel();
  int code = -5;
  // Starts non-empty, so the empty path checked below must have come from the callback.
  std::string path = "x";
  panel->beginSheetForDirectory("/tmp", "", &window, [&](int c, const std::string& p) {
    code = c;
    path = p;
  });
  robot.cancelPanel();
  robot.drain();
  EXPECT_EQ(code, NSCancelButton);
  EXPECT_EQ(path, "");
  EXPECT_FALSE(ui::engine().hasSheet(&window));
}

TEST_F(PanelTest, APanelKeepsItsWindowFromInputWhileItIsUp) {
  auto panel = NSSavePanel::savePanel();
  panel->beginSheetForDirectory("/tmp", "", &window, [](int, const std::string&) {});
  // A death test runs its statement in a child process, so the sheet is still up in this one and
  // can be cancelled.
  EXPECT_DEATH(ui::engine().checkReachable(&window, "click"), "has a sheet up");
  panel->cancel();
  // Passing means returning at all: with the sheet still up this call would end the process. No
  // drain() stands between, so cancel() frees the window at once.
  ui::engine().checkReachable(&window, "click");
}

}  // namespace
