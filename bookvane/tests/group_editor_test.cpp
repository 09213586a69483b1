// The group editor: shown and stored IDs of both kinds, its checks, the members it writes, and the
// overwrite decision that holds only for its ID.
#include "EditorsFixture.h"
#include "GroupEditController.h"

using namespace bookvane;

namespace {

class GroupEditorTest : public EditorsTest {
 protected:
  void retypeID(const std::string& text) {
    robot.click("checkBtnSpecify");
    robot.type("idTextField", "").shortcut("a").type("idTextField", text);
  }
  bool edit(GroupEditController& c, const model::EntryRef& g, int catalog) {
    bool r = c.edit(g, catalog, book, &undo);
    endPass();
    return r;
  }
};

// A new e-mail group beside groups 7 and 8 shows 3 and is stored as 9; no members asks first.
TEST_F(GroupEditorTest, NewEmailGroupShowsItsIdLessSixAndAsksWithoutMembers) {
  group(model::kCatalogEmailGroup, 7, "A");
  group(model::kCatalogEmailGroup, 8, "B");
  GroupEditController editor;
  robot.then("opened", [&] {
    EXPECT_EQ(editor.idTextField->stringValue(), "003");
    EXPECT_FALSE(editor.addOrDeleteButton->isEnabled()) << "no entry has an e-mail address";
  });
  robot.type("nameTextField", "50%d").then("title", [&] {
    EXPECT_EQ(editor.window()->title(), "Group Address - 003 : 50%d");
  });
  robot.click("btnOK").answer(0).then("asked", [&] {
    EXPECT_EQ(lastAlert().content.message, "The members have not been selected.");
    EXPECT_EQ(lastAlert().content.informative, "Click the OK button to register the group without members.");
    EXPECT_EQ(lastAlert().content.buttons, (std::vector<std::string>{"OK", "Cancel"}));
  });
  robot.click("btnOK").answer(1);
  EXPECT_TRUE(edit(editor, nullptr, model::kCatalogEmailGroup));
  auto made = std::dynamic_pointer_cast<model::GroupEntry>(editor.newRecord());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->identifier(), 9);
  EXPECT_EQ(made->typeOfCatalog(), model::kCatalogEmailGroup);
  EXPECT_EQ(made->name(), "50%d");
}

// The refusals of OK: an empty name, IDs outside the kind's range, and a group of the other kind
// under the stored ID.
TEST_F(GroupEditorTest, OkRefusesEmptyNamesIdsOutOfRangeAndTheOtherKindsId) {
  auto odd = group(model::kCatalogFaxGroup, 9, "Odd");  // a fax group outside its range, as a device may hold
  struct Case {
    int catalog;
    std::string id, name, message, informative;
  } cases[] = {
      {model::kCatalogFaxGroup, "", "", "Fill in\n\nGroup Name", ""},
      {model::kCatalogFaxGroup, "7", "G", "The value of Group ID is illegal.",
       "Please specify the number within the range from 1 to 6."},
      {model::kCatalogEmailGroup, "11", "G", "The value of Group ID is illegal.",
       "Please specify the number within the range from 1 to 10."},
      {model::kCatalogEmailGroup, "3", "G", "Invalid group ID.",
       "A Fax Group entry with the ID you specified already exists. Specify a different ID."},
  };
  for (const Case& c : cases) {
    ui::engine().reset();
    GroupEditController editor;
    if (!c.id.empty()) retypeID(c.id);
    if (!c.name.empty()) robot.type("nameTextField", c.name);
    robot.click("btnOK").answer(1).click("btnCancel");
    EXPECT_FALSE(edit(editor, nullptr, c.catalog));
    ASSERT_EQ(ui::engine().shownAlerts().size(), 1u) << c.message;
    EXPECT_EQ(lastAlert().content.message, c.message);
    EXPECT_EQ(lastAlert().content.informative, c.informative);
  }
  EXPECT_EQ(odd->name(), "Odd");
  EXPECT_EQ(undo.undoCount(), 0u);
}

// An e-mail group shown as 2 moved to 4 is stored as 10 and keeps its members; members chosen in the
// chooser are written by ID; an unchanged OK still answers YES and registers nothing.
TEST_F(GroupEditorTest, IdChangeKeepsMembersAndTheChosenMembersAreWritten) {
  personal(1, "Ann", "", "ann@example.com");
  personal(2, "Bob", "", "bob@example.com");
  personal(3, "Cid", "", "cid@example.com");
  auto g = group(model::kCatalogEmailGroup, 8, "Sales", {1, 2});
  GroupEditController unchanged;
  robot.then("title", [&] { EXPECT_EQ(unchanged.window()->title(), "Group Address - 002 : Sales"); });
  robot.click("btnOK");
  EXPECT_TRUE(edit(unchanged, g, model::kCatalogEmailGroup));
  EXPECT_EQ(undo.undoCount(), 0u);

  GroupEditController editor;
  retypeID("4");
  // In the chooser: Bob back to the selectable list, Cid to the members.
  robot.click("addOrDeleteButton").doubleClick("tableViewForSeletedList", 1);
  robot.then("chooser", [&] { ASSERT_EQ(robot.current().title(), "Group Address - 004 : Sales"); });
  robot.doubleClick("tableViewForSelectableList", 0).click("btnOK").then("list", [&] {
    ASSERT_EQ(editor.arrayOfMembers().size(), 2u);
  });
  robot.click("btnOK");
  EXPECT_TRUE(edit(editor, g, model::kCatalogEmailGroup));
  EXPECT_EQ(g->identifier(), 10);
  EXPECT_EQ(book.findAddressEntryByIdentifier(10, model::kCatalogEmailGroup), g);
  EXPECT_EQ(g->members(), (std::vector<std::uint16_t>{1, 3}));
  ASSERT_TRUE(undo.undo());
  EXPECT_EQ(g->identifier(), 8);
  EXPECT_EQ(g->members(), (std::vector<std::uint16_t>{1, 2}));
}

// Yes to the overwrite, Cancel at the member question, then a free ID: the group taken over stays as
// it was and the opened group moves; Yes and OK writes into the group that held the ID.
TEST_F(GroupEditorTest, AnOverwriteDecisionHoldsOnlyForItsId) {
  auto opened = group(model::kCatalogFaxGroup, 1, "Mine");
  auto other = group(model::kCatalogFaxGroup, 2, "Theirs", {});
  GroupEditController editor;
  retypeID("2");
  robot.click("btnOK").answer(1).answer(0);  // overwrite: Yes; no members: Cancel
  robot.type("idTextField", "").shortcut("a").type("idTextField", "5");
  robot.click("btnOK").answer(1);  // no members: OK
  EXPECT_TRUE(edit(editor, opened, model::kCatalogFaxGroup));
  EXPECT_FALSE(editor.isOverwrite());
  EXPECT_EQ(opened->identifier(), 5);
  EXPECT_EQ(other->identifier(), 2);
  EXPECT_EQ(other->name(), "Theirs");

  GroupEditController taking;
  retypeID("2");
  robot.click("btnOK").answer(1).answer(1);
  EXPECT_TRUE(edit(taking, opened, model::kCatalogFaxGroup));
  EXPECT_TRUE(taking.isOverwrite());
  EXPECT_EQ(taking.reservedEntryForOverwrite(), opened);
  EXPECT_EQ(other->name(), "Mine");
  EXPECT_EQ(other->identifier(), 2);
}

}  // namespace
