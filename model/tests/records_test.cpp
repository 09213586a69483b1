// Tests of the RiffFmt and device records of every entry kind and of the e-mail settings.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/text.h"
#include "model/ByteOrder.h"
#include "model/EMail.h"
#include "model/GroupEntry.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"
#include "model/ServerEntry.h"
#include "model_fixture.h"

using namespace model;

// Adds nothing to ModelTest except its own suite name. The tests below still depend on the virtual
// clock it sets, because the date stamped into a dirty record is compared with kNow.
class RecordTest : public ModelTest {};

namespace {

// The buffer is sized by the entry's own size method and the encoder's count must equal it, so
// every call also checks that the two agree. The entry is not const because encoding a dirty one
// can change its date.
Bytes riff(BaseEntry& e) {
  Bytes b(static_cast<size_t>(e.sizeOfRiffFmtData()));
  int n = e.encodeRiffFmtData(b.data(), static_cast<int>(b.size()));
  EXPECT_EQ(n, static_cast<int>(b.size()));
  return b;
}

// The 0xAA fill marks bytes the encoder never wrote and tells them apart from its own 0xFF
// padding. A size larger than the record therefore shows a write past its end.
Bytes device(const BaseEntry& e, int size) {
  Bytes b(static_cast<size_t>(size), 0xAA);
  EXPECT_TRUE(e.encodeDeviceFmtData(b.data(), size));
  return b;
}

// The range is half open, [from, to), and an empty range passes. The e-mail cases rely on that
// when a stored length is 0. The end must not exceed the size of the buffer.
bool allBytes(const Bytes& b, size_t from, size_t to, std::uint8_t v) {
  for (size_t i = from; i < to; ++i)
    if (b[i] != v) return false;
  return true;
}

// A text of n bytes made of 3-byte characters after a one-byte start, so byte limits fall inside one.
std::string euros(size_t n) {
  // The length is the largest 1 + 3k that does not exceed n, so it can fall short of n: 31 and 40
  // are hit exactly, while 60 gives 58.
  std::string s = "x";
  while (s.size() + 3 <= n) s += "\xE2\x82\xAC";
  return s;
}

}  // namespace

TEST_F(RecordTest, PersonalRiffFmtRecord) {
  PersonalEntry p;
  p.setIdentifier(3);
  p.setName("abc");
  Bytes b = riff(p);
  // The identifier is two little-endian bytes. Each text is a two-byte length that counts the
  // closing zero, then its bytes, so "abc" has length 4. The unset fax number and e-mail address
  // are bare zero lengths, which makes 2 + 6 + 2 + 2 = 12 bytes.
  EXPECT_EQ(b, hex("0300 0400616263 00 0000 0000"));
  auto back = BaseEntry::createEntryByType(kCatalogPersonal);
  EXPECT_EQ(back->decodeRiffFmtData(b.data(), static_cast<int>(b.size())), 12);
  EXPECT_EQ(back->identifier(), 3);
  EXPECT_EQ(back->name(), "abc");
  EXPECT_EQ(back->valueForKey("Phone Number"), "");
  // The smallest record is 8 bytes, an identifier and three zero lengths, so 7 bytes must give 0.
  // A null buffer gives 0 too, whatever length is claimed for it.
  Bytes seven(7, 0);
  EXPECT_EQ(PersonalEntry().decodeRiffFmtData(seven.data(), 7), 0);
  EXPECT_EQ(PersonalEntry().decodeRiffFmtData(nullptr, 100), 0);
  EXPECT_EQ(p.encodeRiffFmtData(b.data(), 11), 0);  // one byte short

  PersonalEntry full;
  full.setIdentifier(99);
  full.setName("N\xC3\xA9");
  full.setFaxNumber("0123");
  full.setEmailAddress("a@b.c");
  Bytes f = riff(full);
  PersonalEntry again;
  ASSERT_EQ(again.decodeRiffFmtData(f.data(), static_cast<int>(f.size())), static_cast<int>(f.size()));
  // Encoding the decoded entry again compares all the stored fields at once, including the
  // two-byte character in the name.
  EXPECT_EQ(riff(again), f);
}

TEST_F(RecordTest, PersonalDeviceRecordLayout) {
  PersonalEntry p;
  p.setIdentifier(12);
  p.setName("Smith");
  p.setFaxNumber("0123");
  Bytes b = device(p, 200);
  // The 160-byte record has fixed fields: name at 0 to 31, e-mail address at 32 to 95, fax number
  // at 96 to 147. Unused bytes of a field are 0xFF, so a text's end is known only from its length
  // byte.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 5), hex("536D697468"));
  EXPECT_TRUE(allBytes(b, 5, 32, 0xFF));
  EXPECT_TRUE(allBytes(b, 32, 96, 0xFF));  // no e-mail address
  EXPECT_EQ(Bytes(b.begin() + 96, b.begin() + 100), hex("30313233"));
  EXPECT_TRUE(allBytes(b, 100, 148, 0xFF));
  // Byte 148 is the identifier, 12. Then come the lengths of the name, e-mail address and fax
  // number in that order: 5, 0 and 4.
  EXPECT_EQ(Bytes(b.begin() + 148, b.begin() + 152), hex("0C 05 00 04"));
  EXPECT_TRUE(allBytes(b, 152, 160, 0xFF));
  EXPECT_TRUE(allBytes(b, 160, 200, 0xAA));  // nothing past the record
  PersonalEntry back;
  ASSERT_TRUE(back.decodeDeviceFmtData(b.data(), 160, 40));
  EXPECT_EQ(back.identifier(), 12);  // from the record, not the slot
  EXPECT_EQ(back.name(), "Smith");
  EXPECT_EQ(back.faxNumber(), "0123");
  EXPECT_EQ(back.emailAddress(), "");
}

TEST_F(RecordTest, PersonalDeviceRecordCutsAtWholeCharacters) {
  PersonalEntry p;
  p.setIdentifier(1);
  // The name field takes 32 bytes. One byte plus ten characters make 31, and an eleventh would end
  // at 34, so the cut falls back to 31.
  p.setName(euros(40));  // byte 32 falls inside a character
  p.setFaxNumber(std::string(300, '5'));
  p.setEmailAddress(euros(70) + "@x");
  Bytes b = device(p, 160);
  EXPECT_EQ(b[149], 31);  // 1 + 10 x 3 bytes
  EXPECT_EQ(b[151], 52);
  // The e-mail address is 72 bytes long, and its limit of 64 happens to fall on a character edge:
  // 1 + 21 x 3 = 64. Nothing more is dropped, unlike in the name.
  EXPECT_EQ(b[150], 64);
  PersonalEntry back;
  ASSERT_TRUE(back.decodeDeviceFmtData(b.data(), 160, 0));
  EXPECT_EQ(back.name(), euros(31));  // reads back, not empty: the next save keeps the entry
  EXPECT_EQ(back.faxNumber(), std::string(52, '5'));
  EXPECT_TRUE(core::isValidUtf8(back.emailAddress()));
  EXPECT_EQ(back.emailAddress().size(), 64u);

  PersonalEntry plain;
  plain.setIdentifier(1);
  plain.setName(std::string(40, 'n'));
  plain.setEmailAddress("a@b");
  // With one-byte characters the cut can use the whole field, so the stored length is 32 and not
  // 31.
  EXPECT_EQ(device(plain, 160)[149], 32);
}

TEST_F(RecordTest, PersonalDeviceEncoderRefusals) {
  Bytes b(160);
  PersonalEntry p;
  p.setIdentifier(1);
  // The fax number is set first so that the missing name is the only reason for the refusal. The
  // steps below change one thing at a time for the same purpose.
  p.setFaxNumber("1");
  EXPECT_FALSE(p.encodeDeviceFmtData(b.data(), 160));  // no name
  p.setName("");
  // An empty name is refused just like one that was never set.
  EXPECT_FALSE(p.encodeDeviceFmtData(b.data(), 160));
  p.setName("n");
  p.setFaxNumber("");
  EXPECT_FALSE(p.encodeDeviceFmtData(b.data(), 160));  // no contact
  p.setFaxNumber("1");
  // Only the stated size is too small here, as the buffer itself has 160 bytes. The last call
  // repeats the same entry with the right size and must succeed.
  EXPECT_FALSE(p.encodeDeviceFmtData(b.data(), 159));
  EXPECT_FALSE(p.encodeDeviceFmtData(nullptr, 160));
  EXPECT_TRUE(p.encodeDeviceFmtData(b.data(), 160));
}

TEST_F(RecordTest, PersonalDeviceDecoderRefusals) {
  // Every text field is filled to its end with one letter, so the length bytes alone decide how
  // much is read. The spare bytes at the end stay 0xFF.
  auto record = [](int id, int nameLength, int emailLength, int faxLength) {
    Bytes b(160, 0xFF);
    for (int i = 0; i < 32; ++i) b[static_cast<size_t>(i)] = 'n';
    for (int i = 32; i < 96; ++i) b[static_cast<size_t>(i)] = 'e';
    for (int i = 96; i < 148; ++i) b[static_cast<size_t>(i)] = '7';
    b[148] = static_cast<std::uint8_t>(id);
    b[149] = static_cast<std::uint8_t>(nameLength);
    b[150] = static_cast<std::uint8_t>(emailLength);
    b[151] = static_cast<std::uint8_t>(faxLength);
    return b;
  };
  // An identifier must be 1 to 99, a name 1 to 32 bytes long, and at least one contact must be
  // usable. A fax length of 53 exceeds its 52-byte field and counts as no fax number: with an
  // e-mail length of 10 the record is taken, with 0 it is refused.
  struct Case {
    int id, nameLength, emailLength, faxLength;
    bool ok;
    const char* fax;
    const char* email;
  } cases[] = {
      {1, 4, 0, 3, true, "777", ""},
      {99, 32, 0, 52, true, "7777777777777777777777777777777777777777777777777777", ""},
      {0, 4, 0, 3, false, "", ""},
      {100, 4, 0, 3, false, "", ""},
      {0xFF, 4, 0, 3, false, "", ""},
      {5, 0, 0, 3, false, "", ""},
      {5, 33, 0, 3, false, "", ""},
      {5, 4, 0, 0, false, "", ""},   // no contact at all
      {5, 4, 0, 53, false, "", ""},  // fax length out of range, no e-mail
      {5, 4, 10, 53, true, "", "eeeeeeeeee"},
      {5, 4, 0xFF, 0xFF, false, "", ""},
      {5, 4, 2, 0, true, "", "ee"},
  };
  for (const Case& c : cases) {
    Bytes b = record(c.id, c.nameLength, c.emailLength, c.faxLength);
    PersonalEntry p;
    EXPECT_EQ(p.decodeDeviceFmtData(b.data(), 160, 0), c.ok)
        << c.id << "/" << c.nameLength << "/" << c.faxLength;
    // Only the refusal itself is checked. What a refused record leaves in the entry is not
    // covered.
    if (!c.ok) continue;
    EXPECT_EQ(p.faxNumber(), c.fax);
    EXPECT_EQ(p.emailAddress(), c.email);
  }
  Bytes b = record(1, 4, 0, 3);
  EXPECT_FALSE(PersonalEntry().decodeDeviceFmtData(b.data(), 159, 0));
  // A name that is not UTF-8 reads as empty, and the record is still taken.
  b[0] = 0xC3;
  // 0xC3 opens a two-byte character that 0x28 cannot continue, so the four name bytes C3 28 6E 6E
  // are not valid UTF-8.
  b[1] = 0x28;
  PersonalEntry p;
  EXPECT_TRUE(p.decodeDeviceFmtData(b.data(), 160, 0));
  EXPECT_EQ(p.name(), "");
}

TEST_F(RecordTest, GroupRiffFmtRecords) {
  GroupEntry g;
  g.setAsFaxGroup();
  g.setIdentifier(1);
  g.setName("abc");
  g.addGroupMember(5);
  g.addGroupMember(2);
  Bytes b = riff(g);
  // After the identifier and name come a four-byte member count and four bytes for each member: 2
  // + 6 + 4 + 8 = 20. The members were added as 5, 2 and are written in ascending order.
  EXPECT_EQ(b, hex("0100 0400616263 00 02000000 02000000 05000000"));
  auto back = BaseEntry::createEntryByType(kCatalogFaxGroup);
  EXPECT_EQ(back->decodeRiffFmtData(b.data(), static_cast<int>(b.size())), 20);
  auto* bg = static_cast<GroupEntry*>(back.get());
  EXPECT_EQ(bg->members(), (std::vector<std::uint16_t>{2, 5}));
  EXPECT_EQ(bg->name(), "abc");

  // E-mail group IDs are stored less 6.
  GroupEntry e;
  e.setAsEmailGroup();
  e.setIdentifier(9);
  Bytes eb = riff(e);
  // Identifier 9 is written as 3, and the decoder of an e-mail group adds the 6 back. With no name
  // and no members the record has its smallest size, 2 + 2 + 4 = 8 bytes.
  EXPECT_EQ(eb, hex("0300 0000 00000000"));
  auto eback = BaseEntry::createEntryByType(kCatalogEmailGroup);
  EXPECT_EQ(eback->decodeRiffFmtData(eb.data(), 8), 8);
  EXPECT_EQ(eback->identifier(), 9);

  // A record that declares more members than it holds gives 0; members come out sorted, once.
  Bytes shortRecord = hex("0100 0000 03000000 02000000 05000000");
  EXPECT_EQ(BaseEntry::createEntryByType(2)->decodeRiffFmtData(shortRecord.data(),
                                                               static_cast<int>(shortRecord.size())),
            0);
  // The count is 4 and the last value is 0x00010001, of which the 16-bit member keeps 1. The
  // values 9, 3, 9, 1 become {1, 3, 9}, yet all 24 bytes count as consumed.
  Bytes unordered = hex("0100 0000 04000000 09000000 03000000 09000000 01000100");
  auto u = BaseEntry::createEntryByType(2);
  EXPECT_EQ(u->decodeRiffFmtData(unordered.data(), static_cast<int>(unordered.size())), 24);
  EXPECT_EQ(static_cast<GroupEntry*>(u.get())->members(), (std::vector<std::uint16_t>{1, 3, 9}));
  // The count is 0x7FFFFFFF, and four times that does not fit in 32 bits. The record must still be
  // refused, not pass the size check through a wrapped product.
  Bytes huge = hex("0100 0000 FFFFFF7F 01000000");
  EXPECT_EQ(BaseEntry::createEntryByType(2)->decodeRiffFmtData(huge.data(), static_cast<int>(huge.size())),
            0);
  // A count of -1 is read as no members, so the 8 bytes are accepted, in contrast to the oversized
  // counts above.
  Bytes negative = hex("0100 0000 FFFFFFFF");
  EXPECT_EQ(BaseEntry::createEntryByType(2)->decodeRiffFmtData(negative.data(), 8), 8);
  Bytes seven(7);
  EXPECT_EQ(BaseEntry::createEntryByType(2)->decodeRiffFmtData(seven.data(), 7), 0);
}

TEST_F(RecordTest, PCFaxGroupDates) {
  GroupEntry g;
  g.setAsPCFaxGroup();
  g.setIdentifier(4);
  g.setUpdatedOn(core::Date{1000});
  Bytes clean = riff(g);
  // A PC-Fax group has an eight-byte file time between its name and its member count: 2 + 2 + 8 +
  // 4 = 16 bytes, with the time at offset 4.
  ASSERT_EQ(clean.size(), 16u);
  // File times count units of 100 nanoseconds, so 1000 seconds add 1000 x 10,000,000. A clean
  // group keeps the date it was given.
  EXPECT_EQ(GetLE64(clean.data() + 4), Utils::kFileTime1970 + 1000 * 10000000ULL);
  g.setDirty(true);
  Bytes dirty = riff(g);
  EXPECT_EQ(GetLE64(dirty.data() + 4), Utils::fileTimeSinceDate(core::Date{kNow}));
  // Encoding a dirty group also writes the new date back into the entry, so the object and its
  // record agree afterwards.
  EXPECT_EQ(g.updatedOn().secondsSince1970, kNow);
  auto back = BaseEntry::createEntryByType(kCatalogLocalGroup);
  EXPECT_EQ(back->decodeRiffFmtData(dirty.data(), 16), 16);
  EXPECT_EQ(back->updatedOn().secondsSince1970, kNow);
  EXPECT_EQ(back->decodeRiffFmtData(dirty.data(), 15), 0);
}

TEST_F(RecordTest, GroupMembership) {
  GroupEntry g;
  for (std::uint16_t m : {1, 3, 9}) g.addGroupMember(m);
  // The new member goes to its sorted place, between 3 and 9, and not to the end.
  EXPECT_TRUE(g.addGroupMember(5));
  EXPECT_EQ(g.members(), (std::vector<std::uint16_t>{1, 3, 5, 9}));
  // Adding a member that is already there reports success but changes nothing, so the count stays
  // 4. Deleting an absent member, by contrast, reports false.
  EXPECT_TRUE(g.addGroupMember(3));
  EXPECT_EQ(g.getMemberCount(), 4);
  EXPECT_TRUE(g.isOwnerGroupOfEntry(5));
  EXPECT_TRUE(g.deleteGroupMember(5));
  EXPECT_FALSE(g.deleteGroupMember(5));
  EXPECT_FALSE(g.isOwnerGroupOfEntry(5));
  std::uint32_t out[2] = {0, 0};
  // The second argument is the room in the array. Three members remain at this point, so only the
  // two lowest are written and the return value is the number written.
  EXPECT_EQ(g.getGroupMembers(out, 2, false), 2);
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[1], 3u);
  // Member 3 is replaced by 2, and the list is still in ascending order afterwards.
  EXPECT_TRUE(g.modefiedGroupMember(3, 2, nullptr));
  EXPECT_EQ(g.members(), (std::vector<std::uint16_t>{1, 2, 9}));
  EXPECT_TRUE(g.deleteAllMembers());
  EXPECT_EQ(g.getMemberCount(), 0);
}

TEST_F(RecordTest, GroupDeviceRecordBitmap) {
  GroupEntry g;
  g.setAsFaxGroup();
  g.setName("Sales");
  for (std::uint16_t m : {1, 8, 9, 99, 0, 113, 500}) g.addGroupMember(m);  // 0, 113, 500: no bit
  Bytes b = device(g, 48);
  // Byte 0 is the kind of group, 1 for fax and 2 for e-mail, and byte 1 is the length of the name.
  // The name field runs from 2 to 33 and the member bitmap from 34 to 47.
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[1], 5);
  EXPECT_EQ(Bytes(b.begin() + 2, b.begin() + 7), hex("53616C6573"));
  EXPECT_TRUE(allBytes(b, 7, 34, 0xFF));
  // A member is a cleared bit, counted from the top bit of byte 34. Member 1 clears 0x80 and
  // member 8 clears 0x01, which leaves 0x7E. Member 9 clears the top bit of the next byte.
  EXPECT_EQ(b[34], 0x7E);
  EXPECT_EQ(b[35], 0x7F);
  // Member 99 has index 98, which is 12 bytes and 2 bits in. Byte 34 + 12 = 46 loses 0x20 and
  // becomes 0xDF. The 14 bytes hold 112 bits, so 113 has no place.
  EXPECT_EQ(b[46], 0xDF);
  for (size_t i = 36; i < 48; ++i) {
    if (i != 46) {
      EXPECT_EQ(b[i], 0xFF) << i;
    }
  }
  GroupEntry back;
  ASSERT_TRUE(back.decodeDeviceFmtData(b.data(), 48, 2));
  // The record holds no identifier, so the decoder takes the slot number plus one. Slot 2 gives 3
  // here, and slot 7 gives 8 for the e-mail group below.
  EXPECT_EQ(back.identifier(), 3);
  EXPECT_EQ(back.members(), (std::vector<std::uint16_t>{1, 8, 9, 99}));

  b[0] = 2;
  GroupEntry slot7;
  ASSERT_TRUE(slot7.decodeDeviceFmtData(b.data(), 48, 7));
  EXPECT_EQ(slot7.identifier(), 8);
  EXPECT_EQ(slot7.typeOfCatalog(), kCatalogEmailGroup);

  // A name length must be 1 to 32. Here 0 and 33 are the nearest values outside that range.
  for (int length : {0, 33}) {
    b[1] = static_cast<std::uint8_t>(length);
    EXPECT_FALSE(GroupEntry().decodeDeviceFmtData(b.data(), 48, 0));
  }
  EXPECT_FALSE(GroupEntry().decodeDeviceFmtData(b.data(), 47, 0));
  GroupEntry nameless;
  nameless.setAsFaxGroup();
  EXPECT_FALSE(nameless.encodeDeviceFmtData(b.data(), 48));
  // Names are cut at a whole character.
  GroupEntry longName;
  longName.setAsEmailGroup();
  longName.setName(euros(40));
  Bytes l = device(longName, 48);
  EXPECT_EQ(l[0], 2);
  // The 40-byte name is cut at 31 for the same reason as a personal entry's: the eleventh
  // three-byte character would end past byte 32.
  EXPECT_EQ(l[1], 31);
  GroupEntry lback;
  ASSERT_TRUE(lback.decodeDeviceFmtData(l.data(), 48, 6));
  EXPECT_EQ(lback.name(), euros(31));
}

TEST_F(RecordTest, ServerRiffFmtRecord) {
  ServerEntry s;
  Bytes empty = riff(s);
  // An unset text is a bare zero length, so an empty server takes 18 bytes, all of them zero.
  EXPECT_EQ(empty, hex("0000 0000 0000 0000 0000 0000 0000 0000 0000"));
  ServerEntry full;
  full.setIdentifier(31);
  full.setName("n");
  full.setTypeOfServer(ServerEntry::kFTPServer);
  full.setAddress("ftp.example.com");
  full.setPath("/in");
  full.setUserName("joe");
  full.setPassword("pw");
  full.setPortNumber(2121);
  Bytes b = riff(full);
  auto back = BaseEntry::createEntryByType(kCatalogServer);
  ASSERT_EQ(back->decodeRiffFmtData(b.data(), static_cast<int>(b.size())), static_cast<int>(b.size()));
  // As with the personal entry, the second encoding must repeat the first byte for byte, so no
  // stored field can get lost on the way.
  EXPECT_EQ(riff(*back), b);
  EXPECT_EQ(back->valueForKey("Password"), "pw");
  EXPECT_EQ(back->intValueForKey("Port Number"), 2121);
  // Cut before the port: 0.
  EXPECT_EQ(BaseEntry::createEntryByType(8)->decodeRiffFmtData(b.data(), static_cast<int>(b.size()) - 1), 0);
}

TEST_F(RecordTest, ServerDeviceRecord) {
  EXPECT_EQ(ServerEntry::defaltPortWithServerType(1), 21);
  EXPECT_EQ(ServerEntry::defaltPortWithServerType(2), 139);
  EXPECT_EQ(ServerEntry::defaltPortWithServerType(0), 0);
  EXPECT_EQ(ServerEntry::defaltPortWithServerType(3), 0);

  // The port takes four little-endian bytes at offset 8, and byte 1 tells how many of them matter:
  // one up to 255, two from 256. For example 5000 is 0x1388, stored as 88 13 00 00 with width 2.
  struct Port {
    std::uint16_t port;
    int width;
    const char* bytes;
  } ports[] = {{139, 1, "8B000000"}, {5000, 2, "88130000"}, {255, 1, "FF000000"}, {256, 2, "00010000"}};
  for (const Port& c : ports) {
    ServerEntry s;
    s.setName("n");
    s.setTypeOfServer(2);
    s.setPortNumber(c.port);
    Bytes b = device(s, 368);
    EXPECT_EQ(b[1], c.width) << c.port;
    EXPECT_EQ(Bytes(b.begin() + 8, b.begin() + 12), hex(c.bytes)) << c.port;
  }

  ServerEntry s;
  s.setName(std::string(40, 'n'));
  s.setTypeOfServer(1);
  s.setAddress(std::string(70, 'h'));
  s.setUserName(std::string(100, 'u'));
  s.setPassword(std::string(40, 'p'));
  s.setShareName(euros(40));
  s.setPath(std::string(96, 'd'));
  Bytes b = device(s, 368);
  // Server type and port width come first, then six lengths after cutting: name 40 to 32, address
  // 70 to 64, login 100 to 97, password 40 to 32, share name 40 to 31 at a whole character, path
  // 96 kept.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), hex("01 01 20 40 61 20 1F 60"));
  EXPECT_TRUE(allBytes(b, 205, 208, 0xFF));  // the login field holds 97 of its 100 bytes
  EXPECT_TRUE(allBytes(b, 108, 205, 'u'));
  ServerEntry back;
  ASSERT_TRUE(back.decodeDeviceFmtData(b.data(), 368, 4));
  // A server takes its identifier from the slot as a group does: slot 4 gives 5.
  EXPECT_EQ(back.identifier(), 5);
  EXPECT_EQ(back.typeOfServer(), 1);
  EXPECT_EQ(back.userName(), std::string(97, 'u'));
  EXPECT_EQ(back.password(), std::string(32, 'p'));
  EXPECT_EQ(back.shareName(), euros(31));
  EXPECT_EQ(back.path(), std::string(96, 'd'));

  ServerEntry nameless;
  nameless.setTypeOfServer(1);
  // The server encoder accepts an entry without a name and stores length 0, whereas the personal
  // and group encoders refuse one. The decoder then turns the record down.
  Bytes n = device(nameless, 368);
  EXPECT_EQ(n[2], 0);
  EXPECT_FALSE(ServerEntry().decodeDeviceFmtData(n.data(), 368, 0));
  ServerEntry typeZero;
  typeZero.setName("z");
  EXPECT_EQ(device(typeZero, 368)[0], 0);
  EXPECT_FALSE(typeZero.encodeDeviceFmtData(b.data(), 367));
  EXPECT_FALSE(ServerEntry().decodeDeviceFmtData(b.data(), 367, 0));
  // Lengths beyond their fields leave the text empty.
  b[3] = 65;
  b[4] = 98;
  ServerEntry over;
  ASSERT_TRUE(over.decodeDeviceFmtData(b.data(), 368, 0));
  EXPECT_EQ(over.address(), "");
  EXPECT_EQ(over.userName(), "");
}

TEST_F(RecordTest, EmailSettingsDeviceBlock) {
  EMail empty;
  // The buffer starts as 0xAA, so the zeros expected below must have been written by the encoder.
  Bytes b(256, 0xAA);
  ASSERT_TRUE(empty.encodeDeviceFmtData(b.data(), 256));
  EXPECT_TRUE(allBytes(b, 0, 256, 0));
  EMail back;
  // The old subject shows that decoding an empty block clears earlier values and does not leave
  // them standing.
  back.setSubject("old");
  ASSERT_TRUE(back.decodeDeviceFmtData(b.data(), 256));
  EXPECT_FALSE(back.subject());
  EXPECT_FALSE(back.content());

  // The subject has bytes 0 to 51 and the body 52 to 255. The encoder stores at most 50 and 200
  // bytes, so zeros always follow the text. Even a subject of 300 bytes must not reach the body.
  struct Case {
    size_t subject, body;
    size_t storedSubject, storedBody;
  } cases[] = {{60, 0, 50, 0}, {300, 0, 50, 0}, {0, 250, 0, 200}, {50, 200, 50, 200}, {3, 4, 3, 4}};
  for (const Case& c : cases) {
    EMail e;
    if (c.subject) e.setSubject(std::string(c.subject, 's'));
    if (c.body) e.setContent(std::string(c.body, 'b'));
    // The same buffer serves all cases, so the zero checks also catch text left over from a longer
    // case before.
    ASSERT_TRUE(e.encodeDeviceFmtData(b.data(), 256));
    EXPECT_TRUE(allBytes(b, 0, c.storedSubject, 's'));
    EXPECT_TRUE(allBytes(b, c.storedSubject, 52, 0));
    EXPECT_TRUE(allBytes(b, 52, 52 + c.storedBody, 'b'));
    EXPECT_TRUE(allBytes(b, 52 + c.storedBody, 256, 0));
    EMail r;
    ASSERT_TRUE(r.decodeDeviceFmtData(b.data(), 256));
    EXPECT_EQ(r.subject().value_or("").size(), c.storedSubject);
    EXPECT_EQ(r.content().value_or("").size(), c.storedBody);
  }
  // A subject cut at 50 bytes keeps whole characters and reads back.
  EMail u;
  u.setSubject(euros(60));
  ASSERT_TRUE(u.encodeDeviceFmtData(b.data(), 256));
  EMail ur;
  ASSERT_TRUE(ur.decodeDeviceFmtData(b.data(), 256));
  // The subject is really 58 bytes long. Sixteen whole characters after the first byte make 49,
  // and a seventeenth would end at 52, past the limit of 50.
  EXPECT_EQ(ur.subject(), euros(49));
  // A first byte of 0 means no subject, whatever follows.
  Bytes z(256, 0);
  z[1] = 'x';
  EMail zr;
  ASSERT_TRUE(zr.decodeDeviceFmtData(z.data(), 256));
  EXPECT_FALSE(zr.subject());
  // A block without any terminator is read within its fields.
  Bytes full(256, 'q');
  EMail fr;
  ASSERT_TRUE(fr.decodeDeviceFmtData(full.data(), 256));
  // Without a zero byte the reader takes each field to its end, 52 and 204 bytes, which is more
  // than the encoder ever stores.
  EXPECT_EQ(fr.subject()->size(), 52u);
  EXPECT_EQ(fr.content()->size(), 204u);
  EXPECT_FALSE(fr.decodeDeviceFmtData(full.data(), 255));
  EXPECT_FALSE(empty.encodeDeviceFmtData(full.data(), 255));
}

TEST_F(RecordTest, EmailSettingsRiffFmtRecord) {
  EMail e;
  e.setSubject("abc");
  Bytes b(static_cast<size_t>(e.sizeOfRiffFmtData()));
  ASSERT_EQ(e.encodeRiffFmtData(b.data(), static_cast<int>(b.size())), 8);
  // The e-mail settings carry no identifier: the record is just two texts, 6 bytes for the subject
  // and 2 for the missing body.
  EXPECT_EQ(b, hex("0400616263 00 0000"));
  // A second encoding gives the same bytes, so encoding leaves the settings as they were.
  Bytes again(8);
  e.encodeRiffFmtData(again.data(), 8);
  EXPECT_EQ(again, b);
  EMail r;
  ASSERT_EQ(r.decodeRiffFmtData(b.data(), 8), 8);
  EXPECT_EQ(r.subject(), "abc");
  // The unset body comes back as an empty text that is present. In the device block above, an
  // empty field comes back as no value at all.
  EXPECT_EQ(r.content(), "");
  EXPECT_EQ(r.typeOfCatalog(), 16);
  Bytes three(3);
  EXPECT_EQ(EMail().decodeRiffFmtData(three.data(), 3), 0);
  EXPECT_EQ(e.encodeRiffFmtData(b.data(), 7), 0);
}

TEST_F(RecordTest, FileTimes) {
  EXPECT_EQ(Utils::fileTimeSinceDate(core::Date{0}), 116444736000000000ULL);
  // Half a second survives in the file time as 5,000,000 units, but reading it back drops the
  // fraction and gives 1.0.
  EXPECT_EQ(Utils::fileTimeSinceDate(core::Date{1.5}), 116444736015000000ULL);
  EXPECT_EQ(Utils::dateWithFileTime(116444736015000000ULL).secondsSince1970, 1.0);
  EXPECT_EQ(Utils::dateWithFileTime(Utils::fileTimeSinceDate(core::Date{kNow})).secondsSince1970, kNow);
  // Dates outside the range are clamped. This one lies before the year 1601, where file times
  // begin, and gives 0, while 1e13 seconds would need 1e20 units and gives the largest 64-bit
  // value.
  EXPECT_EQ(Utils::fileTimeSinceDate(core::Date{-2e10}), 0u);
  EXPECT_EQ(Utils::fileTimeSinceDate(core::Date{1e13}), UINT64_MAX);
}

TEST_F(RecordTest, PCFaxEntryRecord) {
  // An entry takes its date from the clock when it is constructed, so the clock stands at 1000 for
  // that one line. Moving it to kNow afterwards shows that encoding a clean entry does not stamp
  // it again.
  core::Clock::useVirtualTime(core::Date{1000});
  LocalPersonalEntry fresh;
  core::Clock::useVirtualTime(core::Date{kNow});
  Bytes b = riff(fresh);
  // The identifier and four empty texts take 10 bytes, and the file time adds 8 at the end.
  ASSERT_EQ(b.size(), 18u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 10), Bytes(10, 0));
  EXPECT_EQ(GetLE64(b.data() + 10), Utils::fileTimeSinceDate(core::Date{1000}));  // clean: its own date

  fresh.setDirty(true);
  Bytes stamped = riff(fresh);
  EXPECT_EQ(GetLE64(stamped.data() + 10), Utils::fileTimeSinceDate(core::Date{kNow}));
  EXPECT_EQ(fresh.updatedOn().secondsSince1970, kNow);

  LocalPersonalEntry full;
  full.setIdentifier(500);
  full.setName("Lee");
  full.setFaxNumber("0456");
  full.setCompany("Acme");
  full.setNote("n");
  // The fraction is there to be lost: 1299334020.9 must read back as 1299334020.0.
  full.setUpdatedOn(core::Date{1299334020.9});
  Bytes f = riff(full);
  auto back = BaseEntry::createEntryByType(kCatalogLocalPersonal);
  ASSERT_EQ(back->decodeRiffFmtData(f.data(), static_cast<int>(f.size())), static_cast<int>(f.size()));
  EXPECT_EQ(back->identifier(), 500);
  EXPECT_EQ(back->valueForKey("Company"), "Acme");
  EXPECT_EQ(back->updatedOn().secondsSince1970, 1299334020.0);  // whole seconds
  // The date closes the record, so a record one byte short cuts into it and is refused as a whole.
  EXPECT_EQ(back->decodeRiffFmtData(f.data(), static_cast<int>(f.size()) - 1), 0);
  EXPECT_EQ(BaseEntry::createEntryByType(32)->decodeRiffFmtData(f.data(), 17), 0);
}

TEST_F(RecordTest, BookPathsInDocuments) {
  std::string home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", "/Users/user", 1);
  // A plain name and a name in a subfolder are both placed under Documents in the home folder.
  EXPECT_EQ(Utils::fullPathName("Default.dma"), "/Users/user/Documents/Default.dma");
  EXPECT_EQ(Utils::fullPathName("Old/office.dma"), "/Users/user/Documents/Old/office.dma");
  // Every name that could leave Documents, or names no file, is refused.
  for (const char* bad : {"", ".", "..", "../Default.dma", "/etc/passwd", "Old/../../x.dma", "Old//x.dma",
                          "Old/./x.dma", "Old/", "./x.dma", "x/.."}) {
    // The two functions have to agree: an empty path is how fullPathName refuses a name.
    EXPECT_EQ(Utils::fullPathName(bad), "") << bad;
    EXPECT_FALSE(Utils::isBookNameInDocuments(bad)) << bad;
  }
  setenv("HOME", home.c_str(), 1);
}

TEST_F(RecordTest, DecodersStayInsideShortBuffers) {
  // Every prefix of a valid record is decoded from an exact-size copy: the sanitizers see any
  // read past it, and no prefix shorter than the record is accepted whole.
  PersonalEntry p;
  p.setIdentifier(2);
  p.setName("name");
  p.setFaxNumber("123");
  GroupEntry g;
  g.setAsPCFaxGroup();
  g.setName("g");
  g.addGroupMember(4);
  ServerEntry s;
  s.setName("s");
  s.setAddress("h");
  LocalPersonalEntry l;
  l.setName("l");
  // The catalog number creates the decoder, so it must name the same kind as the entry whose bytes
  // it will read.
  struct Case {
    BaseEntry* entry;
    int catalog;
  } cases[] = {{&p, 1}, {&g, 64}, {&s, 8}, {&l, 32}};
  for (const Case& c : cases) {
    Bytes full = riff(*c.entry);
    for (size_t n = 0; n < full.size(); ++n) {
      Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
      auto e = BaseEntry::createEntryByType(c.catalog);
      // At length 0 the decoder gets a null pointer, so the empty input is covered as well.
      int r = e->decodeRiffFmtData(prefix.empty() ? nullptr : prefix.data(), static_cast<int>(n));
      EXPECT_LE(r, static_cast<int>(n));
      EXPECT_NE(r, static_cast<int>(full.size()));
    }
  }
}
