// The main window's retrieve, login and save against the simulated device, over TCP and the USB bus:
// what the device sees, the alerts, the offline state, undo, and the device's tables afterwards.
#include "DeviceRecords.h"
#include "FlowsFixture.h"
#include "core/runloop.h"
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
  // One whole-table write each: 15856, 784, 11792 and 272 bytes with their headers.
  std::vector<uint32_t> writes;
  for (const Bytes& r : device.requestsSeen())
    if (r[6] >= cmd::kWritePersonal && r[6] <= cmd::kWriteEmail)
      writes.push_back(16 + (r[8] | r[9] << 8 | r[10] << 16 | static_cast<uint32_t>(r[11]) << 24));
  EXPECT_EQ(writes, (std::vector<uint32_t>{15856, 784, 11792, 272}));
  // The lock is asked before the login, with token 0; the writes carry the login's token.
  for (const Bytes& r : device.requestsSeen()) {
    const uint32_t token = r[12] | r[13] << 8 | r[14] << 16 | static_cast<uint32_t>(r[15]) << 24;
    if (r[6] == cmd::kLockState) {
      EXPECT_EQ(token, 0u);
    } else if (r[6] >= cmd::kWritePersonal && r[6] <= cmd::kWriteEmail) {
      EXPECT_NE(token, 0u);
    }
  }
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

TEST_P(FlowsTest, PasswordStepFollowsTheDevicesAnswers) {
  // No password needed: the placeholder logs in, nobody is asked.
  device.setPassword(std::nullopt);
  BookWindowController& c = open(uri);
  answerSheet();
  EXPECT_TRUE(c.isDeviceBookComplete());
  for (const std::string& s : ui::engine().sessionLog())
    EXPECT_EQ(s.find("Bookvane"), std::string::npos) << s;
  const auto requests = device.requestsSeen();
  auto login =
      std::find_if(requests.begin(), requests.end(), [](const Bytes& r) { return r[6] == cmd::kLogin; });
  ASSERT_NE(login, requests.end());
  EXPECT_EQ(std::string(login->end() - 4, login->end()), model::kPlaceholderPassword);
}

TEST_P(FlowsTest, ThreeWrongPasswordsGiveTwoAlertsAndOffline) {
  typePassword("1111");
  robot.answer(1);
  typePassword("2222");
  robot.answer(1);
  typePassword("3333");
  BookWindowController& c = open(uri);
  robot.drain();
  EXPECT_EQ(messagesSince(0), (std::vector<std::string>{"Invalid Password.", "Invalid Password."}));
  EXPECT_TRUE(isOffline());
  EXPECT_FALSE(c.isDeviceBookComplete());
  EXPECT_EQ(c.titleText(), "Bookvane(Offline)");
}

TEST_P(FlowsTest, CancelledPromptIsSilentAndALinkFailureShowsTheDisconnectAlert) {
  robot.click("btnCancel");
  BookWindowController& c = open(uri);
  robot.drain();
  EXPECT_TRUE(ui::engine().shownAlerts().empty());
  EXPECT_FALSE(c.isDeviceBookComplete());
  controller.reset();

  BookWindowController::resetFirstRetrieve();
  setOffline(false);
  device.injectFault(mfd::Fault::CloseMidReply, cmd::kPasswordQuery);
  robot.answer(1);
  open(uri);
  robot.drain();
  EXPECT_EQ(messagesSince(0), std::vector<std::string>{kDisconnect});
  EXPECT_TRUE(isOffline());
}

// Each fault of the device ends in the flow's message, the book in memory intact.
TEST_P(FlowsTest, RetrieveFaultsLeaveTheBookIncompleteAndUnwritable) {
  struct Case {
    mfd::Fault fault;
    uint8_t command;
  } cases[] = {{mfd::Fault::CloseMidReply, cmd::kReadServers},
               {mfd::Fault::WrongEcho, cmd::kReadGroups},
               {mfd::Fault::OversizedLength, cmd::kReadEmail},
               {mfd::Fault::Stall, cmd::kPasswordQuery}};
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.command));
    BookWindowController::resetFirstRetrieve();
    setOffline(false);
    device.injectFault(k.fault, k.command);
    if (k.command != cmd::kPasswordQuery) {
      typePassword("1234");
      letTransferEnd();
    }
    robot.answer(1);
    const size_t a = alerts();
    BookWindowController& c = open(uri);
    robot.drain();
    EXPECT_EQ(messagesSince(a), std::vector<std::string>{kDisconnect});
    EXPECT_TRUE(isOffline());
    EXPECT_FALSE(c.isDeviceBookComplete());
    // A save of the partial book is refused after the disconnect alert, before any write.
    auto added = model::BaseEntry::createEntryByType(model::kCatalogPersonal);
    added->setIdentifier(50);
    added->setName("New");
    added->setObject(core::Value(std::string("0305000")), "Phone Number");
    ASSERT_TRUE(c.addEntry(added));
    const size_t m = mark();
    robot.answer(1);
    robot.run([&] { EXPECT_EQ(c.saveDeviceAddressBook(false), 4); });
    for (uint8_t seen : since(m)) EXPECT_NE(seen, cmd::kWritePersonal);
    controller.reset();
  }
}

TEST_P(FlowsTest, StalledTableReadEndsWithCancel) {
  if (GetParam() == Way::Usb) GTEST_SKIP() << "the USB bus answers a stalled pipe at once";
  device.injectFault(mfd::Fault::Stall, cmd::kReadPersonal);
  typePassword("1234");
  robot.then("wait until the device stalls", [&] {
    for (int i = 0; i < 300; ++i) {
      const auto seen = device.commandsSeen();
      if (std::find(seen.begin(), seen.end(), cmd::kReadPersonal) != seen.end()) break;
      core::RunLoop::main().runOnce(0.01, core::RunMode::Modal);
    }
  });
  robot.click("btnCancel");
  BookWindowController& c = open(uri);
  robot.drain();
  EXPECT_TRUE(ui::engine().shownAlerts().empty());  // Cancel is silent
  EXPECT_FALSE(c.isDeviceBookComplete());
  EXPECT_FALSE(isOffline());
}

TEST_P(FlowsTest, SaveFaultsKeepTheChangesAndTheNextSaveOverwritesAfterAsking) {
  BookWindowController& c = openRetrieved();
  c.deleteEntry(c.addressBookManager().findAddressEntryByIdentifier(2, model::kCatalogPersonal));
  // The device uses its book: the lock alert, 5.
  device.injectFault(mfd::Fault::BookInUse, cmd::kLockState);
  size_t a = alerts();
  robot.answer(1);
  robot.run([&] { EXPECT_EQ(c.saveDeviceAddressBook(false), 5); });
  EXPECT_EQ(messagesSince(a),
            std::vector<std::string>{"Cannot save because Address Book is being used by the device."});

  // The connection drops in the middle of the server table's reply: the disconnect alert, 4.
  device.injectFault(mfd::Fault::CloseMidReply, cmd::kWriteServers);
  a = alerts();
  letTransferEnd();
  robot.answer(1);
  robot.run([&] { c.saveAddressBookToDevice(); });
  EXPECT_EQ(messagesSince(a), std::vector<std::string>{kDisconnect});
  EXPECT_TRUE(c.addressBookManager().isDeviceNeedToSave());
  EXPECT_TRUE(c.windowWillReturnUndoManager()->canUndo());

  // With the fault gone the next save asks before it overwrites what was half written.
  a = alerts();
  robot.answer("Yes");
  robot.run([&] { c.saveAddressBookToDevice(); });
  EXPECT_EQ(messagesSince(a), std::vector<std::string>{"The device will be overwritten. Are you sure?"});
  EXPECT_FALSE(c.addressBookManager().isDeviceNeedToSave());
  expectDeviceHoldsTheBook();
}

// A save the device breaks off (a wrong echo to a table write, a lock answer longer than it sends, a
// stalled password query): the disconnect alert, the changes kept and undoable; once the device behaves, Save
// (overwrite: Yes where it asks) leaves the personal table as python lays out the book's people.
TEST_P(FlowsTest, BrokenSavesKeepTheChangesAndTheLastOneWritesPythonsTable) {
  BookWindowController& c = openRetrieved();
  struct Case {
    mfd::Fault fault;
    uint8_t command;
    bool wrote;           // it hit a table write: later saves ask before they overwrite
    bool beforeQuestion;  // the fault comes before the overwrite question (the lock is read first)
  } cases[] = {{mfd::Fault::WrongEcho, cmd::kWriteServers, true, false},
               {mfd::Fault::OversizedLength, cmd::kLockState, false, true},
               {mfd::Fault::Stall, cmd::kPasswordQuery, false, false}};
  std::vector<std::vector<std::string>> people{{"personal", "1", "Ann Lee", "0301111", "ann@example.com"},
                                               {"personal", "2", "Bo Kim", "0302222", ""},
                                               {"personal", "3", "Cy Day", "", "cy@example.com"},
                                               {"personal", "10", "Di Fox", "0310000", ""}};
  uint16_t id = 50;
  bool asks = false;
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.command));
    auto added = model::BaseEntry::createEntryByType(model::kCatalogPersonal);
    added->setIdentifier(id);
    added->setName("New " + std::to_string(id));
    added->setObject(core::Value("0305" + std::to_string(id)), "Phone Number");
    ASSERT_TRUE(c.addEntry(added));
    people.push_back(
        {"personal", std::to_string(id), "New " + std::to_string(id), "0305" + std::to_string(id), ""});
    ++id;
    device.injectFault(k.fault, k.command);
    const size_t a = alerts();
    const bool question = asks && !k.beforeQuestion;
    if (question) robot.answer("Yes");
    if (k.wrote) letTransferEnd();  // the alert comes after the writes' progress window
    robot.answer(1);
    robot.run([&] { c.saveAddressBookToDevice(); });
    std::vector<std::string> expected;
    if (question) expected.push_back("The device will be overwritten. Are you sure?");
    expected.push_back(kDisconnect);
    EXPECT_EQ(messagesSince(a), expected);
    EXPECT_TRUE(c.addressBookManager().isDeviceNeedToSave());
    EXPECT_TRUE(c.windowWillReturnUndoManager()->canUndo());
    asks = asks || k.wrote;
  }
  const size_t a = alerts();
  robot.answer("Yes");
  robot.run([&] { c.saveAddressBookToDevice(); });
  EXPECT_EQ(messagesSince(a), std::vector<std::string>{"The device will be overwritten. Are you sure?"});
  EXPECT_FALSE(c.addressBookManager().isDeviceNeedToSave());
  Bytes personal(15840, 0xFF);
  for (const std::vector<std::string>& p : people) {
    const std::string hex = records::pythonRecord(p);
    ASSERT_EQ(hex.size(), 320u);
    for (size_t i = 0; i < 160; ++i)
      personal[(std::stoul(p[1]) - 1) * 160 + i] =
          static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
  EXPECT_EQ(records::hexOf(device.table(1), 0, 15840), records::hexOf(personal, 0, 15840));
}

INSTANTIATE_TEST_SUITE_P(Ways, FlowsTest, testing::Values(Way::Tcp, Way::Usb), wayName);

}  // namespace
