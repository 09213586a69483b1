// The device link against the simulated device, over TCP and over the scripted USB bus: retrieve,
// change, save (raw tables and through the address book), lock and faults.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <thread>

#include "book/BookDevice.h"
#include "book/BookServer.h"
#include "book/BookUsb.h"
#include "link/BookTableCodec.h"
#include "link/NetPrinter.h"
#include "link/Printer.h"
#include "link/Protocol.h"
#include "link/RawTableCodec.h"
#include "model/AddressBookManager.h"
#include "model/GroupEntry.h"
#include "model/PersonalEntry.h"
#include "model/ServerEntry.h"

using namespace mfd;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kCatalogs[] = {kCatalogPersonal, kCatalogDeviceGroups, kCatalogServer, kCatalogEmail};

enum class Way { Tcp, Usb };

Bytes personalRecord(uint16_t id, const std::string& name) {
  PersonalEntry entry;
  entry.setIdentifier(id);
  entry.setName(name);
  entry.setFaxNumber("0301234" + std::to_string(id));
  Bytes record(160, 0xFF);
  EXPECT_TRUE(entry.encodeDeviceFmtData(record.data(), 160));
  return record;
}

// One simulated device reached one way; each test gets its own loopback address for TCP.
class EndToEnd : public testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/mfdbook-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    m_dir = dir;
    Log::setLogPath(m_dir + "/Addressbook.log");
    device.setPassword("1234");
    Bytes personal(kPersonalTableSize, 0xFF);
    for (uint16_t id : {1, 5, 60, 99}) {
      Bytes r = personalRecord(id, "Person " + std::to_string(id));
      std::copy(r.begin(), r.end(), personal.begin() + (id - 1) * 160);
    }
    device.setTable(kCatalogPersonal, personal);
    device.setTable(kCatalogDeviceGroups, Bytes(kGroupTableSize, 0x02));
    device.setTable(kCatalogServer, Bytes(kServerTableSize, 0x01));
    device.setTable(kCatalogEmail, Bytes(kEmailTableSize, 0x41));
    if (GetParam() == Way::Tcp) {
      static int next = 1;
      m_address = "127.0.52." + std::to_string(next++);
      server = std::make_unique<BookServer>(device, m_address);
      std::string error;
      ASSERT_TRUE(server->start(error)) << error;
      uri = "socket://" + m_address + ":631";  // the port of the URI is not the one used
    } else {
      bus = std::make_shared<usb::ScriptedBackend>();
      function = std::make_shared<BookUsbFunction>(device);
      bus->plug(makeUsbDevice(function));
      usb::setBackend(bus);
      uri = BookDevice::usbUri();
    }
  }
  void TearDown() override {
    if (server) server->stop();
    usb::setBackend(nullptr);
    Log::setLogPath("");
    unlink((m_dir + "/Addressbook.log").c_str());
    rmdir(m_dir.c_str());
  }

  // A link opened and logged in, as the retrieve and save flows make it.
  std::unique_ptr<Printer> loggedInLink(const std::string& password = "1234") {
    auto link = std::make_unique<Printer>();
    EXPECT_TRUE(link->openPrinter(uri));
    bool notNeeded = true;
    EXPECT_TRUE(link->isPasswordNotNeeded(notNeeded));
    EXPECT_FALSE(notNeeded);
    EXPECT_EQ(link->login(password), 0);
    return link;
  }

  BookDevice device;
  std::unique_ptr<BookServer> server;
  std::shared_ptr<usb::ScriptedBackend> bus;
  std::shared_ptr<BookUsbFunction> function;
  std::string uri, m_address, m_dir;
};

TEST_P(EndToEnd, RetrieveChangeSaveLeavesTheDeviceWithTheChange) {
  RawTableCodec book;
  uint32_t keptDate = 0, keptTime = 0;
  {
    std::unique_ptr<Printer> link = loggedInLink();
    for (int catalog : kCatalogs) ASSERT_TRUE(link->readAddressBookFromPrinter(catalog, book)) << catalog;
    ASSERT_TRUE(link->getTimestampDate(keptDate, keptTime));
  }  // release: logout and close
  EXPECT_EQ(book.blocks(kCatalogPersonal), 2);
  for (int catalog : kCatalogs) EXPECT_EQ(book.table(catalog), device.table(catalog)) << catalog;

  Bytes changed = personalRecord(5, "Renamed");
  std::copy(changed.begin(), changed.end(), book.table(kCatalogPersonal).begin() + 4 * 160);

  {
    auto link = std::make_unique<Printer>();
    ASSERT_TRUE(link->openPrinter(uri));
    uint32_t date = 0, time = 0;
    ASSERT_TRUE(link->getTimestampDate(date, time));  // token 0, before the login
    EXPECT_EQ(date, keptDate);
    EXPECT_EQ(time, keptTime);
    bool locked = true;
    ASSERT_TRUE(link->readAddressBookLocked(locked));
    EXPECT_FALSE(locked);
    EXPECT_EQ(link->login("1234"), 0);
    for (int catalog : kCatalogs) ASSERT_TRUE(link->writeAddressBookToPrinter(catalog, book)) << catalog;
    ASSERT_TRUE(link->getTimestampDate(date, time));
    EXPECT_FALSE(date == keptDate && time == keptTime);  // the stamp moved
    link->closePrinter();
  }
  for (int catalog : kCatalogs) EXPECT_EQ(device.table(catalog), book.table(catalog)) << catalog;
  PersonalEntry back;
  ASSERT_TRUE(back.decodeDeviceFmtData(device.table(kCatalogPersonal).data() + 4 * 160, 160, 4));
  EXPECT_EQ(back.name(), std::string("Renamed"));
  std::vector<uint8_t> seen = device.commandsSeen();
  // The first release and the explicit close; the second release finds the transport closed.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), kCmdLogout), 2);
}

// A book holding entries of every table: two people, a fax group of them, a server, e-mail settings.
void fillBook(AddressBookManager& book) {
  for (uint16_t id : {3, 5}) {
    auto person = std::make_shared<PersonalEntry>();
    person->setIdentifier(id);
    person->setName("Person " + std::to_string(id));
    person->setFaxNumber("0301234" + std::to_string(id));
    ASSERT_TRUE(book.addAddressEntry(person));
  }
  auto group = std::static_pointer_cast<GroupEntry>(BaseEntry::createEntryByType(kCatalogFaxGroup));
  group->setIdentifier(2);
  group->setName("Team");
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
  book.setEmailSubject("Scan", nullptr);
  book.setEmailContent("Attached.", nullptr);
}

Bytes encodeTable(AddressBookManager& book, int catalog) {
  Bytes image(tableSizeOfCatalog(catalog), 0xFF);
  EXPECT_TRUE(book.encodeDeviceFmtData(image.data(), static_cast<uint32_t>(image.size()), catalog))
      << catalog;
  return image;
}

TEST_P(EndToEnd, TheBookRoundTripChangesOnlyTheRenamedRecord) {
  AddressBookManager seed;
  fillBook(seed);
  std::map<int, Bytes> originals;
  for (int catalog : kCatalogs) {
    originals[catalog] = encodeTable(seed, catalog);
    device.setTable(catalog, originals[catalog]);
  }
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
  for (int catalog : kCatalogs) EXPECT_EQ(encodeTable(book, catalog), originals[catalog]) << catalog;

  EntryRef renamed = book.findAddressEntryByIdentifier(5, kCatalogPersonal);
  ASSERT_NE(renamed, nullptr);
  book.setEntry(renamed, core::Value("Renamed"), "Name", nullptr, true);
  ASSERT_TRUE(book.isDeviceNeedToSave());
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
    if (i / 160 != 4) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  EXPECT_FALSE(std::equal(after.begin() + 4 * 160, after.begin() + 5 * 160, before.begin() + 4 * 160));
  PersonalEntry back;
  ASSERT_TRUE(back.decodeDeviceFmtData(after.data() + 4 * 160, 160, 4));
  EXPECT_EQ(back.name(), std::string("Renamed"));
  EXPECT_NE(device.stamp(), stampBefore);
}

TEST_P(EndToEnd, BookInUseIsReportedAsLocked) {
  std::unique_ptr<Printer> link = loggedInLink();
  device.setLocked(true);
  bool locked = false;
  ASSERT_TRUE(link->readAddressBookLocked(locked));
  EXPECT_TRUE(locked);
  RawTableCodec book;
  EXPECT_FALSE(link->writeAddressBookToPrinter(kCatalogEmail, book));  // the device refuses while in use
  device.setLocked(false);
  device.injectFault(Fault::BookInUse, kCmdLockState);
  locked = false;
  ASSERT_TRUE(link->readAddressBookLocked(locked));
  EXPECT_TRUE(locked);
}

TEST_P(EndToEnd, AWrongPasswordIsRefused) {
  auto link = std::make_unique<Printer>();
  ASSERT_TRUE(link->openPrinter(uri));
  EXPECT_EQ(link->login("4321"), 2);
  EXPECT_EQ(link->token(), 0u);
  RawTableCodec book;
  EXPECT_FALSE(link->readAddressBookFromPrinter(kCatalogEmail, book));  // not logged in
}

struct FaultCase {
  Fault fault;
  uint8_t command;
};

TEST_P(EndToEnd, BrokenRepliesEndTheTableReadWithNo) {
  for (FaultCase c :
       {FaultCase{Fault::WrongEcho, kCmdReadGroups}, FaultCase{Fault::OversizedLength, kCmdReadServers},
        FaultCase{Fault::CloseMidReply, kCmdReadPersonal}}) {
    std::unique_ptr<Printer> link = loggedInLink();
    device.injectFault(c.fault, c.command);
    RawTableCodec book;
    int catalog = c.command == kCmdReadGroups    ? kCatalogDeviceGroups
                  : c.command == kCmdReadServers ? kCatalogServer
                                                 : kCatalogPersonal;
    EXPECT_FALSE(link->readAddressBookFromPrinter(catalog, book)) << int(c.fault);
    if (c.fault == Fault::CloseMidReply) break;  // the device has dropped this link
  }
}

TEST_P(EndToEnd, AStalledDeviceEndsTheExchange) {
  std::unique_ptr<Printer> link = loggedInLink();
  device.injectFault(Fault::Stall, kCmdTimestamp);
  uint32_t date = 0, time = 0;
  std::thread canceller;
  if (GetParam() == Way::Tcp) {
    // Nothing comes back over TCP: another thread cancels the wait.
    auto* net = dynamic_cast<NetPrinter*>(link->transport());
    ASSERT_NE(net, nullptr);
    canceller = std::thread([net] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      net->cancel();
    });
  }
  EXPECT_FALSE(link->getTimestampDate(date, time));  // USB: the pipe stalls
  if (canceller.joinable()) canceller.join();
}

INSTANTIATE_TEST_SUITE_P(Ways, EndToEnd, testing::Values(Way::Tcp, Way::Usb),
                         [](const testing::TestParamInfo<Way>& info) {
                           return info.param == Way::Tcp ? std::string("Tcp") : std::string("Usb");
                         });

}  // namespace
