// The membership chooser: what it offers, the capacity rules, moves by button, double click and drag,
// sorting, Cancel and help.
#include <fstream>

#include "EditorsFixture.h"
#include "MemberRelationshipEditController.h"
#include "core/opener.h"
#include "model/LocalPersonalEntry.h"

using namespace bookvane;

namespace {

class ChooserTest : public EditorsTest {
 protected:
  // Runs a chooser of a file on a choice; the steps queued before act inside it.
  bool run(MemberRelationshipEditController& c, const std::vector<model::EntryRef>& choice, int type) {
    return c.editMemberRelationshipWithSelectedArray(choice, type, "Group Dial - 001 : Sales", book);
  }
  static std::vector<std::string> names(const std::vector<model::EntryRef>& items) {
    std::vector<std::string> out;
    for (const auto& e : items) out.push_back(e->name().value_or("-"));
    return out;
  }
};

// The capacity of a group's members, and of a group an entry joins.
TEST_F(ChooserTest, CapacityRefusesMembersBeyondFiftyAndFullGroups) {
  std::vector<model::EntryRef> all;
  for (int id = 1; id <= 52; ++id) all.push_back(personal(id, "P" + std::to_string(id), "100"));
  struct Case {
    int chosen;
    std::set<int> rows;
    const char* refusal;  // null: passes
  } cases[] = {
      {49, {0}, nullptr},
      {49, {0, 1}, "Exceeds the available number of registration."},
      {50, {0}, "Reached to the maximum number of members."},
  };
  for (const Case& c : cases) {
    ui::engine().reset();
    MemberRelationshipEditController chooser("Member");
    robot.selectRows("tableViewForSelectableList", c.rows).click("addButton");
    if (c.refusal) robot.answer(1);
    robot.then("check", [&] {
      EXPECT_EQ(chooser.itemsOfSeleted().size(),
                static_cast<size_t>(c.chosen) + (c.refusal ? 0 : c.rows.size()));
    });
    robot.click("btnOK");
    EXPECT_TRUE(run(chooser, std::vector<model::EntryRef>(all.begin(), all.begin() + c.chosen), 257));
    if (c.refusal) {
      ASSERT_EQ(ui::engine().shownAlerts().size(), 1u);
      EXPECT_EQ(lastAlert().content.message, "Cannot add.");
      EXPECT_EQ(lastAlert().content.informative, c.refusal);
    } else {
      EXPECT_TRUE(ui::engine().shownAlerts().empty());
    }
  }

  // An entry's groups: a full group is refused even beside one with room.
  ui::engine().reset();
  std::vector<int> fifty;
  for (int id = 1; id <= 50; ++id) fifty.push_back(id);
  group(model::kCatalogFaxGroup, 1, "Full", fifty);
  group(model::kCatalogFaxGroup, 2, "Roomy", {1});
  MemberRelationshipEditController chooser("Membership");
  robot.selectRows("tableViewForSelectableList", {0, 1}).click("addButton").answer(1).click("btnOK");
  EXPECT_TRUE(run(chooser, {}, 2));
  EXPECT_TRUE(chooser.itemsOfSeleted().empty());
  EXPECT_EQ(lastAlert().content.informative, "Exceeds the available number of registration.");
}

// Moved rows arrive at the end in reverse row order; the source selects the row that took the lowest
// place; a sorted destination sorts them in, in its stored direction.
TEST_F(ChooserTest, MovesAppendInReverseRowOrderUnlessTheDestinationIsSorted) {
  for (int id = 1; id <= 6; ++id) personal(id, std::string(1, static_cast<char>('a' + id - 1)), "1");
  MemberRelationshipEditController chooser("Member");
  robot.selectRows("tableViewForSelectableList", {1, 3, 4}).click("addButton").then("unsorted", [&] {
    EXPECT_EQ(names(chooser.itemsOfSeleted()), (std::vector<std::string>{"e", "d", "b"}));
    EXPECT_EQ(names(chooser.itemsOfSelectable()), (std::vector<std::string>{"a", "c", "f"}));
    EXPECT_EQ(chooser.tableViewForSelectableList->selectedRowIndexes(), std::set<int>{1});
    EXPECT_EQ(chooser.tableViewForSeletedList->selectedRowIndexes(), (std::set<int>{0, 1, 2}));
  });
  // Two clicks on the chosen list's Name header: descending; a later move keeps that order.
  robot.clickHeader("tableViewForSeletedList", "Name").clickHeader("tableViewForSeletedList", "Name");
  robot.doubleClick("tableViewForSelectableList", 2).then("sorted", [&] {
    EXPECT_EQ(names(chooser.itemsOfSeleted()), (std::vector<std::string>{"f", "e", "d", "b"}));
    EXPECT_EQ(names(chooser.itemsOfSelectable()), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(chooser.tableViewForSelectableList->selectedRowIndexes(), std::set<int>{1})
        << "the list became shorter than the row: its last row";
  });
  robot.doubleClick("tableViewForSeletedList", 0);  // back: "f" leaves the chosen list
  robot.click("btnOK");
  EXPECT_TRUE(run(chooser, {}, 257));
  EXPECT_EQ(names(chooser.itemsOfSeleted()), (std::vector<std::string>{"e", "d", "b"}));
}

// A drag moves rows to the other list; one onto its own list, or data not from this chooser, does nothing.
TEST_F(ChooserTest, DragsMoveBetweenTheTwoListsOnly) {
  for (int id = 1; id <= 3; ++id) personal(id, std::string(1, static_cast<char>('a' + id - 1)), "1");
  MemberRelationshipEditController chooser("Member");
  robot.dragRows("tableViewForSelectableList", {0, 2}, "tableViewForSelectableList").then("own list", [&] {
    EXPECT_EQ(names(chooser.itemsOfSelectable()), (std::vector<std::string>{"a", "b", "c"}));
  });
  robot.dragRows("tableViewForSelectableList", {0, 2}, "tableViewForSeletedList").then("moved", [&] {
    EXPECT_EQ(names(chooser.itemsOfSeleted()), (std::vector<std::string>{"c", "a"}));
    // A payload of the right type from another owner, or naming no rows, is refused.
    ui::Pasteboard foreign;
    foreign.declareTypes({MemberRelationshipEditController::kDragType}, &foreign);
    foreign.setData("0 0", MemberRelationshipEditController::kDragType);
    EXPECT_FALSE(chooser.tableViewAcceptDrop(*chooser.tableViewForSeletedList, foreign, -1));
    ui::Pasteboard empty;
    empty.declareTypes({MemberRelationshipEditController::kDragType}, &chooser);
    empty.setData("0", MemberRelationshipEditController::kDragType);
    EXPECT_FALSE(chooser.tableViewAcceptDrop(*chooser.tableViewForSeletedList, empty, -1));
    // Rows past the end of the source list (its last row included) move nothing: the drop is refused,
    // with no capacity alert, both lists and the chosen list's selection as they were.
    const std::set<int> selectedBefore = chooser.tableViewForSeletedList->selectedRowIndexes();
    for (const char* rows : {"0 1", "0 0 5", "0 -1"}) {
      ui::Pasteboard pastEnd;
      pastEnd.declareTypes({MemberRelationshipEditController::kDragType}, &chooser);
      pastEnd.setData(rows, MemberRelationshipEditController::kDragType);
      EXPECT_FALSE(chooser.tableViewAcceptDrop(*chooser.tableViewForSeletedList, pastEnd, -1)) << rows;
    }
    EXPECT_FALSE(chooser.moveItems({7}, chooser.tableViewForSeletedList, chooser.tableViewForSelectableList));
    EXPECT_EQ(names(chooser.itemsOfSelectable()), std::vector<std::string>{"b"});
    EXPECT_EQ(names(chooser.itemsOfSeleted()), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(chooser.tableViewForSeletedList->selectedRowIndexes(), selectedBefore);
    EXPECT_TRUE(ui::engine().shownAlerts().empty());
  });
  robot.dragRows("tableViewForSeletedList", {1}, "tableViewForSelectableList");
  robot.click("btnOK");
  EXPECT_TRUE(run(chooser, {}, 257));
  EXPECT_EQ(names(chooser.itemsOfSeleted()), (std::vector<std::string>{"c"}));
  EXPECT_EQ(names(chooser.itemsOfSelectable()), (std::vector<std::string>{"b", "a"}));
}

// Items of the choice that are not offered drop out; Cancel answers NO and the caller's list stays.
TEST_F(ChooserTest, UnofferedMembersDropOutAndCancelLeavesTheCallersList) {
  auto withFax = personal(1, "Fax", "1");
  auto mailOnly = personal(2, "Mail", "", "m@example.com");
  std::vector<model::EntryRef> choice{mailOnly, withFax};
  MemberRelationshipEditController ok("Member");
  robot.then("labels", [&] {
    EXPECT_EQ(ok.textListOf->stringValue(), "List of Selectable Members: ");
    EXPECT_EQ(ok.window()->title(), "Group Dial - 001 : Sales");
    EXPECT_TRUE(ok.itemsOfSelectable().empty());
  });
  robot.click("btnOK");
  EXPECT_TRUE(run(ok, choice, 257));
  EXPECT_EQ(names(ok.itemsOfSeleted()), std::vector<std::string>{"Fax"});

  MemberRelationshipEditController cancelled("Member");
  robot.doubleClick("tableViewForSeletedList", 0).click("btnClose");
  EXPECT_FALSE(run(cancelled, choice, 257));
  EXPECT_EQ(choice.size(), 2u);

  MemberRelationshipEditController groups("Membership");
  group(model::kCatalogFaxGroup, 1, "Fax");
  group(model::kCatalogEmailGroup, 7, "Mail");
  robot.then("labels", [&] {
    EXPECT_EQ(groups.iconForRow(*groups.tableViewForSelectableList, 0), "Faxgroup.ico");
    EXPECT_EQ(groups.iconForRow(*groups.tableViewForSelectableList, 1), "Mailgroup.ico");
    EXPECT_EQ(ok.iconForRow(*ok.tableViewForSeletedList, 0), "usercard16x16.ico");
    EXPECT_EQ(groups.textListOf->stringValue(), "List of selectable Groups :");
    EXPECT_EQ(groups.textMemberOf->stringValue(), "A Member of :");
  });
  robot.click("btnClose");
  EXPECT_FALSE(run(groups, {}, 6));
}

// The PC-fax editors' types: 32 offers PC-fax entries with a fax number, without the first column,
// and caps the members at 50; 64 offers PC-fax groups and refuses a full one.
TEST_F(ChooserTest, PcFaxTypesOfferTheirOwnEntriesAndGroups) {
  for (int id = 1; id <= 3; ++id) {
    auto e = std::make_shared<model::LocalPersonalEntry>();
    e->setIdentifier(static_cast<std::uint16_t>(id));
    e->setName("L" + std::to_string(id));
    e->setFaxNumber(id == 2 ? "" : "0" + std::to_string(id));
    ASSERT_TRUE(book.addAddressEntry(e));
  }
  MemberRelationshipEditController members("Member");
  robot.then("offered", [&] {
    EXPECT_EQ(names(members.itemsOfSelectable()), (std::vector<std::string>{"L1", "L3"}));
    EXPECT_EQ(members.tableViewForSelectableList->tableColumns().size(), 2u) << "the ID column went";
    EXPECT_EQ(members.tableViewForSeletedList->tableColumns().front()->columnIdentifier(), "Name");
  });
  robot.doubleClick("tableViewForSelectableList", 1).click("btnOK");
  EXPECT_TRUE(run(members, {}, model::kCatalogLocalPersonal));
  EXPECT_EQ(names(members.itemsOfSeleted()), std::vector<std::string>{"L3"});

  std::vector<int> fifty;
  for (int id = 1; id <= 50; ++id) fifty.push_back(id);
  for (int id : {1, 2}) {
    auto g = std::make_shared<model::GroupEntry>();
    g->setAsPCFaxGroup();
    g->setIdentifier(static_cast<std::uint16_t>(id));
    g->setName(id == 1 ? "Full" : "Room");
    for (int m : id == 1 ? fifty : std::vector<int>{1}) g->addGroupMember(static_cast<std::uint16_t>(m));
    ASSERT_TRUE(book.addAddressEntry(g));
  }
  MemberRelationshipEditController groups("Membership");
  robot.doubleClick("tableViewForSelectableList", 0).answer(1).doubleClick("tableViewForSelectableList", 1);
  robot.click("btnOK");
  EXPECT_TRUE(run(groups, {}, model::kCatalogLocalGroup));
  EXPECT_EQ(names(groups.itemsOfSeleted()), std::vector<std::string>{"Room"});
  EXPECT_EQ(lastAlert().content.informative, "Reached to the maximum number of members.");
}

// Help hands the opener one argument: the help page's path, from a bundle path holding a blank.
TEST_F(ChooserTest, HelpOpensTheWelcomePageWithTheDesktopOpener) {
  testsupport::TempFolder folder("bookvane chooser help");
  const std::string app = folder.file("My Apps/Bookvane.app");
  std::filesystem::create_directories(folder.file("My Apps"));
  std::filesystem::copy(testBundle(), app, std::filesystem::copy_options::recursive);
  core::Bundle::setMain(core::Bundle::open(app));
  const std::string record = folder.file("argv.txt"), script = folder.file("opener.sh");
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record
                        << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  core::setOpenerProgram(script);
  MemberRelationshipEditController chooser("Member");
  robot.click("btnHelp").click("btnClose");
  EXPECT_FALSE(run(chooser, {}, 257));
  core::waitForOpeners();
  core::setOpenerProgram("");
  std::ifstream in(record);
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) args.push_back(line);
  const std::string page = core::Bundle::main()->resourcePath() + "/WebHelp/welcome.htm";
  EXPECT_NE(page.find(' '), std::string::npos) << "the bundle path holds a blank";
  EXPECT_EQ(args, std::vector<std::string>{page});
  core::Bundle::setMain(core::Bundle::open(testBundle()));
}

}  // namespace
