// The speed-dial entry editor: the order of its checks, the writes and their undo, the ID change with
// groups, the group tip, and the overwrite decision that holds only for its ID.
#include "EditorsFixture.h"
#include "PersonalEditController.h"

using namespace bookvane;

namespace {

class PersonalEditorTest : public EditorsTest {
 protected:
  // Replaces a field's text as a person does: focus, select all, type.
  void retype(const std::string& outlet, const std::string& text) {
    robot.type(outlet, "").shortcut("a").type(outlet, text);
  }
  void retypeID(const std::string& text) {
    robot.click("checkBtnSpecify");
    retype("idTextField", text);
  }
  bool edit(PersonalEditController& c, const std::shared_ptr<model::PersonalEntry>& e) {
    bool r = c.edit(e, book, &undo);
    endPass();
    return r;
  }
};

// A new entry's OK refuses in order: required values, the ID range, the fax number, the address,
// and asks before a repeated entry and a taken ID.
TEST_F(PersonalEditorTest, OkChecksInOrderAndNamesTheFirstRefusal) {
  personal(5, "Other", "555", "o@example.com");
  struct Case {
    std::string id, name, fax, mail;
    std::string message, informative, selected;
  } cases[] = {
      {"", "", "", "", "Fill in\n\nName\nFax Number or E-Mail Address", "", "nameTextField"},
      {"", "Ann", "", "", "Fill in\n\nFax Number or E-Mail Address", "", "phoneNumberTextField"},
      {"", "", "123", "", "Fill in\n\nName\n", "", "nameTextField"},
      {"0", "Ann", "123", "", "The value of ID (Speed Dial Number) is illegal.",
       "Please specify the number within the range from 1 to 99.", "idTextField"},
      {"100", "Ann", "123", "", "The value of ID (Speed Dial Number) is illegal.",
       "Please specify the number within the range from 1 to 99.", "idTextField"},
      {"", "Ann", "12=3", "", "Invalid characters in Fax Number.",
       "You can only use numeric characters (0-9) and symbols (* # : -).", "phoneNumberTextField"},
      {"", "Ann", "", "ann@", "Incorrect settings.",
       "Please check the settings for following items.\nPersonal Address : E-Mail Address",
       "emailAddressTextField"},
      {"", "Other", "555", "o@example.com",
       "The same Name, Phone Number and E-Mail Address already exist. Do you want to save them?", "", ""},
      {"5", "Ann", "1", "", "The specified ID already exists. Do you want to overwrite?", "", "idTextField"},
  };
  for (const Case& c : cases) {
    ui::engine().reset();
    PersonalEditController editor;
    if (!c.id.empty()) retypeID(c.id);
    if (!c.name.empty()) robot.type("nameTextField", c.name);
    if (!c.fax.empty()) robot.type("phoneNumberTextField", c.fax);
    if (!c.mail.empty()) robot.type("emailAddressTextField", c.mail);
    // A question's Cancel (its second button) or a refusal's only button.
    robot.click("btnOK").answer(c.informative.empty() && c.message.find("?") != std::string::npos ? 0 : 1);
    robot.then("still open", [&] {
      EXPECT_TRUE(editor.window()->isVisible()) << c.message;
      if (!c.selected.empty()) {
        EXPECT_EQ(editor.window()->firstResponder()->identifier(), c.selected) << c.message;
      }
    });
    robot.click("btnCancel");
    EXPECT_FALSE(edit(editor, nullptr)) << c.message;
    ASSERT_EQ(ui::engine().shownAlerts().size(), 1u) << c.message;
    EXPECT_EQ(lastAlert().content.message, c.message);
    EXPECT_EQ(lastAlert().content.informative, c.informative) << c.message;
    EXPECT_EQ(book.personalEntries().size(), 1u);
  }
  EXPECT_EQ(undo.undoCount(), 0u) << "nothing was written";
}

// A new entry: the offered ID in three digits, the title from the file's format with the name as an
// argument, and OK writing the values into a new entry that the caller adds.
TEST_F(PersonalEditorTest, NewEntryShowsTheOfferedIdAndWritesANewRecord) {
  for (int id = 1; id <= 6; ++id) personal(id, "P", std::to_string(id));
  PersonalEditController editor;
  robot.then("opened", [&] {
    EXPECT_EQ(editor.idTextField->stringValue(), "007");
    EXPECT_FALSE(editor.tableView_->isEnabled()) << "the book has no groups";
    EXPECT_FALSE(editor.addOrDeleteButton->isEnabled());
  });
  robot.type("nameTextField", "50%d %@ off").type("phoneNumberTextField", "0123#").then("title", [&] {
    EXPECT_EQ(editor.window()->title(), "Personal Address - 007 : 50%d %@ off");
  });
  robot.click("btnOK");
  EXPECT_TRUE(edit(editor, nullptr));
  EXPECT_FALSE(editor.isOverwrite());
  auto made = std::dynamic_pointer_cast<model::PersonalEntry>(editor.newRecord());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->identifier(), 7);
  EXPECT_EQ(made->name(), "50%d %@ off");
  EXPECT_EQ(made->faxNumber(), "0123#");
  EXPECT_TRUE(made->isDirty());
  EXPECT_EQ(book.personalEntries().size(), 6u) << "the caller adds it";
  ASSERT_TRUE(book.addAddressEntry(made));

  // With no free ID the dialog shows "000", and the range check refuses it.
  for (int id = 8; id <= 99; ++id) personal(id, "P", "1");
  PersonalEditController full;
  robot.then("full", [&] { EXPECT_EQ(full.idTextField->stringValue(), "000"); });
  robot.type("nameTextField", "Z")
      .type("phoneNumberTextField", "1")
      .click("btnOK")
      .answer(1)
      .click("btnCancel");
  EXPECT_FALSE(edit(full, nullptr));
  ASSERT_FALSE(ui::engine().shownAlerts().empty());
  EXPECT_EQ(lastAlert().content.message, "The value of ID (Speed Dial Number) is illegal.");
}

// An unchanged OK, or a change made and reverted, answers NO and registers nothing; Return is OK.
TEST_F(PersonalEditorTest, UnchangedOkAnswersNoAndRegistersNothing) {
  auto e = personal(7, "Ann", "123");
  group(model::kCatalogFaxGroup, 1, "Sales", {7});
  PersonalEditController editor;
  robot.then("opened", [&] {
    EXPECT_EQ(editor.idTextField->stringValue(), "007");
    EXPECT_EQ(editor.window()->title(), "Personal Address - 007 : Ann");
    EXPECT_EQ(editor.arrayOfOwnedGroups().size(), 1u);
  });
  robot.type("nameTextField", "Bob");
  retype("nameTextField", "Ann");
  robot.press(ui::Key::Return);
  EXPECT_FALSE(edit(editor, e));
  EXPECT_EQ(undo.undoCount(), 0u);
  EXPECT_FALSE(e->isDirty());
}

// A new ID re-keys the entry and keeps its groups under it; one Undo brings back the ID and the
// memberships under the old one.
TEST_F(PersonalEditorTest, IdChangeKeepsTheGroupsAndOneUndoRestoresBoth) {
  auto e = personal(3, "Ann", "123", "ann@example.com");
  auto fax = group(model::kCatalogFaxGroup, 1, "Fax", {3});
  auto mail = group(model::kCatalogEmailGroup, 7, "Mail", {3});
  PersonalEditController editor;
  retypeID("42");
  robot.click("btnOK");
  EXPECT_TRUE(edit(editor, e));
  EXPECT_EQ(e->identifier(), 42);
  EXPECT_EQ(book.findAddressEntryByIdentifier(42, model::kCatalogPersonal), e);
  EXPECT_EQ(fax->members(), std::vector<std::uint16_t>{42});
  EXPECT_EQ(mail->members(), std::vector<std::uint16_t>{42});
  EXPECT_EQ(undo.undoCount(), 1u);
  ASSERT_TRUE(undo.undo());
  EXPECT_EQ(e->identifier(), 3);
  EXPECT_EQ(book.findAddressEntryByIdentifier(3, model::kCatalogPersonal), e);
  EXPECT_EQ(fax->members(), std::vector<std::uint16_t>{3});
  EXPECT_EQ(mail->members(), std::vector<std::uint16_t>{3});
}

// Emptying the fax number of a fax group's member asks first: Cancel keeps everything, Yes takes the
// entry out of its fax groups only.
TEST_F(PersonalEditorTest, EmptyingTheFaxNumberAsksBeforeLeavingTheFaxGroups) {
  auto e = personal(3, "Ann", "123", "ann@example.com");
  auto fax = group(model::kCatalogFaxGroup, 1, "Fax", {3});
  auto mail = group(model::kCatalogEmailGroup, 7, "Mail", {3});
  PersonalEditController editor;
  robot.type("phoneNumberTextField", "").shortcut("a").press(ui::Key::Delete);
  robot.click("btnOK").answer(0).then("kept", [&] {
    EXPECT_EQ(lastAlert().content.message,
              "The personal address is removed from Fax group because there is no phone number.");
    EXPECT_EQ(editor.arrayOfOwnedGroups().size(), 2u);
    EXPECT_EQ(e->faxNumber(), "123");
  });
  robot.click("btnOK").answer(1);
  EXPECT_TRUE(edit(editor, e));
  EXPECT_EQ(e->faxNumber(), "");
  EXPECT_TRUE(fax->members().empty());
  EXPECT_EQ(mail->members(), std::vector<std::uint16_t>{3});
}

// The group list sorted descending by a header stays so after the chooser changed it.
TEST_F(PersonalEditorTest, TheGroupListKeepsItsSortAfterTheChooser) {
  auto e = personal(3, "Ann", "123");
  group(model::kCatalogFaxGroup, 1, "Alpha", {3});
  group(model::kCatalogFaxGroup, 2, "Gamma", {3});
  group(model::kCatalogFaxGroup, 3, "Beta");
  PersonalEditController editor;
  robot.clickHeader("tableView", "Name").clickHeader("tableView", "Name");
  robot.click("btnAddorDelete").doubleClick("tableViewForSelectableList", 0).click("btnOK");
  robot.then("sorted", [&] {
    std::vector<std::string> names;
    for (const auto& g : editor.arrayOfOwnedGroups()) names.push_back(*g->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Gamma", "Beta", "Alpha"}));
  });
  robot.click("btnOK");
  EXPECT_TRUE(edit(editor, e));
  EXPECT_EQ(book.getOwnerGroupsOfPersonalEntry(*e).size(), 3u);
}

// Yes to the overwrite, Cancel at a later question, then a free ID: the decision is dropped, the
// entry taken over stays untouched and the opened one takes the free ID.
TEST_F(PersonalEditorTest, AnOverwriteDecisionHoldsOnlyForItsId) {
  auto opened = personal(3, "Ann", "123", "ann@example.com");
  auto other = personal(4, "Bob", "444");
  group(model::kCatalogFaxGroup, 1, "Fax", {3});
  PersonalEditController editor;
  retypeID("4");
  robot.type("phoneNumberTextField", "").shortcut("a").press(ui::Key::Delete);
  robot.click("btnOK").answer(1).answer(0);  // overwrite: Yes; the group tip: Cancel
  retype("idTextField", "9");
  retype("phoneNumberTextField", "999");
  robot.click("btnOK");
  EXPECT_TRUE(edit(editor, opened));
  EXPECT_FALSE(editor.isOverwrite());
  EXPECT_EQ(opened->identifier(), 9);
  EXPECT_EQ(opened->faxNumber(), "999");
  EXPECT_EQ(other->identifier(), 4);
  EXPECT_EQ(other->name(), "Bob");
  EXPECT_EQ(book.findAddressEntryByIdentifier(4, model::kCatalogPersonal), other);

  // Yes and OK: the values live in the entry that held the ID; the caller deletes the opened one.
  PersonalEditController taking;
  retypeID("4");
  robot.click("btnOK").answer(1);
  EXPECT_TRUE(edit(taking, opened));
  EXPECT_TRUE(taking.isOverwrite());
  EXPECT_EQ(taking.reservedEntryForOverwrite(), opened);
  EXPECT_EQ(other->name(), "Ann");
  EXPECT_EQ(other->faxNumber(), "999");
  EXPECT_EQ(other->identifier(), 4);
}

}  // namespace
