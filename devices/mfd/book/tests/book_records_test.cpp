// The simulated device's records, tables and backup loading, byte for byte against hand-built figures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "book/BookBackup.h"
#include "book/BookProtocol.h"
#include "book/BookRecords.h"

using namespace mfd;

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes from text: hex pairs, and 'quoted' ASCII runs, separated by blanks.
Bytes bytes(const std::string& text) {
  // Example: "01 'ab'" becomes 01 61 62. Blanks inside quotes are kept. Quotes must be closed and
  // hex digits must come in pairs, since neither is checked.
  Bytes out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
    } else if (text[i] == '\'') {
      size_t end = text.find('\'', i + 1);
      out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(i + 1),
                 text.begin() + static_cast<std::ptrdiff_t>(end));
      i = end + 1;
    } else {
      out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
      i += 2;
    }
  }
  return out;
}

// A record of size bytes, all 0xFF but the given runs.
Bytes record(size_t size, std::initializer_list<std::pair<size_t, Bytes>> runs) {
  // The runs must fit into size, because std::copy does not check it. Where two overlap, the later
  // one wins.
  Bytes r(size, 0xFF);
  for (const auto& [at, run] : runs)
    std::copy(run.begin(), run.end(), r.begin() + static_cast<std::ptrdiff_t>(at));
  return r;
}

TEST(BookRecords, TableShapesAreTheDevicesOwn) {
  struct Case {
    int catalog;
    uint8_t read;
    uint32_t record, slots, size;
  };
  // The size is record length times slots: 160 * 99 = 15840, 48 * 16 = 768, 368 * 32 = 11776.
  for (Case c : {Case{1, 0x21, 160, 99, 15840}, Case{6, 0x22, 48, 16, 768}, Case{8, 0x23, 368, 32, 11776},
                 Case{16, 0x24, 256, 1, 256}}) {
    const TableShape* s = shapeOfTable(c.catalog);
    ASSERT_NE(s, nullptr) << c.catalog;
    EXPECT_EQ(s->readCommand, c.read);
    EXPECT_EQ(s->recordSize, c.record);
    EXPECT_EQ(s->slots, c.slots);
    EXPECT_EQ(s->size(), c.size);
    // Compares pointers: looking a table up by catalog or by command must give the very same shape
    // object.
    EXPECT_EQ(shapeOfCommand(c.read), s);
    // The write command is the read command plus 0x20, as in 0x24 and 0x44 for the e-mail table.
    EXPECT_EQ(shapeOfCommand(static_cast<uint8_t>(c.read + 0x20)), s);
  }
  // Catalogs look like bit values, but 2, 4 and 32 have no table, and neither has a neighbour such
  // as 7 or 15.
  for (int other : {0, 2, 4, 7, 15, 32}) EXPECT_EQ(shapeOfTable(other), nullptr) << other;
  EXPECT_EQ(shapeOfCommand(0x25), nullptr);
  EXPECT_EQ(shapeOfCommand(0x10), nullptr);
}

TEST(BookRecords, PersonalRecordLayout) {
  Bytes out(160);
  // Name at 0, e-mail address at 32, fax number at 96, and from 148 on the ID and the three
  // lengths. Unused bytes stay 0xFF, and a length of 0 marks the missing address.
  ASSERT_TRUE(encodePersonal({7, "abc", "", "0123"}, out.data(), out.size()));
  EXPECT_EQ(out, record(160, {{0, bytes("'abc'")}, {96, bytes("'0123'")}, {148, bytes("07 03 00 04")}}));
  // Encodes into the room used before. Comparing all 160 bytes shows that the leftovers of the
  // first record are overwritten.
  ASSERT_TRUE(encodePersonal({99, "Bo", "bo@x.org", "1"}, out.data(), out.size()));
  EXPECT_EQ(out, record(160, {{0, bytes("'Bo'")},
                              {32, bytes("'bo@x.org'")},
                              {96, bytes("'1'")},
                              {148, bytes("63 02 08 01")}}));
  EXPECT_EQ(decodePersonal(out.data(), out.size()), (PersonalRecord{99, "Bo", "bo@x.org", "1"}));

  // Long texts fill their fields; a name cut inside a character loses the whole character.
  PersonalRecord longOne{1, std::string(40, 'n'), std::string(70, 'e'), std::string(300, '5')};
  // The fields hold 32, 64 and 52 bytes, and the offsets follow from that: 32, 32 + 64 = 96, 96 +
  // 52 = 148. Longer texts are cut and not refused.
  ASSERT_TRUE(encodePersonal(longOne, out.data(), out.size()));
  EXPECT_EQ(out[149], 32);
  EXPECT_EQ(out[150], 64);
  EXPECT_EQ(out[151], 52);
  EXPECT_EQ(out[95], 'e');
  EXPECT_EQ(out[147], '5');
  std::string umlauts = std::string(31, 'a') + "\xC3\xA4\xC3\xA4";  // byte 32 falls inside the first ä
  // Each umlaut takes two bytes. Cutting at 32 would keep the first half of one, so the encoder
  // goes back to 31 and leaves byte 31 as filler.
  ASSERT_TRUE(encodePersonal({1, umlauts, "", "1"}, out.data(), out.size()));
  EXPECT_EQ(out[149], 31);
  EXPECT_EQ(out[31], 0xFF);

  // What the device cannot hold is refused and leaves the room untouched.
  Bytes untouched(160, 0x55);
  // In turn: no name, no fax number, and IDs just below and just above the range of 1 to 99.
  for (const PersonalRecord& bad : {PersonalRecord{1, "", "", "1"}, PersonalRecord{1, "x", "", ""},
                                    PersonalRecord{0, "x", "", "1"}, PersonalRecord{100, "x", "", "1"}}) {
    EXPECT_FALSE(encodePersonal(bad, untouched.data(), untouched.size())) << int(bad.id) << bad.name;
    EXPECT_EQ(untouched, Bytes(160, 0x55));
  }
  // A room one byte shorter than the record is refused even though the data itself is fine.
  EXPECT_FALSE(encodePersonal({1, "x", "", "1"}, out.data(), 159));
}

TEST(BookRecords, PersonalRecordsTheDeviceRefuses) {
  struct Case {
    uint8_t id, nameLength, emailLength, faxLength;
    bool accepted;
    const char* email;
    const char* fax;
  };
  // A record needs an ID of 1 to 99, a name of 1 to 32 bytes and at least one usable contact. A
  // fax length of 53 is over the field's 52: with no address the record is refused, with a 10-byte
  // address it is accepted and the fax number reads as empty. An e-mail length of 0xFF counts as
  // no address.
  for (Case c :
       {Case{0, 3, 0, 4, false, "", ""}, Case{100, 3, 0, 4, false, "", ""},
        Case{0xFF, 3, 0, 4, false, "", ""}, Case{5, 0, 0, 4, false, "", ""}, Case{5, 33, 0, 4, false, "", ""},
        Case{5, 3, 0, 53, false, "", ""}, Case{5, 3, 10, 53, true, "eeeeeeeeee", ""},
        Case{5, 3, 0xFF, 4, true, "", "ffff"}, Case{5, 3, 0, 0, false, "", ""}}) {
    Bytes r(160, 0xFF);
    // The fields are filled to the end with letters, so a text cut at the wrong length shows in
    // the comparison.
    std::memset(r.data(), 'n', 32);
    std::memset(r.data() + 32, 'e', 64);
    std::memset(r.data() + 96, 'f', 52);
    r[148] = c.id;
    r[149] = c.nameLength;
    r[150] = c.emailLength;
    r[151] = c.faxLength;
    std::optional<PersonalRecord> got = decodePersonal(r.data(), r.size());
    // Has to be an ASSERT with the case's values in its message, as the loop gives no other hint
    // which case failed.
    ASSERT_EQ(got.has_value(), c.accepted)
        << int(c.id) << "/" << int(c.nameLength) << "/" << int(c.faxLength);
    if (got) {
      EXPECT_EQ(got->email, c.email);
      EXPECT_EQ(got->fax, c.fax);
      EXPECT_EQ(got->name, "nnn");
    }
  }
}

TEST(BookRecords, GroupRecordLayoutAndMemberBitmap) {
  Bytes out(48);
  // A member is a cleared bit, counted from the highest bit of byte 34. IDs 1 and 8 clear both
  // ends of that byte (7E), 9 the top of byte 35 (7F). For 99, (99 - 1) / 8 is 12 with rest 2, so
  // byte 46 loses 0x20 (DF). IDs 0 and 113 have no bit and are dropped.
  ASSERT_TRUE(encodeGroup({1, "Team", {1, 8, 9, 99, 0, 113}}, out.data(), out.size()));
  EXPECT_EQ(out, record(48, {{0, bytes("01 04 'Team'")}, {34, bytes("7E 7F")}, {46, bytes("DF")}}));
  EXPECT_EQ(decodeGroup(out.data(), out.size()), (GroupRecord{1, "Team", {1, 8, 9, 99}}));
  ASSERT_TRUE(encodeGroup({2, "Mail", {}}, out.data(), out.size()));
  EXPECT_EQ(out, record(48, {{0, bytes("02 04 'Mail'")}}));  // no members: 14 bytes of 0xFF
  EXPECT_EQ(decodeGroup(out.data(), out.size())->members, std::vector<uint16_t>{});
  // ID 112 is the lowest bit of the last byte, 47. The name is cut to 32 bytes, which fill the
  // room between byte 2 and the bitmap at 34.
  ASSERT_TRUE(encodeGroup({2, std::string(40, 'g'), {112}}, out.data(), out.size()));
  EXPECT_EQ(out[1], 32);
  EXPECT_EQ(out[47], 0xFE);

  EXPECT_FALSE(encodeGroup({1, "", {1}}, out.data(), out.size()));
  // The encoder takes kinds 1 and 2 but not 3, while the decoder below passes an unknown kind on.
  EXPECT_FALSE(encodeGroup({3, "PC", {1}}, out.data(), out.size()));
  // Zero, one more than the field holds, and the filler value of an empty slot.
  for (uint8_t nameLength : {0, 33, 0xFF}) {
    Bytes r = record(48, {{0, bytes("01")}, {1, Bytes{nameLength}}});
    EXPECT_FALSE(decodeGroup(r.data(), r.size())) << int(nameLength);
  }
  Bytes odd = record(48, {{0, bytes("05 01 'x'")}});
  EXPECT_EQ(decodeGroup(odd.data(), odd.size())->kind, 5);  // the kind is read as it stands
}

TEST(BookRecords, ServerRecordLayout) {
  Bytes out(368);
  ServerRecord ftp{1, 139, "Files", "10.0.0.4", "user", "secret", "share", "/in"};
  // The 12-byte head holds the kind twice, then the lengths of the six texts in the order of the
  // initializer, then the port with the lowest byte first: 139 is 8B 00 00 00. The texts start at
  // 12, 44, 108, 208, 240 and 272.
  ASSERT_TRUE(encodeServer(ftp, out.data(), out.size()));
  EXPECT_EQ(out, record(368, {{0, bytes("01 01 05 08 04 06 05 03 8B 00 00 00 'Files'")},
                              {44, bytes("'10.0.0.4'")},
                              {108, bytes("'user'")},
                              {208, bytes("'secret'")},
                              {240, bytes("'share'")},
                              {272, bytes("'/in'")}}));
  EXPECT_EQ(decodeServer(out.data(), out.size()), ftp);

  ServerRecord smb{2, 5000, "Archive", "", std::string(100, 'l'), "", "", ""};
  ASSERT_TRUE(encodeServer(smb, out.data(), out.size()));
  // The login of 100 characters is cut to 97 (0x61), and port 5000 is 0x1388, stored as 88 13.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), bytes("02 02 07 00 61 00 00 00 88 13 00 00"));
  EXPECT_EQ(out[204], 'l');
  // The login starts at 108, so its 97 bytes end at 204. The three bytes up to the next field at
  // 208 are filler that no length may reach.
  EXPECT_EQ(Bytes(out.begin() + 205, out.begin() + 208), bytes("FF FF FF"));
  // Shortens the expected record to what the device kept, so the decoded one can be compared as a
  // whole.
  smb.login.resize(97);
  EXPECT_EQ(decodeServer(out.data(), out.size()), smb);

  // An empty name is refused, and so is a kind of 0 on the next line.
  EXPECT_FALSE(encodeServer({1, 21, "", "h", "", "", "", ""}, out.data(), out.size()));
  EXPECT_FALSE(encodeServer({0, 21, "n", "h", "", "", "", ""}, out.data(), out.size()));
  // A length byte out of its field's range leaves that text empty; only the name's refuses the record.
  Bytes r = record(368, {{0, bytes("01 01 01 41 62 21 21 61 15 00 AA BB 'n'")}, {44, Bytes(64, 'h')}});
  // The length bytes are each one over their field: 0x41 is 65 for a host of 64, 0x62 is 98 for a
  // login of 97, 0x61 is 97 for a path of 96.
  std::optional<ServerRecord> got = decodeServer(r.data(), r.size());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->port, 21);  // the upper two bytes of the port are not used
  EXPECT_EQ(got->host, "");
  EXPECT_EQ(got->login, "");
  EXPECT_EQ(got->path, "");
  // The name field holds 32 bytes, and a server without a readable name is no entry.
  r[2] = 33;
  EXPECT_FALSE(decodeServer(r.data(), r.size()));
}

TEST(BookRecords, EmailBlockLayout) {
  // Starts from 0xEE so that bytes the encoder fails to write would show. Unlike the other
  // records, the e-mail block is filled with zeros.
  Bytes out(256, 0xEE);
  ASSERT_TRUE(encodeEmail({}, out.data(), out.size()));
  EXPECT_EQ(out, Bytes(256, 0));
  EXPECT_EQ(decodeEmail(out.data(), out.size()), EmailSettings{});
  ASSERT_TRUE(encodeEmail({"Scan", "Attached."}, out.data(), out.size()));
  Bytes expected(256, 0);
  std::memcpy(expected.data(), "Scan", 4);
  // The subject starts at 0 and the body at 52; the block has no length bytes.
  std::memcpy(expected.data() + 52, "Attached.", 9);
  EXPECT_EQ(out, expected);

  ASSERT_TRUE(encodeEmail({std::string(60, 's'), std::string(250, 'b')}, out.data(), out.size()));
  // The subject keeps 50 of its 52 bytes and the body 200 of its 204, so at least one zero follows
  // each text and marks its end.
  EXPECT_EQ(std::string(out.begin(), out.begin() + 52), std::string(50, 's') + std::string(2, '\0'));
  EXPECT_EQ(std::string(out.begin() + 52, out.end()), std::string(200, 'b') + std::string(4, '\0'));
  EXPECT_EQ(decodeEmail(out.data(), out.size()),
            (EmailSettings{std::string(50, 's'), std::string(200, 'b')}));
  // A text ends at its first zero, so a zero in front empties the subject whatever comes after it.
  out[0] = 0;
  EXPECT_EQ(decodeEmail(out.data(), out.size())->subject, "");
  EXPECT_FALSE(decodeEmail(out.data(), 255));
}

TEST(BookRecords, TablesPlaceEntriesBySlotAndSkipEmptySlots) {
  Bytes groups(768, 0xFF);
  // The map's key is the slot number plus 1, since a group record has no ID of its own: slots 1
  // and 6 come back as 2 and 7.
  ASSERT_TRUE(encodeGroup({1, "Fax", {3}}, groups.data() + 1 * 48, 48));
  ASSERT_TRUE(encodeGroup({2, "Mail", {5}}, groups.data() + 6 * 48, 48));
  std::map<int, GroupRecord> g = groupEntries(groups);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g.at(2).kind, 1);
  EXPECT_EQ(g.at(7).kind, 2);

  Bytes servers(11776, 0xFF);
  ASSERT_TRUE(encodeServer({1, 21, "Four", "h", "", "", "", ""}, servers.data() + 3 * 368, 368));
  ASSERT_TRUE(encodeServer({1, 21, "Five", "h", "", "", "", ""}, servers.data() + 4 * 368, 368));
  servers[3 * 368] = 0x00;  // a slot opening with 0x00 is empty
  // Slot 3 was encoded properly and then had its first byte cleared; the rest of its data must not
  // bring it back. Slot 4 comes back under key 5.
  std::map<int, ServerRecord> s = serverEntries(servers);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s.at(5).name, "Five");

  // A personal record carries its own ID; the slot it sits in does not name it.
  Bytes personal(15840, 0xFF);
  ASSERT_TRUE(encodePersonal({1, "First", "", "1"}, personal.data(), 160));
  // The last slot, 98, holds ID 42, and the entry has to appear under 42 and not 99.
  ASSERT_TRUE(encodePersonal({42, "Moved", "", "2"}, personal.data() + 98 * 160, 160));
  std::map<int, PersonalRecord> p = personalEntries(personal);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p.at(1).name, "First");
  EXPECT_EQ(p.at(42).name, "Moved");
}

// A backup file: the magic, then records of (length, type, body).
Bytes backupFile(std::initializer_list<std::pair<int32_t, Bytes>> records) {
  // The length counts the body without the 8-byte record head. Of the type just the low byte is
  // written, so types passed in must lie between 0 and 255.
  Bytes file = bytes("'DPRN0100'");
  for (const auto& [type, body] : records) {
    uint32_t n = static_cast<uint32_t>(body.size());
    Bytes head = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24), uint8_t(type), 0, 0, 0};
    file.insert(file.end(), head.begin(), head.end());
    file.insert(file.end(), body.begin(), body.end());
  }
  return file;
}

// A 16-bit ID, then name, fax number and e-mail address. Each text has a 16-bit count in front
// that includes its closing zero, so "Alice" has 6; an absent text is a count of 0 with nothing
// after it.
const Bytes kAlice = bytes("05 00 06 00 'Alice' 00 08 00 '0123456' 00 00 00");
const Bytes kNoContact = bytes("03 00 04 00 'abc' 00 00 00 00 00");
// After the name come a 32-bit member count and the member IDs as 32-bit values, here 2 and 5.
const Bytes kFaxGroup = bytes("01 00 04 00 'abc' 00 02 00 00 00 02 00 00 00 05 00 00 00");
// Fax groups come first in the group table and mail groups are stored with their own numbering, so
// 3 becomes 3 + 6 = 9.
const Bytes kMailGroup = bytes("03 00 02 00 'm' 00 01 00 00 00 05 00 00 00");  // stored ID 3: ID 9
// In order: ID 2, name, kind 1, host, an empty text, path, login, password, and the port as 16
// bits, 0x15 = 21. The order differs from the one in the table record, where the path comes last.
const Bytes kServer = bytes(
    "02 00 08 00 'Archive' 00 01 00 09 00 '10.0.0.8' 00 00 00 04 00 '/in' 00 05 00 'scan' 00"
    " 07 00 's3cret' 00 15 00");
// Subject and an empty body; there is no ID, as the device has a single e-mail block.
const Bytes kEmail = bytes("04 00 'abc' 00 00 00");

TEST(BookBackup, LoadsEveryKindOfRecordIntoItsSlot) {
  Bytes file =
      backupFile({{1, kAlice}, {1, kNoContact}, {2, kFaxGroup}, {4, kMailGroup}, {8, kServer}, {16, kEmail}});
  std::string error;
  // The tables are returned as a value of their own, so a file that turns out bad half-way cannot
  // leave a mixture behind.
  std::optional<BookTables> t = readBackup(file.data(), file.size(), error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(personalEntries(t->personal), (std::map<int, PersonalRecord>{{5, {5, "Alice", "", "0123456"}}}));
  EXPECT_EQ(t->personal[2 * 160], 0xFF);  // ID 3 has no contact: the device holds nothing for it
  Bytes alice(160);
  ASSERT_TRUE(encodePersonal({5, "Alice", "", "0123456"}, alice.data(), 160));
  // Checks the raw slot as well, because personalEntries goes by the ID in the record and would
  // not notice a wrong slot.
  EXPECT_TRUE(std::equal(alice.begin(), alice.end(), t->personal.begin() + 4 * 160));
  // The key 9 confirms the shift of the mail group, and its kind becomes 2 in the table.
  EXPECT_EQ(groupEntries(t->groups),
            (std::map<int, GroupRecord>{{1, {1, "abc", {2, 5}}}, {9, {2, "m", {5}}}}));
  EXPECT_EQ(serverEntries(t->servers),
            (std::map<int, ServerRecord>{{2, {1, 21, "Archive", "10.0.0.8", "scan", "s3cret", "", "/in"}}}));
  // An e-mail record replaces the whole block, so the body reads as empty and not as filler.
  EXPECT_EQ(decodeEmail(t->email.data(), t->email.size()), (EmailSettings{"abc", ""}));

  // The magic alone is a valid backup. The tables then hold nothing but filler, the e-mail block
  // included.
  Bytes empty = backupFile({});
  t = readBackup(empty.data(), empty.size(), error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->personal, Bytes(15840, 0xFF));
  EXPECT_EQ(t->email, Bytes(256, 0xFF));
  empty[7] = '7';  // the eighth byte of the magic is not examined
  EXPECT_TRUE(readBackup(empty.data(), empty.size(), error));
}

TEST(BookBackup, RefusesFilesItCannotReadWhole) {
  Bytes cut = backupFile({{1, kAlice}});
  cut.pop_back();
  Bytes negative = backupFile({{1, kAlice}});
  // Sets the top byte of the first record's length, just behind the 8-byte magic. 22 becomes
  // 0x80000016, which is negative as a signed 32-bit number.
  negative[8 + 3] = 0x80;
  Bytes shortHeader = backupFile({{1, kAlice}});
  // Three stray bytes after a good record are too few for another 8-byte record head; the file is
  // refused although its first record could be read.
  shortHeader.insert(shortHeader.end(), {1, 0, 0});
  // Claims three members but brings two.
  Bytes tooManyMembers = bytes("01 00 02 00 'g' 00 03 00 00 00 02 00 00 00 05 00 00 00");
  // Announces a name of 9 bytes with 3 left in the record.
  Bytes textPastEnd = bytes("05 00 09 00 'Al' 00");
  Bytes personal100 = bytes("64 00 02 00 'x' 00 02 00 '1' 00 00 00");
  // Group IDs from 7 on belong to the mail groups, so a fax group may not claim one.
  Bytes faxGroup7 = bytes("07 00 02 00 'g' 00 00 00 00 00");
  struct Case {
    const char* what;
    Bytes file;
  };
  for (const Case& c : {Case{"cut record", cut}, Case{"negative length", negative},
                        Case{"short header", shortHeader}, Case{"unknown type", backupFile({{99, kEmail}})},
                        Case{"members past the end", backupFile({{2, tooManyMembers}})},
                        Case{"text past the end", backupFile({{1, textPastEnd}})},
                        Case{"personal ID 100", backupFile({{1, personal100}})},
                        Case{"fax group ID 7", backupFile({{2, faxGroup7}})},
                        Case{"wrong magic", bytes("'DPCF0100'")}, Case{"seven bytes", bytes("'DPRN010'")}}) {
    std::string error;
    EXPECT_FALSE(readBackup(c.file.data(), c.file.size(), error)) << c.what;
    // A refusal must come with a message, since callers print it as the reason.
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

}  // namespace
