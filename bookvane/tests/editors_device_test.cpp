// The editors end to end with the simulated device: after the retrieve, a person edits an entry and
// its groups, adds a server and changes the e-mail subject; after Save the device's tables differ
// from the old ones in those slots only, and each equals the record python3 lays out.
#include "DeviceRecords.h"
#include "FlowsFixture.h"
#include "model/AddressBookManager.h"

using namespace bookvane;

namespace {

using EditorsDeviceTest = FlowsTest;

// Whether the bytes of two tables differ, and only inside from..to (inclusive).
::testing::AssertionResult differsOnlyIn(const Bytes& a, const Bytes& b, size_t from, size_t to) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes differ";
  bool any = false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (i < from || i > to) return ::testing::AssertionFailure() << "byte " << i << " changed";
    any = true;
  }
  return any ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "nothing changed";
}

TEST_P(EditorsDeviceTest, SavedEditsChangeExactlyTheirSlotsOnTheDevice) {
  // A second fax group, which Bo joins.
  Bytes groups = device.table(6);
  ASSERT_TRUE(mfd::encodeGroup({1, "Sales", {3}}, groups.data() + 48, 48));
  device.setTable(6, groups);
  BookWindowController& c = openRetrieved();
  const Bytes personalBefore = device.table(1), groupsBefore = device.table(6),
              serversBefore = device.table(8), emailBefore = device.table(16);

  ASSERT_TRUE(c.selectCatalogWithMask(7));
  auto bo = c.addressBookManager().findAddressEntryByIdentifier(2, model::kCatalogPersonal);
  const int row = static_cast<int>(std::find(c.addressEntries.begin(), c.addressEntries.end(), bo) -
                                   c.addressEntries.begin());
  robot.doubleClick("tableView", row);
  robot.type("nameTextField", "").shortcut("a").type("nameTextField", "Bo Kimura");
  robot.type("phoneNumberTextField", "").shortcut("a").type("phoneNumberTextField", "0123-456#");
  robot.click("btnAddorDelete");
  robot.dragRows("tableViewForSelectableList", {0}, "tableViewForSeletedList").click("btnOK");
  robot.click("btnOK");
  robot.drain();
  EXPECT_EQ(bo->name(), "Bo Kimura");

  robot.then("new server", [&] { c.newRecordByTag(3); });
  robot.type("nameTextField", "NAS")
      .type("addressTextField", "192.168.0.9")
      .type("shareNameTextField", "scans");
  robot.type("userNameTextField", "scanner")
      .type("passwordTextField", "pw12")
      .type("pswConfirmTextField", "pw12");
  robot.click("btnOK");
  robot.then("e-mail", [&] { c.tryToPerform("emailMessageSetting:", nullptr); });
  robot.type("subjectTextField", "").shortcut("a").type("subjectTextField", "Your scan");
  robot.click("btnOK");
  robot.drain();
  ASSERT_TRUE(c.addressBookManager().isDeviceNeedToSave());

  c.saveAddressBookToDevice();
  robot.drain();
  EXPECT_FALSE(c.addressBookManager().isDeviceNeedToSave());
  expectDeviceHoldsTheBook();

  const Bytes personalAfter = device.table(1), groupsAfter = device.table(6), serversAfter = device.table(8),
              emailAfter = device.table(16);
  // Each table image starts with its header; the records follow it.
  const size_t personalStart = personalAfter.size() - 99 * 160, groupsStart = groupsAfter.size() - 16 * 48,
               serversStart = serversAfter.size() - 32 * 368, emailStart = emailAfter.size() - 256;
  EXPECT_TRUE(differsOnlyIn(personalBefore, personalAfter, personalStart + 160, personalStart + 319));
  EXPECT_EQ(records::hexOf(personalAfter, personalStart + 160, 160),
            records::pythonRecord({"personal", "2", "Bo Kimura", "0123-456#", ""}));
  EXPECT_TRUE(differsOnlyIn(groupsBefore, groupsAfter, groupsStart + 48 + 34, groupsStart + 48 + 47))
      << "Sales' bitmap alone";
  EXPECT_EQ(mfd::groupEntries(device.table(6)).at(2).members, (std::vector<uint16_t>{2, 3}));
  EXPECT_TRUE(differsOnlyIn(serversBefore, serversAfter, serversStart + 368, serversStart + 735));
  const std::string slot = records::hexOf(serversAfter, serversStart + 368, 368);
  EXPECT_EQ(slot, records::pythonRecord(
                      {"server", "2", "139", "NAS", "192.168.0.9", "scanner", "pw12", "scans", ""}));
  EXPECT_EQ(slot.substr(16, 8), "8b000000");
  EXPECT_EQ(records::hexOf(emailAfter, emailStart, 256),
            records::pythonRecord({"email", "Your scan", "Attached."}));
}

INSTANTIATE_TEST_SUITE_P(Ways, EditorsDeviceTest, testing::Values(Way::Tcp), wayName);

}  // namespace
