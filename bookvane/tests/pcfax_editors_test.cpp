// The PC-fax entry and group editors: the ID fixed at opening, the order of OK's checks, the cut by
// whole characters, the duplicate question that never finds the edited entry, and the undoable writes.
#include "EditorFactory.h"
#include "EditorsFixture.h"
#include "LocalGroupEditController.h"
#include "LocalPersonalEditController.h"

using namespace bookvane;

namespace {

class PCFaxEditorsTest : public EditorsTest {
 protected:
  void retype(const std::string& outlet, const std::string& text) {
    robot.type(outlet, "").shortcut("a").type(outlet, text);
  }
  bool edit(RecordEditor& c, const model::EntryRef& e, int catalog) {
    bool r = c.edit(e, catalog, book, &undo);
    endPass();
    return r;
  }
  static std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  }
};

// Required values, then the fax characters; each refusal keeps the dialog open on its field.
TEST_F(PCFaxEditorsTest, EntryOkRefusesInOrderAndSelectsTheField) {
  struct Case {
    std::string name, fax, message, selected;
  } cases[] = {
      {"", "", "Fill in\n\nName\nFax Number", "nameTextField"},
      {"Ann", "", "Fill in\n\n\nFax Number", "phoneNumberTextField"},
      {"", "123", "Fill in\n\nName", "nameTextField"},
      {"Ann", "12=3", "Invalid characters in Fax Number.", "phoneNumberTextField"},
  };
  for (const Case& c : cases) {
    ui::engine().reset();
    LocalPersonalEditController editor;
    if (!c.name.empty()) robot.type("nameTextField", c.name);
    if (!c.fax.empty()) robot.type("phoneNumberTextField", c.fax);
    robot.click("btnOK").answer(1).then("still open", [&] {
      EXPECT_TRUE(editor.window()->isVisible()) << c.message;
      EXPECT_EQ(editor.window()->firstResponder()->identifier(), c.selected) << c.message;
    });
    robot.click("btnCancel");
    EXPECT_FALSE(edit(editor, nullptr, model::kCatalogLocalPersonal)) << c.message;
    ASSERT_EQ(ui::engine().shownAlerts().size(), 1u) << c.message;
    EXPECT_EQ(lastAlert().content.message, c.message);
  }
  EXPECT_EQ(undo.undoCount(), 0u);
}

// A new entry takes the lowest free ID of the moment the dialog opened, and OK prepares the record
// with all four values; the factory makes this editor for catalog 32.
TEST_F(PCFaxEditorsTest, NewEntryTakesTheLowestFreeIdAndItsValues) {
  local(1, "A", "1");
  local(3, "C", "3");
  auto editor = makeBookvaneEditor(editorNibForCatalog(model::kCatalogLocalPersonal));
  ASSERT_TRUE(dynamic_cast<LocalPersonalEditController*>(editor.get()));
  robot.type("nameTextField", "50%d").type("phoneNumberTextField", "0123-45");
  robot.type("companyTextField", "Acme").type("noteTextField", "night only");
  robot.then("title", [&] { EXPECT_EQ(robot.current().title(), "PC-Fax Address : 50%d"); });
  robot.click("btnOK");
  EXPECT_TRUE(edit(*editor, nullptr, model::kCatalogLocalPersonal));
  EXPECT_FALSE(editor->isOverwrite());
  auto made = std::dynamic_pointer_cast<model::LocalPersonalEntry>(editor->newRecord());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->identifier(), 2);
  EXPECT_EQ(made->name(), "50%d");
  EXPECT_EQ(made->faxNumber(), "0123-45");
  EXPECT_EQ(made->company(), "Acme");
  EXPECT_EQ(made->note(), "night only");
}

// A stored name of eleven 3-byte characters: OK without a change keeps it whole (and answers NO),
// OK after a change keeps ten characters; the company is cut the same way.
TEST_F(PCFaxEditorsTest, TheCutAtOkRemovesWholeCharactersOnlyAfterAChange) {
  const std::string eleven = repeat("\xE5\xB1\xB1", 11);  // 33 bytes
  auto e = local(4, eleven, "55");
  e->setCompany(repeat("\xC3\xA9", 33));  // 66 bytes
  LocalPersonalEditController unchanged;
  robot.click("btnOK");
  EXPECT_FALSE(edit(unchanged, e, model::kCatalogLocalPersonal));
  EXPECT_EQ(e->name(), eleven);
  EXPECT_EQ(undo.undoCount(), 0u);

  LocalPersonalEditController changed;
  retype("noteTextField", "n");
  robot.click("btnOK").then(
      "cut", [&] { EXPECT_EQ(changed.nameTextField->stringValue(), repeat("\xE5\xB1\xB1", 10)); });
  EXPECT_TRUE(edit(changed, e, model::kCatalogLocalPersonal));
  EXPECT_EQ(e->name(), repeat("\xE5\xB1\xB1", 10));
  EXPECT_EQ(e->company(), repeat("\xC3\xA9", 32));
  EXPECT_EQ(e->note(), "n");
}

// The duplicate question: asked when another entry holds the name and number even if the edited
// entry would be found first, never about the edited entry itself.
TEST_F(PCFaxEditorsTest, TheDuplicateQuestionSkipsOnlyTheEditedEntry) {
  auto first = local(1, "Same", "77");
  auto second = local(2, "Same", "77");
  LocalPersonalEditController editor;
  retype("noteTextField", "changed");
  robot.click("btnOK").answer(0).click("btnCancel");  // the question's Cancel keeps the dialog open
  EXPECT_FALSE(edit(editor, first, model::kCatalogLocalPersonal));
  ASSERT_EQ(
      alertMessages(),
      (std::vector<std::string>{"The same Name and Fax Number already exist. Do you want to save them?"}));
  EXPECT_EQ(first->note(), "");

  ui::engine().reset();
  book.deleteAddressEntry(second);
  LocalPersonalEditController alone;
  retype("noteTextField", "changed");
  robot.click("btnOK");
  EXPECT_TRUE(edit(alone, first, model::kCatalogLocalPersonal));
  EXPECT_TRUE(ui::engine().shownAlerts().empty());
  EXPECT_EQ(first->note(), "changed");
}

// One group added and one removed through the chooser: two undoable actions; the membership button
// needs a fax number and a PC-fax group.
TEST_F(PCFaxEditorsTest, EntryMembershipChangesAreUndoableOneByOne) {
  auto e = local(1, "Ann", "11");
  auto g1 = localGroup(1, "Old", {1});
  auto g2 = localGroup(2, "New");
  undo.setGroupsByEvent(false);
  LocalPersonalEditController editor;
  robot.then("button", [&] { EXPECT_TRUE(editor.addOrDeleteButton->isEnabled()); });
  robot.type("phoneNumberTextField", "").shortcut("a").press(ui::Key::Delete);
  robot.then("no fax", [&] { EXPECT_FALSE(editor.addOrDeleteButton->isEnabled()); });
  robot.type("phoneNumberTextField", "11");
  robot.click("addOrDeleteButton").doubleClick("tableViewForSeletedList", 0);
  robot.doubleClick("tableViewForSelectableList", 0).click("btnOK").click("btnOK");
  EXPECT_TRUE(edit(editor, e, model::kCatalogLocalPersonal));
  EXPECT_EQ(g1->members(), std::vector<std::uint16_t>{});
  EXPECT_EQ(g2->members(), std::vector<std::uint16_t>{1});
  EXPECT_EQ(undo.undoCount(), 2u);
  ASSERT_TRUE(undo.undo());
  ASSERT_TRUE(undo.undo());
  EXPECT_EQ(g1->members(), std::vector<std::uint16_t>{1});
  EXPECT_EQ(g2->members(), std::vector<std::uint16_t>{});
}

// A new group takes the lowest free PC-fax group ID with the PC-fax kind; no members asks, also for
// an existing memberless group; the empty name is refused first.
TEST_F(PCFaxEditorsTest, NewGroupTakesTheLowestFreeIdAndAsksWithoutMembers) {
  localGroup(1, "One");
  auto memberless = localGroup(3, "Three");
  auto editor = makeBookvaneEditor(editorNibForCatalog(model::kCatalogLocalGroup));
  ASSERT_TRUE(dynamic_cast<LocalGroupEditController*>(editor.get()));
  robot.click("btnOK").answer(1);  // empty name
  robot.type("nameTextField", "Two").then("title", [&] {
    EXPECT_EQ(robot.current().title(), "PC-Fax Group Dial - Two");
    EXPECT_FALSE(robot.view("addOrDeleteButton").isEnabled()) << "no PC-fax entry";
  });
  robot.click("btnOK").answer(0);  // no members: Cancel stays
  robot.click("btnOK").answer(1);  // no members: OK
  EXPECT_TRUE(edit(*editor, nullptr, model::kCatalogLocalGroup));
  EXPECT_EQ(alertMessages(),
            (std::vector<std::string>{"Fill in\n\nGroup Name", "The members have not been selected.",
                                      "The members have not been selected."}));
  auto made = std::dynamic_pointer_cast<model::GroupEntry>(editor->newRecord());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->identifier(), 2);
  EXPECT_EQ(made->typeOfCatalog(), model::kCatalogLocalGroup);
  EXPECT_EQ(made->name(), "Two");

  ui::engine().reset();
  const size_t steps = undo.undoCount();
  LocalGroupEditController again;
  robot.click("btnOK").answer(1);
  EXPECT_TRUE(edit(again, memberless, model::kCatalogLocalGroup));
  EXPECT_EQ(alertMessages(), std::vector<std::string>{"The members have not been selected."});
  EXPECT_EQ(undo.undoCount(), steps) << "an unchanged OK answers YES and writes nothing";
}

// Two members added and one removed: three undoable actions; Cancel leaves the group as it was.
TEST_F(PCFaxEditorsTest, GroupMemberChangesAreThreeUndoableActions) {
  local(1, "A", "1");
  local(2, "B", "2");
  local(3, "C", "3");
  auto g = localGroup(1, "G", {1});
  undo.setGroupsByEvent(false);
  LocalGroupEditController cancelled;
  robot.click("addOrDeleteButton").doubleClick("tableViewForSelectableList", 0).click("btnOK");
  retype("nameTextField", "X");
  robot.click("btnCancel");
  EXPECT_FALSE(edit(cancelled, g, model::kCatalogLocalGroup));
  EXPECT_EQ(g->members(), std::vector<std::uint16_t>{1});
  EXPECT_EQ(g->name(), "G");

  LocalGroupEditController editor;
  robot.click("addOrDeleteButton").doubleClick("tableViewForSeletedList", 0);
  robot.doubleClick("tableViewForSelectableList", 0).doubleClick("tableViewForSelectableList", 0);
  robot.click("btnOK").click("btnOK");
  EXPECT_TRUE(edit(editor, g, model::kCatalogLocalGroup));
  EXPECT_EQ(g->members().size(), 2u);
  EXPECT_EQ(undo.undoCount(), 3u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(undo.undo());
  EXPECT_EQ(g->members(), std::vector<std::uint16_t>{1});
}

}  // namespace
