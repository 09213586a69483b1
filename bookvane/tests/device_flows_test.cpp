// The main window's retrieve, login and save against the simulated device, over TCP and the USB bus:
// what the device sees, the alerts, the offline state, undo, and the device's tables afterwards.
#include "FlowsFixture.h"
#include "link/RawTableCodec.h"
#include "model/LocalPersonalEntry.h"

using namespace bookvane;
namespace cmd = mfd::cmd;

namespace {

model::EntryRef pcFaxEntry(uint16_t id, const std::string& name) {
  auto e = std::make_shared<model::LocalPersonalEntry>();
  e->setIdentifier(id);
  e->setName(name);
  e->setFaxNumber("0309999");
  return e;
}

TEST_P(FlowsTest, RetrieveReadsTheWholeBookAndKeepsOnlyThePCFaxUndo) {
  const size_t m = mark();
  BookWindowController& c = openRetrieved();
  EXPECT_EQ(since(m),
            (std::vector<uint8_t>{cmd::kPasswordQuery, cmd::kLogin, cmd::kReadPersonal, cmd::kReadGroups,
                                  cmd::kReadServers, cmd::kReadEmail, cmd::kStamp, cmd::kLogout}));
  ASSERT_FALSE(ui::engine().shownAlerts().empty());
  EXPECT_EQ(ui::engine().shownAlerts().back().content.message, "Retrieval successful");
  EXPECT_EQ(ui::engine().shownAlerts().back().sheetOf, c.window()->title());
  expectDeviceHoldsTheBook();
  EXPECT_FALSE(isOffline());

  // A device edit and a PC-fax edit; Retrieve asks, then drops only the device book's undo.
  core::UndoManager* undo = c.windowWillReturnUndoManager();
  c.deleteEntry(c.addressBookManager().findAddressEntryByIdentifier(3, model::kCatalogPersonal));
  ASSERT_TRUE(c.addEntry(pcFaxEntry(1, "Local")));
  robot.answer("Yes");  // cancel the changes; the kept password logs in without a prompt
  robot.run([&] { c.reloadAddressBookFromDevice(&c); });
  answerSheet();
  EXPECT_NE(c.addressBookManager().findAddressEntryByIdentifier(3, model::kCatalogPersonal), nullptr);
  ASSERT_TRUE(undo->canUndo());
  undo->undo();
  EXPECT_EQ(c.addressBookManager().findAddressEntryByIdentifier(1, model::kCatalogLocalPersonal), nullptr);
  EXPECT_FALSE(undo->canUndo());
  expectDeviceHoldsTheBook();
}

TEST_P(FlowsTest, SaveWritesTheFourTablesAfterTheStampAndLockChecks) {
  BookWindowController& c = openRetrieved();
  // Nothing changed, the same stamp: the connection test and one stamp read.
  size_t m = mark();
  c.saveAddressBookToDevice();
  EXPECT_EQ(since(m), (std::vector<uint8_t>{cmd::kLogout, cmd::kStamp, cmd::kLogout}));

  c.deleteEntry(c.addressBookManager().findAddressEntryByIdentifier(2, model::kCatalogPersonal));
  ASSERT_TRUE(c.addressBookManager().isDeviceNeedToSave());
  m = mark();
  const size_t a = alerts();
  c.saveAddressBookToDevice();
  EXPECT_EQ(since(m),
            (std::vector<uint8_t>{cmd::kLogout, cmd::kStamp, cmd::kLockState, cmd::kPasswordQuery,
                                  cmd::kLogin, cmd::kWritePersonal, cmd::kWriteGroups, cmd::kWriteServers,
                                  cmd::kWriteEmail, cmd::kStamp, cmd::kLogout}));
  EXPECT_EQ(alerts(), a);  // no question, no prompt: the kept password
  EXPECT_FALSE(c.addressBookManager().isDeviceNeedToSave());
  EXPECT_FALSE(c.windowWillReturnUndoManager()->canUndo());
  expectDeviceHoldsTheBook();
  // The group keeps its other member; the deleted person's slot is empty.
  EXPECT_EQ(mfd::personalEntries(device.table(1)).count(2), 0u);
  EXPECT_EQ(mfd::groupEntries(device.table(6)).at(1).members, (std::vector<uint16_t>{1}));
}

TEST_P(FlowsTest, SaveAnswersTheResultOfEachDeviceState) {
  BookWindowController& c = openRetrieved();
  // Another writer moves the device's stamp.
  auto moveStamp = [&] {
    model::Printer other;
    ASSERT_TRUE(other.openPrinter(uri));
    ASSERT_EQ(other.login("1234"), 0);
    model::RawTableCodec same;
    same.table(16) = device.table(16);
    ASSERT_TRUE(other.writeAddressBookToPrinter(16, same));
  };
  // No changes and a moved stamp: retrieved again, 0.
  moveStamp();
  size_t a = alerts();
  robot.run([&] { EXPECT_EQ(c.saveDeviceAddressBook(false), 0); });
  answerSheet();
  EXPECT_EQ(messagesSince(a), std::vector<std::string>{"Retrieval successful"});

  c.deleteEntry(c.addressBookManager().findAddressEntryByIdentifier(10, model::kCatalogPersonal));
  // Locked: 5, nothing written, no login.
  device.setLocked(true);
  size_t m = mark();
  a = alerts();
  robot.answer(1);
  robot.run([&] { EXPECT_EQ(c.saveDeviceAddressBook(false), 5); });
  EXPECT_EQ(messagesSince(a),
            std::vector<std::string>{"Cannot save because Address Book is being used by the device."});
  for (uint8_t seen : since(m)) EXPECT_TRUE(seen != cmd::kLogin && seen != cmd::kWritePersonal) << int(seen);
  device.setLocked(false);
  EXPECT_TRUE(c.windowWillReturnUndoManager()->canUndo());

  // The stamp moved under the changes: the overwrite question; Cancel gives 3.
  moveStamp();
  a = alerts();
  robot.answer("Cancel");
  robot.run([&] { EXPECT_EQ(c.saveDeviceAddressBook(false), 3); });
  EXPECT_EQ(messagesSince(a), std::vector<std::string>{"The device will be overwritten. Are you sure?"});
  EXPECT_TRUE(c.addressBookManager().isDeviceNeedToSave());

  // Offline with changes: the disconnect alert, 3, the changes kept and undoable.
  if (server) server->stop();
  if (bus) usb::setBackend(std::make_shared<usb::ScriptedBackend>());
  a = alerts();
  robot.answer(1);
  robot.run([&] { EXPECT_EQ(c.saveDeviceAddressBook(false), 3); });
  EXPECT_EQ(messagesSince(a), std::vector<std::string>{kDisconnect});
  EXPECT_TRUE(isOffline());
  robot.answer(1);
  robot.run([&] { c.saveAddressBookToDevice(); });
  EXPECT_TRUE(c.addressBookManager().isDeviceNeedToSave());
  EXPECT_TRUE(c.windowWillReturnUndoManager()->canUndo());
}

INSTANTIATE_TEST_SUITE_P(Ways, FlowsTest, testing::Values(Way::Tcp, Way::Usb), wayName);

}  // namespace
