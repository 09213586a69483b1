// Tests of the device table images: slot placement, empty slots, refusals, round trips, info text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "link/BookTableCodec.h"
#include "model/AddressBookManager.h"
#include "model/GroupEntry.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"
#include "model/ServerEntry.h"
#include "model_fixture.h"
#include "testsupport/TestSupport.h"

using namespace model;

namespace {

// Slots times record size: 99 persons of 160 bytes, 16 groups of 48, 32 servers of 368, and one
// block of 256 for the e-mail settings.
constexpr std::uint32_t kPersonalTable = 15840, kGroupTable = 768, kServerTable = 11776, kEmailTable = 256;

// The name also forms the mail address, so it must hold only characters that are valid there.
std::shared_ptr<PersonalEntry> person(std::uint16_t id, const std::string& name) {
  auto e = std::make_shared<PersonalEntry>();
  e->setIdentifier(id);
  e->setName(name);
  e->setFaxNumber("0123");
  e->setEmailAddress(name + "@example.com");
  return e;
}

std::shared_ptr<GroupEntry> group(std::uint16_t id, int catalog, std::vector<std::uint16_t> members = {}) {
  auto g = std::static_pointer_cast<GroupEntry>(BaseEntry::createEntryByType(catalog));
  g->setIdentifier(id);
  g->setName("Group " + std::to_string(id));
  for (auto m : members) g->addGroupMember(m);
  return g;
}

std::shared_ptr<ServerEntry> server(std::uint16_t id) {
  auto s = std::make_shared<ServerEntry>();
  s->setIdentifier(id);
  s->setName("Srv" + std::to_string(id));
  s->setTypeOfServer(1);
  s->setAddress("10.0.0." + std::to_string(id));
  s->setUserName("user");
  s->setPassword("secret");
  s->setPortNumber(21);
  return s;
}

// The buffer starts as FF, the value of an empty slot in these tests, so slots the encoder leaves
// alone can be recognised afterwards. EXPECT is used because the function returns a value.
Bytes image(AddressBookManager& book, int catalog, std::uint32_t size, int* skipped = nullptr) {
  Bytes b(size, 0xFF);
  EXPECT_TRUE(book.encodeDeviceFmtData(b.data(), size, catalog, skipped));
  return b;
}

// The range includes from and excludes to, so slot n counted from 0 is n * size up to (n + 1) *
// size.
bool allFF(const Bytes& b, size_t from, size_t to) {
  return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(from),
                     b.begin() + static_cast<std::ptrdiff_t>(to), [](std::uint8_t x) { return x == 0xFF; });
}

class BookTablesTest : public ModelTest {};

TEST_F(BookTablesTest, PersonalSlotsAtTheirIds) {
  AddressBookManager book;
  ASSERT_TRUE(book.addAddressEntry(person(1, "Ann")));
  ASSERT_TRUE(book.addAddressEntry(person(99, "Zed")));
  Bytes b = image(book, kCatalogPersonal, kPersonalTable);
  // A slot starts at (ID - 1) * 160 and its first byte is the first letter of the name. ID 1 lies
  // at 0 and ID 99 at 98 * 160 = 15680, the last slot of the table. The 97 slots between them must
  // stay untouched.
  EXPECT_EQ(b[0], 'A');
  EXPECT_EQ(b[15680], 'Z');
  EXPECT_TRUE(allFF(b, 160, 15680));
  EXPECT_FALSE(allFF(b, 0, 160));

  AddressBookManager back;
  // Number of the first record in the block. The decoder moves it on, so it must be 0 when a table
  // begins.
  std::uint32_t base = 0;
  ASSERT_TRUE(back.decodeDeviceFmtData(b.data(), kPersonalTable, kCatalogPersonal, &base));
  EXPECT_EQ(back.findAddressEntryByIdentifier(99, kCatalogPersonal)->name(), "Zed");
  EXPECT_EQ(back.getEntryCountOfType(kCatalogPersonal), 2);
  // Entries read from the device match what the device holds, so reading must not make the book
  // ask for a save.
  EXPECT_FALSE(back.isDeviceNeedToSave());
}

TEST_F(BookTablesTest, GroupSlotsAndCounters) {
  AddressBookManager book;
  ASSERT_TRUE(book.addAddressEntry(group(2, kCatalogFaxGroup, {1, 5})));
  ASSERT_TRUE(book.addAddressEntry(group(7, kCatalogEmailGroup)));
  Bytes b = image(book, kCatalogDeviceGroups, kGroupTable);
  // ID 2 lies at 1 * 48 and ID 7 at 6 * 48 = 288. The first byte tells the kind of group, 1 for
  // fax and 2 for mail, and the reader uses the image to restore the catalog and the two counters.
  EXPECT_EQ(b[48], 1);
  EXPECT_EQ(b[288], 2);
  EXPECT_TRUE(allFF(b, 0, 48));
  EXPECT_TRUE(allFF(b, 96, 288));
  EXPECT_TRUE(allFF(b, 336, kGroupTable));

  AddressBookManager back;
  std::uint32_t base = 0;
  ASSERT_TRUE(back.decodeDeviceFmtData(b.data(), kGroupTable, kCatalogDeviceGroups, &base));
  EXPECT_EQ(back.findAddressEntryByIdentifier(2, kCatalogFaxGroup)->typeOfCatalog(), kCatalogFaxGroup);
  EXPECT_EQ(back.findAddressEntryByIdentifier(7, kCatalogEmailGroup)->typeOfCatalog(), kCatalogEmailGroup);
  EXPECT_EQ(back.counterOfFaxGroup(), 1);
  EXPECT_EQ(back.counterOfEMailGroup(), 1);

  // A block of 100 bytes holds two whole records; the rest is ignored.
  AddressBookManager part;
  base = 0;
  ASSERT_TRUE(part.decodeDeviceFmtData(b.data(), 100, kCatalogDeviceGroups, &base));
  // The count includes empty slots: slot 1 is empty and slot 2 holds the fax group, so two records
  // are passed but one entry is stored.
  EXPECT_EQ(base, 2u);
  EXPECT_EQ(part.counterOfFaxGroup(), 1);
}

TEST_F(BookTablesTest, ServerSlotStartingWithZeroIsEmpty) {
  AddressBookManager book;
  ASSERT_TRUE(book.addAddressEntry(server(4)));
  ASSERT_TRUE(book.addAddressEntry(server(5)));
  Bytes b = image(book, kCatalogServer, kServerTable);
  // The slot of ID 4 starts at 3 * 368 = 1104. A first byte of 0 makes it empty although the rest
  // of the record is still there. Server 5 behind it must still be read, so an empty slot does not
  // end the table.
  b[3 * 368] = 0x00;
  AddressBookManager back;
  std::uint32_t base = 0;
  ASSERT_TRUE(back.decodeDeviceFmtData(b.data(), kServerTable, kCatalogServer, &base));
  EXPECT_EQ(back.findAddressEntryByIdentifier(4, kCatalogServer), nullptr);
  ASSERT_NE(back.findAddressEntryByIdentifier(5, kCatalogServer), nullptr);
  EXPECT_EQ(back.findAddressEntryByIdentifier(5, kCatalogServer)->valueForKey("Name"), "Srv5");
}

TEST_F(BookTablesTest, TwoRecordsWithOneIdFail) {
  AddressBookManager book;
  ASSERT_TRUE(book.addAddressEntry(person(3, "Ann")));
  Bytes b = image(book, kCatalogPersonal, kPersonalTable);
  // Copies the slot of ID 3, bytes 320 to 479, into slot 11 at 1600. The record carries its ID in
  // its own bytes, so the copy claims ID 3 a second time. Decoding answers false, and the entry
  // read first stays in the book.
  std::copy(b.begin() + 320, b.begin() + 480, b.begin() + 160 * 10);
  AddressBookManager back;
  std::uint32_t base = 0;
  EXPECT_FALSE(back.decodeDeviceFmtData(b.data(), kPersonalTable, kCatalogPersonal, &base));
  EXPECT_EQ(back.getEntryCountOfType(kCatalogPersonal), 1);
}

TEST_F(BookTablesTest, EncoderSkipsIdsWithoutSlotAndRefusesIdZero) {
  AddressBookManager book;
  ASSERT_TRUE(book.addAddressEntry(person(5, "Ann")));
  ASSERT_TRUE(book.addAddressEntry(person(300, "Far")));
  // Starts at -1 so that a count the encoder never wrote would show.
  int skipped = -1;
  Bytes b = image(book, kCatalogPersonal, kPersonalTable, &skipped);
  // ID 300 would start at 299 * 160 = 47840, far past the 15840 bytes of the table. Such an entry
  // is left out and counted, and the encoding still succeeds.
  EXPECT_EQ(skipped, 1);
  EXPECT_EQ(b[4 * 160], 'A');
  // The book accepts ID 0, but the encoder refuses the whole table because of it, since slots are
  // counted from ID 1.
  ASSERT_TRUE(book.addAddressEntry(person(0, "Zero")));
  Bytes z(kPersonalTable, 0xFF);
  EXPECT_FALSE(book.encodeDeviceFmtData(z.data(), kPersonalTable, kCatalogPersonal));
  EXPECT_FALSE(book.encodeDeviceFmtData(z.data(), kPersonalTable, 2));
  // No e-mail settings: nothing to write.
  EXPECT_FALSE(book.encodeDeviceFmtData(z.data(), kEmailTable, kCatalogEmail));
}

TEST_F(BookTablesTest, RoundTripOfAllFourTablesInSplitBlocks) {
  AddressBookManager book;
  // The IDs cover both ends of the tables and both sides of the block borders below: persons 1 and
  // 2 come in the first block, 50 and 99 in the second.
  for (std::uint16_t id : {1, 2, 50, 99})
    ASSERT_TRUE(book.addAddressEntry(person(id, "P" + std::to_string(id))));
  ASSERT_TRUE(book.addAddressEntry(group(1, kCatalogFaxGroup, {1, 2})));
  ASSERT_TRUE(book.addAddressEntry(group(6, kCatalogFaxGroup, {99})));
  ASSERT_TRUE(book.addAddressEntry(group(12, kCatalogEmailGroup, {50})));
  ASSERT_TRUE(book.addAddressEntry(group(16, kCatalogEmailGroup)));
  for (std::uint16_t id : {1, 17, 32}) ASSERT_TRUE(book.addAddressEntry(server(id)));
  book.setEmailSubject("Scan", nullptr);
  book.setEmailContent("Attached.", nullptr);

  // The first blocks end between records, after 40 persons, 7 groups or 20 servers, so no record
  // is cut in two. The e-mail table comes in one piece.
  struct Table {
    int catalog;
    std::uint32_t size, firstBlock;
  } tables[] = {{kCatalogPersonal, kPersonalTable, 160 * 40},
                {kCatalogDeviceGroups, kGroupTable, 48 * 7},
                {kCatalogServer, kServerTable, 368 * 20},
                {kCatalogEmail, kEmailTable, kEmailTable}};
  AddressBookManager back;
  // One codec serves all four tables. It keeps the record number between blocks, so beginTable has
  // to be called before the first block of a table.
  BookTableCodec codec(back);
  for (const auto& t : tables) {
    Bytes original = image(book, t.catalog, t.size);
    codec.beginTable(t.catalog);
    ASSERT_TRUE(codec.decodeDeviceFmtData(original.data(), t.firstBlock, t.catalog));
    if (t.firstBlock < t.size) {
      // The second block starts at record 40, 7 or 20, and the caller passes no number. The codec
      // has to know the position from the block before.
      ASSERT_TRUE(
          codec.decodeDeviceFmtData(original.data() + t.firstBlock, t.size - t.firstBlock, t.catalog));
    }
    Bytes again(t.size, 0xFF);
    ASSERT_TRUE(codec.encodeDeviceFmtData(again.data(), t.size, t.catalog));
    // Both buffers began as FF, so equality covers the empty slots too and not just the records.
    EXPECT_EQ(again, original) << "catalog " << t.catalog;
    // Reading the same table again restarts the slot numbers.
    AddressBookManager twice;
    BookTableCodec second(twice);
    second.beginTable(t.catalog);
    ASSERT_TRUE(second.decodeDeviceFmtData(original.data(), t.size, t.catalog));
  }
  EXPECT_EQ(back.getEmailSubject(), "Scan");
  EXPECT_NE(back.findAddressEntryByIdentifier(16, kCatalogEmailGroup), nullptr);
  EXPECT_NE(back.findAddressEntryByIdentifier(32, kCatalogServer), nullptr);
}

TEST_F(BookTablesTest, EmailBlockCreatesSettings) {
  AddressBookManager book;
  // A block of zero bytes is enough to create the settings object. A book without that object
  // refuses to encode the e-mail table, as an earlier test shows.
  Bytes block(kEmailTable, 0);
  std::uint32_t base = 0;
  ASSERT_TRUE(book.decodeDeviceFmtData(block.data(), kEmailTable, kCatalogEmail, &base));
  EXPECT_NE(book.email(), nullptr);
}

TEST_F(BookTablesTest, InfoTextListsMemberships) {
  AddressBookManager book;
  auto p = person(4, "Ann");
  ASSERT_TRUE(book.addAddressEntry(p));
  ASSERT_TRUE(book.addAddressEntry(group(3, kCatalogFaxGroup, {4})));
  ASSERT_TRUE(book.addAddressEntry(group(1, kCatalogFaxGroup, {4})));
  ASSERT_TRUE(book.addAddressEntry(group(2, kCatalogFaxGroup)));
  auto g = group(1, kCatalogFaxGroup);

  // The entry's own lines are produced separately, so the comparisons check exactly what
  // fillInfoView adds after them.
  StringTextView own;
  p->fillEntryInfoToTextView(&own);
  StringTextView view;
  ASSERT_TRUE(book.fillInfoView(&view, p));
  std::string g1 =
      *book.findAddressEntryByIdentifier(1, kCatalogFaxGroup)->valueForKey("Desriptions for Membership");
  std::string g3 =
      *book.findAddressEntryByIdentifier(3, kCatalogFaxGroup)->valueForKey("Desriptions for Membership");
  // Group 3 was added before group 1, yet the text lists them by ascending ID. The header stands
  // on the first line only, and later lines begin with a tab. Group 2 does not hold the person and
  // is missing.
  EXPECT_EQ(view.text(), own.text() + "A Fax Group Member of:\t" + g1 + "\n\t" + g3 + "\n");

  EntryRef lonely = book.findAddressEntryByIdentifier(2, kCatalogFaxGroup);
  StringTextView groupView, groupOwn;
  lonely->fillEntryInfoToTextView(&groupOwn);
  ASSERT_TRUE(book.fillInfoView(&groupView, lonely));
  // A group without members adds no header either.
  EXPECT_EQ(groupView.text(), groupOwn.text());

  EntryRef full = book.findAddressEntryByIdentifier(1, kCatalogFaxGroup);
  StringTextView membersView, membersOwn;
  full->fillEntryInfoToTextView(&membersOwn);
  ASSERT_TRUE(book.fillInfoView(&membersView, full));
  EXPECT_EQ(membersView.text(),
            membersOwn.text() + "Members in Group:\t" + *p->valueForKey("Desriptions for Membership") + "\n");

  // Without a view or without an entry the call answers false.
  EXPECT_FALSE(book.fillInfoView(nullptr, p));
  EXPECT_FALSE(book.fillInfoView(&view, nullptr));
}

// The membership text of every kind of entry, over string tables whose texts differ from their keys, so
// that a header from the wrong key or the wrong table fails.
TEST_F(BookTablesTest, InfoTextOfEveryKindOfEntry) {
  testsupport::TempFolder bundle("model-info-text");
  std::filesystem::create_directories(bundle.file("English.lproj"));
  // The stream is a temporary and closes at the end of the statement, so the table is on disk
  // before the bundle is opened. The colon belongs to the key "Members in Group:", while for the
  // other headers the code adds it after the looked-up text. "A Member of" also stands in this
  // table with a text that would give away a lookup in the wrong one.
  std::ofstream(bundle.file("English.lproj/Localizable.strings"))
      << "\"A Fax Group Member of\" = \"In fax groups\";\n\"A Mail Group Member of\" = \"In mail groups\";\n"
         "\"Members in Group:\" = \"Members:\";\n\"A Member of\" = \"wrong table\";\n";
  std::ofstream(bundle.file("English.lproj/LocalBook.strings"))
      << "\"A Member of\" = \"In PC-fax groups\";\n";
  core::Bundle::setMain(core::Bundle::open(bundle.path));

  AddressBookManager book;
  // Stores the entry itself, so its results are not passed through add below.
  auto local = [&](std::uint16_t id, const std::string& name) {
    auto e = std::make_shared<LocalPersonalEntry>();
    e->setIdentifier(id);
    e->setName(name);
    e->setFaxNumber("0" + std::to_string(id));
    EXPECT_TRUE(book.addAddressEntry(e));
    return e;
  };
  auto add = [&](EntryRef e) {
    EXPECT_TRUE(book.addAddressEntry(e));
    return e;
  };
  // ID 4 is taken in every table: each kind must look only at its own groups.
  EntryRef ann = add(person(4, "Ann")), bob = add(person(5, "Bob")), cid = add(person(6, "Cid"));
  // Fax group 1 and PC-fax group 1 share an ID, as do Ann, Dora and the server with 4. Dora must
  // not appear as a member of the fax groups, nor Ann of the PC-fax groups.
  EntryRef f1 = add(group(1, kCatalogFaxGroup, {4})), f3 = add(group(3, kCatalogFaxGroup, {4}));
  add(group(2, kCatalogFaxGroup));
  EntryRef m7 = add(group(7, kCatalogEmailGroup, {4})), m8 = add(group(8, kCatalogEmailGroup, {5}));
  EntryRef srv = add(server(4));
  EntryRef dora = local(4, "Dora"), eve = local(9, "Eve");
  // l2 gets its members as 9, 4. The expected text has Dora (4) before Eve (9), so the order comes
  // from the IDs and not from the order of adding.
  EntryRef l1 = add(group(1, kCatalogLocalGroup, {4})), l2 = add(group(2, kCatalogLocalGroup, {9, 4}));
  EntryRef l3 = add(group(3, kCatalogLocalGroup));
  auto line = [](const EntryRef& e) { return *e->valueForKey("Desriptions for Membership") + "\n"; };

  // Where an entry is in both kinds of groups, the fax section comes before the mail section, each
  // with its own header. A section without groups leaves no header, as Bob and Cid show.
  struct Case {
    const char* what;
    EntryRef entry;
    std::string membership;  // what follows the entry's own lines
  } cases[] = {
      {"in fax and mail groups", ann,
       "In fax groups:\t" + line(f1) + "\t" + line(f3) + "In mail groups:\t" + line(m7)},
      {"in a mail group only", bob, "In mail groups:\t" + line(m8)},
      {"in no group", cid, ""},
      {"PC-fax entry in two PC-fax groups", dora, "In PC-fax groups:\t" + line(l1) + "\t" + line(l2)},
      {"PC-fax entry in one PC-fax group", eve, "In PC-fax groups:\t" + line(l2)},
      {"PC-fax group, members by ascending ID", l2, "Members:\t" + line(dora) + "\t" + line(eve)},
      {"PC-fax group without members", l3, ""},
      {"mail group", m7, "Members:\t" + line(ann)},
      {"server, though fax groups list its ID", srv, ""},
  };
  for (const Case& c : cases) {
    // New views for each case, so text from an earlier entry cannot end up in the comparison.
    StringTextView own, view;
    c.entry->fillEntryInfoToTextView(&own);
    ASSERT_TRUE(book.fillInfoView(&view, c.entry)) << c.what;
    EXPECT_EQ(view.text(), own.text() + c.membership) << c.what;
  }
}

}  // namespace
