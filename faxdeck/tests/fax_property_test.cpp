// The recipient property sheets: each mode's fields, a group's members in member order, the member
// table's sort with its selection kept, and Close or Escape as the only ends.
#include <gtest/gtest.h>

#include <cstdlib>

#include "appkit/Application.h"
#include "appkit/Robot.h"
#include "faxdeck/PDEHelpers.h"
#include "faxdeck/Property.h"
#include "faxdeck/TableView.h"
#include "model/AddressBookManager.h"
#include "model/GroupEntry.h"
#include "model/LocalPersonalEntry.h"
#include "ui/Engine.h"

using namespace faxdeck;

namespace {

const std::string kSource = std::getenv("SUITE_SOURCE_DIR");

// A sheet's bIsVaild() blocks until the sheet is closed, so each test queues its robot steps first
// and then makes the call. Checks on the open sheet run inside then steps; fields and rows can
// still be read after the call returns.
class PropertySheet : public ::testing::Test {
 protected:
  // The fax windows' tables are faxdeck's, as the plug-in registers them while it lives.
  std::unique_ptr<appkit::ScopedClassRegistration> m_tableClass = registerTableViewClass();

  void SetUp() override {
    ui::engine().reset();
    appkit::NSApp().reset();
    setBPath(kSource + "/resources/faxdeck");
  }
  void TearDown() override { EXPECT_EQ(ui::engine().sessionDepth(), 0u); }
  // A PC-fax entry of the book.
  void person(std::uint16_t id, std::optional<std::string> name, std::string fax) {
    auto e = std::make_shared<model::LocalPersonalEntry>();
    e->setIdentifier(id);
    e->setName(std::move(name));
    e->setFaxNumber(std::move(fax));
    // The assertion leaves only this helper; the calling test goes on with the entry missing from
    // the book.
    ASSERT_TRUE(book.addAddressEntry(e));
  }
  // Lists one column in the order the rows have now. A key that a row lacks shows as <absent>,
  // which tells it apart from a key with an empty value.
  std::vector<std::string> column(const Property& p, const std::string& key) {
    std::vector<std::string> out;
    for (const RowRef& r : p.members()) out.push_back(r->has(key) ? r->value(key) : "<absent>");
    return out;
  }
  model::AddressBookManager book;
  appkit::Robot robot;
};

TEST_F(PropertySheet, PersonModesFillTheirFieldsAndLeaveAbsentOnesAsLoaded) {
  Property local(Property::kLocalPerson);
  robot.press(ui::Key::Escape);
  // The answer is false because a property sheet has nothing to confirm: closing it, by whatever
  // means, is not an OK. The missing note, unlike an empty string, leaves its field untouched.
  EXPECT_FALSE(local.bIsVaild("Ann Archer", "0123-456", "", std::nullopt, "Archer Ltd", nullptr, nullptr));
  EXPECT_EQ(local.name->stringValue(), "Ann Archer");
  EXPECT_EQ(local.phoneNumber->stringValue(), "0123-456");
  EXPECT_EQ(local.company->stringValue(), "Archer Ltd");
  EXPECT_EQ(local.note->stringValue(), "");  // as the interface file made it
  // A field that the mode's interface file does not have stays null, so these pointers depend on
  // the mode: mail is null here, note is null for a device entry.
  EXPECT_EQ(local.mail, nullptr);

  Property device(Property::kDevicePerson);
  robot.click("stopButton");
  EXPECT_FALSE(device.bIsVaild("Bob Baker", "200", "bob@example.com", "", "", nullptr, nullptr));
  EXPECT_EQ(device.mail->stringValue(), "bob@example.com");
  EXPECT_EQ(device.note, nullptr);
  EXPECT_EQ(device.window()->title(), "Properties");
}

TEST_F(PropertySheet, GroupShowsFoundMembersInMemberOrderAndSortsKeepingTheSelection) {
  // The three entries cover the gaps: the empty fax number of entry 2 and the missing name of
  // entry 3 both become absent keys in the member rows.
  person(1, "Dan Dove", "300");
  person(2, "Cleo Clark", "");
  person(3, std::nullopt, "400");
  auto group = std::make_shared<model::GroupEntry>();
  group->setAsPCFaxGroup();
  group->setIdentifier(1);
  group->setName("Team");
  // Identifier 9 is left out without a placeholder, so four members give three rows.
  for (std::uint16_t id : {1, 2, 3, 9}) group->addGroupMember(id);  // 9 matches no entry
  AddressRow row;
  row.values = {{"Name", "Team"}, {"Phone Number", "Group"}};
  row.GroupEntry = group;

  Property sheet(Property::kGroup);
  robot.then("members in member order", [&] {
    EXPECT_EQ(column(sheet, "Name"), (std::vector<std::string>{"Dan Dove", "Cleo Clark", "<absent>"}));
    EXPECT_EQ(column(sheet, "Phone Number"), (std::vector<std::string>{"300", "<absent>", "400"}));
  });
  // Row 0 is Dan Dove. Sorting upwards puts the absent name first and Dan last, so the selection
  // has to move to row 2 to stay on him.
  robot.select("memberTableView", 0);
  robot.clickHeader("memberTableView", "Name");
  robot.then("ascending", [&] {
    EXPECT_EQ(column(sheet, "Name"), (std::vector<std::string>{"<absent>", "Cleo Clark", "Dan Dove"}));
    EXPECT_EQ(sheet.memberTableView->selectedRow(), 2);
  });
  // The second click on the same header turns the order round: Dan, Cleo, absent. Dan is back in
  // row 0, and the selection with him, as the checks after the call confirm.
  robot.clickHeader("memberTableView", "Name");
  robot.then("close command", [&] { sheet.window()->performClose(); });  // the window's close stops it too
  EXPECT_FALSE(sheet.bIsVaild("Team", "Group", "", "", "", &row, &book));
  EXPECT_EQ(column(sheet, "Name"), (std::vector<std::string>{"Dan Dove", "Cleo Clark", "<absent>"}));
  EXPECT_EQ(sheet.memberTableView->selectedRow(), 0);
  EXPECT_EQ(sheet.name->stringValue(), "Team");

  // A group without members, or a row without its group, shows an empty table.
  auto empty = std::make_shared<model::GroupEntry>();
  AddressRow none;
  // The group is present but has no members, so the sheet has to open and close normally with no
  // rows.
  none.GroupEntry = empty;
  Property again(Property::kGroup);
  robot.press(ui::Key::Escape);
  again.bIsVaild("Empty", "Group", "", "", "", &none, &book);
  EXPECT_TRUE(again.members().empty());
}

TEST_F(PropertySheet, MissingInterfaceFileIsSkipped) {
  // This folder exists but holds no interface file for the sheet. The call has to answer at once,
  // so no robot step is queued to close anything.
  setBPath(kSource + "/resources/faxweave");
  Property sheet(Property::kGroup);
  EXPECT_FALSE(sheet.bIsVaild("x", "Group", "", "", "", nullptr, nullptr));
  EXPECT_EQ(ui::engine().sessionDepth(), 0u);
}

}  // namespace
