// The device link against the simulated device, over TCP and over the scripted USB bus: retrieve,
// change, save (raw tables and through the address book), lock and faults; and the client's records and
// requests as the device's own codec and figures read them, so that a wrong client constant shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <thread>

#include "book/BookDevice.h"
#include "book/BookRecords.h"
#include "book/BookServer.h"
#include "book/BookUsb.h"
#include "link/BookTableCodec.h"
#include "link/NetPrinter.h"
#include "link/Printer.h"
#include "link/Protocol.h"
#include "link/RawTableCodec.h"
#include "model/AddressBookManager.h"
#include "model/BookFile.h"
#include "model/GroupEntry.h"
#include "model/PersonalEntry.h"
#include "model/ServerEntry.h"
#include "testsupport/LinkLog.h"

using namespace model;

using namespace mfd;

namespace {

using Bytes = std::vector<uint8_t>;
// The order matters: the save tests send one write per entry in this order, and the expected
// request list has 0x41 to 0x44 in the same one. Fax and e-mail groups have no separate places
// here because both kinds share the one device group table.
constexpr int kCatalogs[] = {kCatalogPersonal, kCatalogDeviceGroups, kCatalogServer, kCatalogEmail};

// The test parameter: each TEST_P below runs once per value, and SetUp builds the matching server
// or scripted bus.
enum class Way { Tcp, Usb };

// A personal record made by the device's own codec.
Bytes personalRecord(uint8_t id, const std::string& name) {
  // A record is 160 bytes and starts as 0xFF, the filling of an empty slot, before the codec
  // writes into it.
  Bytes record(160, 0xFF);
  // The fields are id, name, e-mail and fax number, so id 5 gets "03012345". EXPECT is used
  // because a function that returns a value cannot hold a gtest ASSERT.
  EXPECT_TRUE(encodePersonal({id, name, "", "0301234" + std::to_string(id)}, record.data(), 160));
  return record;
}

// One simulated device reached one way; each test gets its own loopback address for TCP.
class EndToEnd : public testing::TestWithParam<Way> {
 protected:
  // Fills the device before any way to reach it exists, so a link sees complete tables from its
  // first request.
  void SetUp() override {
    device.setPassword("1234");
    // 99 slots of 160 bytes. The record of id n starts at (n - 1) * 160: id 5 at byte 640, id 99
    // at 15680, which ends exactly at 15840.
    Bytes personal(15840, 0xFF);
    for (uint8_t id : {1, 5, 60, 99}) {
      Bytes r = personalRecord(id, "Person " + std::to_string(id));
      std::copy(r.begin(), r.end(), personal.begin() + (id - 1) * 160);
    }
    device.setTable(kPersonalTable, personal);
    // These three tables hold plain filler, not records, with a different byte in each so that a
    // mixed-up table shows in the raw comparison. Tests that decode them set their own contents
    // first.
    device.setTable(kGroupTable, Bytes(768, 0x02));
    device.setTable(kServerTable, Bytes(11776, 0x01));
    device.setTable(kEmailTable, Bytes(256, 0x41));
    if (GetParam() == Way::Tcp) {
      static int next = 1;
      m_address = "127.0.52." + std::to_string(next++);
      server = std::make_unique<BookServer>(device, m_address);
      std::string error;
      ASSERT_TRUE(server->start(error)) << error;
      uri = "socket://" + m_address + ":631";  // the port of the URI is not the one used
    } else {
      // The backend is set for the whole process, not for one link, so it has to be in place
      // before openPrinter and TearDown has to take it out again.
      bus = std::make_shared<usb::ScriptedBackend>();
      function = std::make_shared<BookUsbFunction>(device);
      bus->plug(makeUsbDevice(function));
      usb::setBackend(bus);
      uri = BookDevice::usbUri();
    }
  }
  // Runs after a failed SetUp too, and server is null in the USB runs, hence the check.
  void TearDown() override {
    if (server) server->stop();
    usb::setBackend(nullptr);
  }

  // A link opened and logged in, as the retrieve and save flows make it.
  std::unique_ptr<Printer> loggedInLink(const std::string& password = "1234") {
    auto link = std::make_unique<Printer>();
    EXPECT_TRUE(link->openPrinter(uri));
    // Starts as the opposite of the expected answer, so a call that succeeds without setting it
    // fails the test.
    bool notNeeded = true;
    EXPECT_TRUE(link->isPasswordNotNeeded(notNeeded));
    EXPECT_FALSE(notNeeded);
    // 0 is success; AWrongPasswordIsRefused shows 2 for a bad password. The calls up to here
    // account for the first two requests, 0x10 and 0x11, in the list of
    // TheDeviceReadsWhatTheClientSaves.
    EXPECT_EQ(link->login(password), 0);
    return link;
  }

  // Declared before the server and the USB function built over it, so it is destroyed after them.
  BookDevice device;
  std::unique_ptr<BookServer> server;
  std::shared_ptr<usb::ScriptedBackend> bus;
  std::shared_ptr<BookUsbFunction> function;
  // Lives as long as the test; the backup test also puts its file in this log's folder.
  testsupport::ScopedLinkLog m_log;
  std::string uri, m_address;
};

// Works on raw table bytes, so no address book model takes part: one link retrieves, the host copy
// is changed, and a second link checks the stamp and the lock before it logs in and saves.
TEST_P(EndToEnd, RetrieveChangeSaveLeavesTheDeviceWithTheChange) {
  RawTableCodec book;
  uint32_t keptDate = 0, keptTime = 0;
  {
    std::unique_ptr<Printer> link = loggedInLink();
    for (int catalog : kCatalogs) ASSERT_TRUE(link->readAddressBookFromPrinter(catalog, book)) << catalog;
    // The stamp is kept with the tables so that the second link can tell whether the device
    // changed in between.
    ASSERT_TRUE(link->getTimestampDate(keptDate, keptTime));
  }  // release: logout and close
  // The 15840 bytes of the personal table arrive in two blocks, so this read also covers the
  // joining of blocks.
  EXPECT_EQ(book.blocks(kCatalogPersonal), 2);
  for (int catalog : kCatalogs) EXPECT_EQ(book.table(catalog), device.table(catalog)) << catalog;

  Bytes changed = personalRecord(5, "Renamed");
  // Slot 5 starts at byte 640; the whole 160-byte record is replaced, not just its name.
  std::copy(changed.begin(), changed.end(), book.table(kCatalogPersonal).begin() + 4 * 160);

  {
    auto link = std::make_unique<Printer>();
    ASSERT_TRUE(link->openPrinter(uri));
    uint32_t date = 0, time = 0;
    ASSERT_TRUE(link->getTimestampDate(date, time));  // token 0, before the login
    EXPECT_EQ(date, keptDate);
    EXPECT_EQ(time, keptTime);
    // Starts true so that the false below must come from the device's reply.
    bool locked = true;
    ASSERT_TRUE(link->readAddressBookLocked(locked));
    EXPECT_FALSE(locked);
    EXPECT_EQ(link->login("1234"), 0);
    for (int catalog : kCatalogs) ASSERT_TRUE(link->writeAddressBookToPrinter(catalog, book)) << catalog;
    ASSERT_TRUE(link->getTimestampDate(date, time));
    // One changed half is enough: a save on the same date moves only the time.
    EXPECT_FALSE(date == keptDate && time == keptTime);  // the stamp moved
    link->closePrinter();
  }
  for (int catalog : kCatalogs) EXPECT_EQ(device.table(catalog), book.table(catalog)) << catalog;
  // at() throws when slot 5 has no readable record, which gtest reports as a failure.
  EXPECT_EQ(personalEntries(device.table(kPersonalTable)).at(5).name, "Renamed");
  std::vector<uint8_t> seen = device.commandsSeen();
  // The first release and the explicit close; the second release finds the transport closed.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), cmd::kLogout), 2);
}

// A book holding entries of every table: two people, a fax group of them, a server, e-mail settings.
void fillBook(AddressBookManager& book) {
  // Ids 3 and 5 leave slot 1 empty, which the expected write requests rely on: their first table
  // bytes are 0xFF.
  for (uint16_t id : {3, 5}) {
    auto person = std::make_shared<PersonalEntry>();
    person->setIdentifier(id);
    person->setName("Person " + std::to_string(id));
    person->setFaxNumber("0301234" + std::to_string(id));
    // A failed ASSERT leaves only this function; the calling test goes on with a partly filled
    // book.
    ASSERT_TRUE(book.addAddressEntry(person));
  }
  // The factory returns the base type; the static cast relies on the fax group catalog giving a
  // GroupEntry.
  auto group = std::static_pointer_cast<GroupEntry>(BaseEntry::createEntryByType(kCatalogFaxGroup));
  group->setIdentifier(2);
  group->setName("Team");
  // Members are given by the identifiers of the two people added above, not by pointers to them.
  group->addGroupMember(3);
  group->addGroupMember(5);
  ASSERT_TRUE(book.addAddressEntry(group));
  auto server = std::make_shared<ServerEntry>();
  server->setIdentifier(4);
  server->setName("Files");
  server->setTypeOfServer(1);
  server->setAddress("10.0.0.4");
  server->setUserName("user");
  server->setPassword("secret");
  server->setPortNumber(21);
  ASSERT_TRUE(book.addAddressEntry(server));
  // E-mail settings are set on the book itself and are not added as an entry, which is why the
  // backup test writes them separately.
  book.setEmailSubject("Scan", nullptr);
  book.setEmailContent("Attached.", nullptr);
}

// Gives the image the client would save for one catalog. The 0xFF start makes two encodings
// comparable byte for byte, even where the encoder leaves bytes alone.
Bytes encodeTable(AddressBookManager& book, int catalog) {
  Bytes image(tableSizeOfCatalog(catalog), 0xFF);
  EXPECT_TRUE(book.encodeDeviceFmtData(image.data(), static_cast<uint32_t>(image.size()), catalog))
      << catalog;
  return image;
}

// The device starts with tables the client encoded itself, so any difference after retrieve,
// rename and save comes from the round trip or the rename.
TEST_P(EndToEnd, TheBookRoundTripChangesOnlyTheRenamedRecord) {
  AddressBookManager seed;
  fillBook(seed);
  std::map<int, Bytes> originals;
  for (int catalog : kCatalogs) {
    originals[catalog] = encodeTable(seed, catalog);
    device.setTable(catalog, originals[catalog]);
  }
  // Taken after the seeding, so that setTable cannot account for the difference checked at the
  // end.
  const std::pair<uint32_t, uint32_t> stampBefore = device.stamp();

  AddressBookManager book;
  BookTableCodec codec(book);
  {
    std::unique_ptr<Printer> link = loggedInLink();
    for (int catalog : kCatalogs) ASSERT_TRUE(link->readAddressBookFromPrinter(catalog, codec)) << catalog;
  }
  EXPECT_EQ(book.getEntryCountOfType(kCatalogPersonal), 2);
  ASSERT_NE(book.findAddressEntryByIdentifier(2, kCatalogFaxGroup), nullptr);
  ASSERT_NE(book.findAddressEntryByIdentifier(4, kCatalogServer), nullptr);
  EXPECT_EQ(book.getEmailSubject(), "Scan");
  // Encoding the retrieved book must give the seeded bytes again; a field lost in decoding would
  // show here, before anything is changed.
  for (int catalog : kCatalogs) EXPECT_EQ(encodeTable(book, catalog), originals[catalog]) << catalog;

  EntryRef renamed = book.findAddressEntryByIdentifier(5, kCatalogPersonal);
  ASSERT_NE(renamed, nullptr);
  // The field is chosen by its name, "Name", and the change must leave the book marked as needing
  // a save.
  book.setEntry(renamed, core::Value("Renamed"), "Name", nullptr, true);
  ASSERT_TRUE(book.isDeviceNeedToSave());
  // Encoded before the save, so the expectation does not depend on what writing does to the book.
  const Bytes expected = encodeTable(book, kCatalogPersonal);

  {
    std::unique_ptr<Printer> link = loggedInLink();
    for (int catalog : kCatalogs) ASSERT_TRUE(link->writeAddressBookToPrinter(catalog, codec)) << catalog;
  }
  EXPECT_EQ(codec.skipped(kCatalogPersonal), 0);
  EXPECT_EQ(device.table(kCatalogPersonal), expected);
  for (int catalog : {kCatalogDeviceGroups, kCatalogServer, kCatalogEmail}) {
    EXPECT_EQ(device.table(catalog), originals[catalog]) << catalog;
  }
  // Only the record in slot 5 differs from what the device held before.
  const Bytes& before = originals[kCatalogPersonal];
  const Bytes after = device.table(kCatalogPersonal);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    // i / 160 is the slot index from 0, so index 4 is the record of id 5, bytes 640 to 799. ASSERT
    // stops at the first wrong byte instead of reporting thousands.
    if (i / 160 != 4) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  // The loop skips slot 5, so without this check a save that changed nothing would pass it.
  EXPECT_FALSE(std::equal(after.begin() + 4 * 160, after.begin() + 5 * 160, before.begin() + 4 * 160));
  EXPECT_EQ(personalEntries(after).at(5).name, "Renamed");
  EXPECT_NE(device.stamp(), stampBefore);
}

// The device's first login token, 0x5EED0001, as it goes out in bytes 12 to 15.
const Bytes kToken = {0x01, 0x00, 0xED, 0x5E};

Bytes requestHeader(uint8_t command, const Bytes& length, const Bytes& token) {
  // The header is 16 bytes: ESC and "ADB", two zeros, the command in byte 6, a zero, then the
  // length in bytes 8 to 11 and the token in 12 to 15, both with the low byte first.
  Bytes r = {0x1B, 0x41, 0x44, 0x42, 0x00, 0x00, command, 0x00};
  r.insert(r.end(), length.begin(), length.end());
  r.insert(r.end(), token.begin(), token.end());
  return r;
}

// Checks the client's encoding against independent figures: first the requests on the wire, then
// the stored tables through the device's own decoders.
TEST_P(EndToEnd, TheDeviceReadsWhatTheClientSaves) {
  AddressBookManager book;
  fillBook(book);
  BookTableCodec codec(book);
  {
    std::unique_ptr<Printer> link = loggedInLink();
    for (int catalog : kCatalogs) ASSERT_TRUE(link->writeAddressBookToPrinter(catalog, codec)) << catalog;
  }
  // Every request byte for byte, as the protocol's figures give them (a write is cut after 4 table bytes).
  const Bytes none = {0, 0, 0, 0}, empty = {0xFF, 0xFF, 0xFF, 0xFF};
  auto with = [](Bytes header, const Bytes& payload) {
    header.insert(header.end(), payload.begin(), payload.end());
    return header;
  };
  // Lengths go low byte first: 15840 is 0x3DE0 and so E0 3D. The group has id 2 and the server id
  // 4, so their tables also begin with an empty slot, while the e-mail table begins with its
  // subject. The last request, 0x1F, is the logout sent when the link is released, so the scope
  // above must end before this comparison.
  const std::vector<Bytes> expected = {
      requestHeader(0x10, none, none),
      with(requestHeader(0x11, {4, 0, 0, 0}, none), {'1', '2', '3', '4'}),
      with(requestHeader(0x41, {0xE0, 0x3D, 0, 0}, kToken), empty),  // 15840 bytes, slot 0 empty
      with(requestHeader(0x42, {0x00, 0x03, 0, 0}, kToken), empty),  // 768
      with(requestHeader(0x43, {0x00, 0x2E, 0, 0}, kToken), empty),  // 11776
      with(requestHeader(0x44, {0x00, 0x01, 0, 0}, kToken), {'S', 'c', 'a', 'n'}),  // 256
      requestHeader(0x1F, none, kToken),
  };
  EXPECT_EQ(device.requestsSeen(), expected);

  // The whole map is compared, so an extra record fails as well as a wrong one.
  EXPECT_EQ(personalEntries(device.table(kPersonalTable)),
            (std::map<int, PersonalRecord>{{3, {3, "Person 3", "", "03012343"}},
                                           {5, {5, "Person 5", "", "03012345"}}}));
  // The leading 1 marks a fax group; an e-mail group has 2 there, as in the backup test.
  EXPECT_EQ(groupEntries(device.table(kGroupTable)), (std::map<int, GroupRecord>{{2, {1, "Team", {3, 5}}}}));
  // Field order: type, port, name, address, user, password, share, path. The last two were not set
  // in fillBook and must come back as empty text.
  EXPECT_EQ(serverEntries(device.table(kServerTable)),
            (std::map<int, ServerRecord>{{4, {1, 21, "Files", "10.0.0.4", "user", "secret", "", ""}}}));
  Bytes mail = device.table(kEmailTable);
  EXPECT_EQ(decodeEmail(mail.data(), mail.size()), (EmailSettings{"Scan", "Attached."}));
  // Starts from zeros, unlike the other tables' 0xFF, so the client must also leave zeros after
  // its two texts.
  EXPECT_EQ(mail, [] {
    Bytes m(256, 0);
    EXPECT_TRUE(encodeEmail({"Scan", "Attached."}, m.data(), m.size()));
    return m;
  }());
}

// The reverse direction: the device's codec makes the records and the client's model reads them,
// so an error shared by the client's own encoder and decoder cannot hide.
TEST_P(EndToEnd, TheClientReadsWhatTheDeviceHolds) {
  BookTables t;
  ASSERT_TRUE(encodePersonal({3, "Ada", "ada@example.org", "0301"}, t.personal.data() + 2 * 160, 160));
  ASSERT_TRUE(encodePersonal({99, "Zed", "zed@example.org", ""}, t.personal.data() + 98 * 160, 160));
  // Both groups go into one table of 48-byte slots: the fax group in slot 2 at byte 48, the mail
  // group in slot 8 at byte 336. The client must sort them by kind yet keep the slot number as
  // identifier.
  ASSERT_TRUE(encodeGroup({1, "Fax team", {3, 99}}, t.groups.data() + 1 * 48, 48));
  ASSERT_TRUE(encodeGroup({2, "Mail team", {99}}, t.groups.data() + 7 * 48, 48));
  // Slot 4 of 368 bytes starts at byte 1104 and is read back as identifier 4.
  ASSERT_TRUE(encodeServer({2, 139, "Office", "fs.example.org", "scan", "pw", "docs", "/in"},
                           t.servers.data() + 3 * 368, 368));
  ASSERT_TRUE(encodeEmail({"Scanned", "See the attachment."}, t.email.data(), 256));
  for (int catalog : {kPersonalTable, kGroupTable, kServerTable, kEmailTable})
    device.setTable(catalog, *t.of(catalog));

  AddressBookManager book;
  BookTableCodec codec(book);
  {
    std::unique_ptr<Printer> link = loggedInLink();
    for (int catalog : kCatalogs) ASSERT_TRUE(link->readAddressBookFromPrinter(catalog, codec)) << catalog;
  }
  EXPECT_EQ(book.getEntryCountOfType(kCatalogPersonal), 2);
  // The cast gives null for a missing entry and for one of another type, so the ASSERT after it
  // covers both.
  auto ada = std::dynamic_pointer_cast<PersonalEntry>(book.findAddressEntryByIdentifier(3, kCatalogPersonal));
  ASSERT_NE(ada, nullptr);
  EXPECT_EQ(ada->name(), std::string("Ada"));
  EXPECT_EQ(ada->faxNumber(), "0301");
  EXPECT_EQ(ada->emailAddress(), "ada@example.org");
  auto zed =
      std::dynamic_pointer_cast<PersonalEntry>(book.findAddressEntryByIdentifier(99, kCatalogPersonal));
  ASSERT_NE(zed, nullptr);
  // A record without a fax number must give empty text, not filler bytes.
  EXPECT_EQ(zed->faxNumber(), "");
  auto fax = std::dynamic_pointer_cast<GroupEntry>(book.findAddressEntryByIdentifier(2, kCatalogFaxGroup));
  ASSERT_NE(fax, nullptr);
  EXPECT_EQ(fax->name(), std::string("Fax team"));
  EXPECT_EQ(fax->members(), (std::vector<uint16_t>{3, 99}));
  auto mail = std::dynamic_pointer_cast<GroupEntry>(book.findAddressEntryByIdentifier(8, kCatalogEmailGroup));
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(mail->members(), (std::vector<uint16_t>{99}));
  auto server = std::dynamic_pointer_cast<ServerEntry>(book.findAddressEntryByIdentifier(4, kCatalogServer));
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->name(), std::string("Office"));
  EXPECT_EQ(server->typeOfServer(), 2);
  EXPECT_EQ(server->portNumber(), 139);
  EXPECT_EQ(server->address(), "fs.example.org");
  EXPECT_EQ(server->userName(), "scan");
  EXPECT_EQ(server->password(), "pw");
  EXPECT_EQ(server->shareName(), "docs");
  EXPECT_EQ(server->path(), "/in");
  EXPECT_EQ(book.getEmailSubject(), "Scanned");
  EXPECT_EQ(book.getEmailContent(), "See the attachment.");
}

// The file passes from the client's writer to the device's loader; the result must equal what a
// save over the link would have put in the tables.
TEST_P(EndToEnd, ABackupTheClientWroteLoadsAsTheTablesItWouldSave) {
  AddressBookManager book;
  fillBook(book);
  auto mailGroup = std::static_pointer_cast<GroupEntry>(BaseEntry::createEntryByType(kCatalogEmailGroup));
  mailGroup->setIdentifier(9);  // stored in the file as 3
  mailGroup->setName("Mail");
  mailGroup->addGroupMember(5);
  ASSERT_TRUE(book.addAddressEntry(mailGroup));
  const std::string path = m_log.folder() + "/book.dmb";
  {
    AddressBookFile file;
    ASSERT_TRUE(file.openFile(path, false));
    for (const EntryRef& entry : book.addressEntriesOfType(kCatalogDeviceBook))
      ASSERT_TRUE(file.writeEntry(*entry));
    ASSERT_TRUE(file.writeEntry(*book.email()));
    // Closed before the device opens the same path, so the loader meets a finished file.
    ASSERT_TRUE(file.closeFile());
  }
  std::string error;
  ASSERT_TRUE(device.loadBackup(path, error)) << error;
  unlink(path.c_str());
  for (int catalog : kCatalogs) EXPECT_EQ(device.table(catalog), encodeTable(book, catalog)) << catalog;
  // Shows the e-mail group back in slot 9 with kind 2, although the file holds another number for
  // it.
  EXPECT_EQ(groupEntries(device.table(kGroupTable)).at(9), (GroupRecord{2, "Mail", {5}}));
}

// Covers two sources of the same answer: a device that really is locked, which also refuses
// writes, and a fault that affects only the reply to the lock query.
TEST_P(EndToEnd, BookInUseIsReportedAsLocked) {
  std::unique_ptr<Printer> link = loggedInLink();
  device.setLocked(true);
  bool locked = false;
  ASSERT_TRUE(link->readAddressBookLocked(locked));
  EXPECT_TRUE(locked);
  RawTableCodec book;
  EXPECT_FALSE(link->writeAddressBookToPrinter(kCatalogEmail, book));  // the device refuses while in use
  device.setLocked(false);
  device.injectFault(Fault::BookInUse, cmd::kLockState);
  // Reset, because the first query left it true and would hide a second one that set nothing.
  locked = false;
  ASSERT_TRUE(link->readAddressBookLocked(locked));
  EXPECT_TRUE(locked);
}

// The refusal must also leave the link's token at 0, the value used before any login.
TEST_P(EndToEnd, AWrongPasswordIsRefused) {
  auto link = std::make_unique<Printer>();
  ASSERT_TRUE(link->openPrinter(uri));
  EXPECT_EQ(link->login("4321"), 2);
  EXPECT_EQ(link->token(), 0u);
  RawTableCodec book;
  EXPECT_FALSE(link->readAddressBookFromPrinter(kCatalogEmail, book));  // not logged in
}

// A fault and the command whose reply it spoils.
struct FaultCase {
  Fault fault;
  uint8_t command;
};

TEST_P(EndToEnd, BrokenRepliesEndTheTableReadWithNo) {
  for (FaultCase c :
       {FaultCase{Fault::WrongEcho, cmd::kReadGroups}, FaultCase{Fault::OversizedLength, cmd::kReadServers},
        FaultCase{Fault::CloseMidReply, cmd::kReadPersonal}}) {
    // A fresh login per case, so that one broken reply cannot affect the next.
    std::unique_ptr<Printer> link = loggedInLink();
    device.injectFault(c.fault, c.command);
    RawTableCodec book;
    // The catalog follows from the command, so that the read really sends the request the fault
    // waits for.
    int catalog = c.command == cmd::kReadGroups    ? kCatalogDeviceGroups
                  : c.command == cmd::kReadServers ? kCatalogServer
                                                   : kCatalogPersonal;
    EXPECT_FALSE(link->readAddressBookFromPrinter(catalog, book)) << int(c.fault);
    // This case has to stay last in the list: the break would skip any case after it.
    if (c.fault == Fault::CloseMidReply) break;  // the device has dropped this link
  }
}

TEST_P(EndToEnd, AStalledDeviceEndsTheExchange) {
  std::unique_ptr<Printer> link = loggedInLink();
  device.injectFault(Fault::Stall, cmd::kStamp);
  uint32_t date = 0, time = 0;
  std::thread canceller;
  if (GetParam() == Way::Tcp) {
    // Nothing comes back over TCP: another thread cancels the wait.
    auto* net = dynamic_cast<NetPrinter*>(link->transport());
    // Checked before the thread starts: a return with a running, unjoined thread would end the
    // process.
    ASSERT_NE(net, nullptr);
    // The pause lets the main thread get into its wait first. The thread holds a plain pointer to
    // the transport, which link owns, so it must be joined before link goes away.
    canceller = std::thread([net] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      net->cancel();
    });
  }
  EXPECT_FALSE(link->getTimestampDate(date, time));  // USB: the pipe stalls
  // Only the TCP run started a thread; joining a std::thread that was never started would throw.
  if (canceller.joinable()) canceller.join();
}

// The names replace the default 0 and 1 in the test names, so a failure shows which way it came
// from.
INSTANTIATE_TEST_SUITE_P(Ways, EndToEnd, testing::Values(Way::Tcp, Way::Usb),
                         [](const testing::TestParamInfo<Way>& info) {
                           return info.param == Way::Tcp ? std::string("Tcp") : std::string("Usb");
                         });

}  // namespace
