// The PC-fax book choosers: the books below Documents in walk order, Open without a choice, and the
// new-book name rules with their sheets.
#include <filesystem>
#include <fstream>

#include "BookvaneFixture.h"
#include "FaxbookChoosers.h"

using namespace bookvane;

namespace {

// Runs the open and new-book dialogs against a home folder made afresh for each test. A test lays
// out files with touch, queues robot steps, and then calls showWindow inside robot.run. The steps
// have to be queued before run, and the cancel flag and chosen name are read once it returns.
class FaxbookChoosersTest : public BookvaneTest {
 protected:
  // Parent folders come first because ofstream does not create them, so "Old/b.dma" also makes
  // Old.
  void touch(const std::string& relative) {
    const std::filesystem::path p = std::filesystem::path(home.documents()) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "DPCF0100";
  }
  // Needs at least one shown alert, since back() on an empty list is undefined; the caller asserts
  // the count first.
  static std::string lastAlert() { return ui::engine().shownAlerts().back().content.message; }

  PrivateHome home;
  testsupport::TempFolder outside{"bookvane-outside"};
};

// Only ".dma" exactly, subfolders by relative path, no folder behind a link; the choice is the row's path.
TEST_F(FaxbookChoosersTest, OpenListsTheBooksAndAnswersTheChosenPath) {
  for (const char* f : {"a.dma", "Old/b.dma", "c.DMA", "notes.txt"}) touch(f);
  // The linked folder holds a matching name, so following the link would add a third row and fail
  // the comparison.
  std::ofstream(outside.file("d.dma")) << "DPCF0100";
  std::filesystem::create_directory_symlink(outside.path, home.documents() + "/Linked");
  {
    OpenFaxbookController chooser;
    ASSERT_TRUE(chooser.window());
    std::vector<std::string> listed = chooser.files();
    // Sorting a copy keeps the check independent of walk order; uppercase 'O' sorts before 'a'.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Old/b.dma", "a.dma"}));
    // The row comes from the unsorted list, because that is the order the table shows.
    const int row = chooser.files()[0] == "Old/b.dma" ? 0 : 1;
    robot.then("title", [&] { EXPECT_EQ(robot.current().title(), "Open PC Fax Address Book File"); });
    robot.select("fileList", row).click("openButton");
    robot.run([&] { chooser.showWindow(); });
    EXPECT_FALSE(chooser.isCancel());
    EXPECT_EQ(chooser.fileName(), "Old/b.dma");
  }
  OpenFaxbookController unchosen;
  robot.click("openButton");
  robot.run([&] { unchosen.showWindow(); });
  EXPECT_TRUE(unchosen.isCancel()) << "Open without a selection is a cancel";
  EXPECT_EQ(PCFaxBookChooser{}.isCancel, true);
}

// OK follows the field; taken names (file or folder) and names leaving Documents get their sheets
// while the dialog stays; ".dma" is appended unless the extension is exactly "dma".
TEST_F(FaxbookChoosersTest, NewBookNameRulesAndSheets) {
  touch("office.dma");
  // Typing "shelf" gives "shelf.dma", which collides with this folder rather than with a file.
  std::filesystem::create_directories(home.documents() + "/shelf.dma");
  struct Case {
    std::string typed, sheet;
  } refused[] = {
      {"office", "The same file name already exists."},
      {"office.dma", "The same file name already exists."},
      {"shelf", "The same file name already exists."},
      {"../x", "Enter new file name."},
      {"/x", "Enter new file name."},
      {"Old//x", "Enter new file name."},
  };
  for (const Case& c : refused) {
    // Clears earlier alerts, so the count of exactly one below belongs to this case.
    ui::engine().reset();
    NewFaxbookController chooser;
    chooser.SetDialogTitle("Save PC Fax Address Book As");
    robot.then("start", [&] {
      EXPECT_FALSE(chooser.okButton->isEnabled());
      EXPECT_EQ(chooser.pStaticField->stringValue(), "New PC Fax Address Book File:");
      EXPECT_EQ(robot.current().title(), "Save PC Fax Address Book As");
    });
    robot.type("file_", c.typed).then("typed", [&] { EXPECT_TRUE(chooser.okButton->isEnabled()); });
    // The answer closes the sheet but not the dialog, so Cancel is still needed to end the run.
    robot.click("okButton").answer(1).then("still open", [&] { EXPECT_TRUE(chooser.window()->isVisible()); });
    robot.click("cancelBtn");
    robot.run([&] { chooser.showWindow(); });
    EXPECT_TRUE(chooser.isCancel()) << c.typed;
    ASSERT_EQ(ui::engine().shownAlerts().size(), 1u) << c.typed;
    EXPECT_EQ(lastAlert(), c.sheet) << c.typed;
  }
  // "home.DMA" gains a second extension because the comparison is case-sensitive; "Old/new" is
  // accepted although this test never creates Old.
  struct Named {
    std::string typed, name;
  } accepted[] = {{"home", "home.dma"}, {"home.DMA", "home.DMA.dma"}, {"Old/new", "Old/new.dma"}};
  for (const Named& n : accepted) {
    ui::engine().reset();
    NewFaxbookController chooser;
    robot.type("file_", n.typed).click("okButton");
    robot.run([&] { chooser.showWindow(); });
    EXPECT_FALSE(chooser.isCancel()) << n.typed;
    EXPECT_EQ(chooser.newFileName(), n.name);
    EXPECT_TRUE(ui::engine().shownAlerts().empty());
  }
  NewFaxbookController emptied;
  // Typing "x" first enables OK, so this proves that emptying the field disables it again.
  robot.type("file_", "x").shortcut("a").press(ui::Key::Delete).then("empty", [&] {
    EXPECT_FALSE(emptied.okButton->isEnabled());
  });
  robot.click("cancelBtn");
  robot.run([&] { emptied.showWindow(); });
}

}  // namespace
