// Tests of the entry base: factory, RiffFmt strings, keys and their formats, search and info texts.
#include <gtest/gtest.h>

#include "core/text.h"
#include "model/EMail.h"
#include "model/GroupEntry.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"
#include "model/ServerEntry.h"
#include "model_fixture.h"

using namespace model;

// Drives the entry classes through their shared interface: made by catalog type, written to and
// read from RiffFmt bytes, set and read by key, searched, and printed as info text. Setters fill
// an entry, and the same values are then expected back through valueForKey, a decoded record or a
// text view. Expected times all come from the clock of ModelTest, which shows as 2011-03-05 14:07,
// so the tests that read dates need this fixture.
class EntryTest : public ModelTest {};

// Types 4, 6 and 10 all give an entry that reports catalog 4, so the type asked for is not always
// the type reported.
TEST_F(EntryTest, FactoryByCatalogType) {
  struct Case {
    int type;
    int catalog;  // 0: no entry
  } cases[] = {{1, 1},  {2, 2},   {4, 4},   {6, 4}, {8, 8},  {10, 4},
               {16, 0}, {32, 32}, {64, 64}, {0, 0}, {128, 0}};
  for (const Case& c : cases) {
    auto e = BaseEntry::createEntryByType(c.type);
    if (c.catalog == 0) {
      EXPECT_FALSE(e) << c.type;
      continue;
    }
    // An ASSERT, since the lines after it dereference the entry.
    ASSERT_TRUE(e) << c.type;
    EXPECT_EQ(e->typeOfCatalog(), c.catalog) << c.type;
    EXPECT_EQ(e->identifier(), 0);
    EXPECT_FALSE(e->name());
    EXPECT_FALSE(e->isDirty());
    EXPECT_EQ(e->updatedOn().secondsSince1970, kNow);
  }
  // The argument is a bit mask: 15 is 1 + 2 + 4 + 8, the device catalogs together.
  EXPECT_TRUE(IsDeviceCatalog(15));
  EXPECT_FALSE(IsDeviceCatalog(32));
}

// A string is a two-byte length, low byte first, then the text and a NUL that the length counts:
// "abc" gives 04 00, three letters and 00. An empty or absent text is the bare length 0. In a room
// of 5, 2 bytes go to the length and 1 to the NUL, which leaves "ab".
TEST_F(EntryTest, RiffFmtStringEncoding) {
  struct Case {
    std::optional<std::string> text;
    int room;
    std::string bytes;
  } cases[] = {
      {std::nullopt, 8, "0000"},
      {"", 8, "0000"},
      {"abc", 8, "0400616263 00"},
      {"abc", 2, "0000"},
      {"abc", 3, "010000"},
      {"abc", 5, "03006162 00"},
      // A room cut never splits a character: é (C3 A9) does not fit in 1 byte of text.
      {"a\xC3\xA9", 5, "02006100"},
  };
  for (const Case& c : cases) {
    // The filler EE makes a byte that the encoder counts but does not write differ from the
    // expected zeros.
    Bytes buffer(static_cast<size_t>(c.room), 0xEE);
    int n = BaseEntry::encodeString(c.text, buffer.data(), c.room);
    Bytes want = hex(c.bytes);
    // The size must match before the bytes are compared, because n is used as an offset into the
    // buffer.
    ASSERT_EQ(n, static_cast<int>(want.size())) << c.text.value_or("(none)") << " room " << c.room;
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + n), want);
  }
  EXPECT_EQ(BaseEntry::encodeString("abc", nullptr, 8), 0);
  Bytes one(1);
  // A room of 1 cannot hold the length field, so nothing is written.
  EXPECT_EQ(BaseEntry::encodeString("", one.data(), 1), 0);
}

// The bytes consumed are 2 plus the length, capped at the room, so a reader can step past a text
// it had to reject. With length 9 and 3 bytes left, the last byte is taken for the NUL and "ab"
// remains. A character cut at the end empties the whole text here, unlike in device texts.
TEST_F(EntryTest, RiffFmtStringDecoding) {
  struct Case {
    std::string bytes;
    int consumed;
    std::string text;
  } cases[] = {
      {"0000", 2, ""},
      {"0100 00", 3, ""},
      {"0400 616263 00", 6, "abc"},
      {"0900 616263", 5, "ab"},  // L beyond the room: cut to the room, whole room consumed
      {"0300 C328 00", 5, ""},   // not UTF-8: empty, length still consumed
      {"0300 C3A9 00", 5, "\xC3\xA9"},
      {"0200 C3 00", 4, ""},  // cut inside a character
  };
  for (const Case& c : cases) {
    Bytes b = hex(c.bytes);
    // Starts without a value, so the ASSERT below proves that the decoder sets one even when the
    // text is empty.
    std::optional<std::string> text;
    EXPECT_EQ(BaseEntry::decodeString(&text, b.data(), static_cast<int>(b.size())), c.consumed) << c.bytes;
    ASSERT_TRUE(text) << c.bytes;
    EXPECT_EQ(*text, c.text) << c.bytes;
  }
  Bytes b = hex("00");
  // The old value must go: input too short for a length field consumes nothing and leaves the text
  // absent, not empty.
  std::optional<std::string> text = "x";
  EXPECT_EQ(BaseEntry::decodeString(&text, b.data(), 1), 0);
  EXPECT_FALSE(text);
  EXPECT_EQ(BaseEntry::decodeString(nullptr, b.data(), 1), 0);
}

TEST_F(EntryTest, RiffFmtTextsStopBelowTheSixteenBitLength) {
  // 1 + 2 x 40000 bytes: the limit of 65534 bytes falls inside an é and the text is cut before it.
  std::string text = "a";
  // The leading "a" puts each é at an odd offset, so byte 65533, the last one within the limit, is
  // the first half of an é.
  for (int i = 0; i < 40000; ++i) text += "\xC3\xA9";
  EXPECT_EQ(RiffFmtStringSize(text), 2 + 65533 + 1);
  Bytes buffer(70000);
  int n = BaseEntry::encodeString(text, buffer.data(), static_cast<int>(buffer.size()));
  EXPECT_EQ(n, RiffFmtStringSize(text));
  std::optional<std::string> back;
  EXPECT_EQ(BaseEntry::decodeString(&back, buffer.data(), n), n);
  EXPECT_EQ(back->size(), 65533u);
  EXPECT_TRUE(core::isValidUtf8(*back));
  // A 65534-byte text is exactly the limit: length FF FF.
  std::string longest(65534, 'x');
  n = BaseEntry::encodeString(longest, buffer.data(), static_cast<int>(buffer.size()));
  // 2 + 65534 + 1; the stored length is 65535, the most that two bytes can hold.
  EXPECT_EQ(n, 65537);
  EXPECT_EQ(buffer[0], 0xFF);
  EXPECT_EQ(buffer[1], 0xFF);
  // The record size and the encoder agree for an entry with such a name.
  PersonalEntry p;
  p.setName(std::string(100000, 'n'));
  p.setFaxNumber("1");
  // The buffer has exactly the announced size, so a size that counted all 100000 bytes of the name
  // would differ from what the encoder returns.
  Bytes record(static_cast<size_t>(p.sizeOfRiffFmtData()));
  EXPECT_EQ(p.encodeRiffFmtData(record.data(), static_cast<int>(record.size())), p.sizeOfRiffFmtData());
  PersonalEntry q;
  EXPECT_EQ(q.decodeRiffFmtData(record.data(), static_cast<int>(record.size())), p.sizeOfRiffFmtData());
  EXPECT_EQ(q.name()->size(), 65534u);
  EXPECT_EQ(q.faxNumber(), "1");
}

// The number is padded to three digits but never cut. Text is read up to the first character that
// is no digit, and the result is kept in 16 bits: 65537 becomes 1 and -1 becomes 65535.
TEST_F(EntryTest, IdKeyFormatsAndParses) {
  PersonalEntry p;
  struct Read {
    int id;
    const char* shown;
  } reads[] = {{5, "005"}, {7, "007"}, {321, "321"}, {0, "000"}, {65535, "65535"}};
  for (const Read& r : reads) {
    p.setIdentifier(static_cast<std::uint16_t>(r.id));
    EXPECT_EQ(p.valueForKey("ID"), r.shown);
  }
  struct Write {
    const char* text;
    int id;
  } writes[] = {{"12abc", 12}, {"abc", 0}, {"65537", 1}, {" 42", 42}, {"-1", 65535}};
  for (const Write& w : writes) {
    p.setObject(core::Value(w.text), "ID");
    EXPECT_EQ(p.identifier(), w.id) << w.text;
  }
  p.setIntValue(65536 + 9, "ID");
  EXPECT_EQ(p.intValueForKey("ID"), 9);
  // An integer read of a key that holds no number answers -1, where a text read of an unknown key
  // answers "".
  EXPECT_EQ(p.intValueForKey("Other"), -1);
}

TEST_F(EntryTest, KeysOfEveryKind) {
  PersonalEntry p;
  p.setIdentifier(7);
  p.setName("Smith");
  p.setFaxNumber("0123");
  EXPECT_EQ(p.valueForKey("Type"), "Personal Address");
  EXPECT_EQ(p.valueForKey("Register"), "0123");
  EXPECT_EQ(p.valueForKey("Desriptions for Membership"), "007.Smith (0123)");
  // Absent, not empty: a device entry shows no date, while an unset address and an unknown key
  // both read as "".
  EXPECT_EQ(p.valueForKey("Updated On"), std::nullopt);
  EXPECT_EQ(p.valueForKey("E-Mail Address"), "");
  EXPECT_EQ(p.valueForKey("No such key"), "");
  p.setEmailAddress("a@b.c");
  // The slash appears only when both number and address are set.
  EXPECT_EQ(p.valueForKey("Register"), "0123/a@b.c");
  p.setFaxNumber("");
  EXPECT_EQ(p.valueForKey("Register"), "a@b.c");
  p.setObject(core::Value("555"), "Phone Number");
  p.setObject(core::Value("x@y.z"), "E-Mail Address");
  EXPECT_EQ(p.faxNumber(), "555");
  EXPECT_EQ(p.emailAddress(), "x@y.z");
  // An empty Value clears the name to absent rather than to "".
  p.setObject(core::Value(), "Name");
  EXPECT_FALSE(p.name());

  GroupEntry g;
  g.setAsEmailGroup();
  g.setIdentifier(9);
  g.setName("Team");
  g.addGroupMember(3);
  g.addGroupMember(1);
  // The stored identifier stays 9: the e-mail group shows it as 003, and the same entry turned
  // into a fax group shows 009.
  EXPECT_EQ(g.valueForKey("ID"), "003");
  EXPECT_EQ(g.valueForKey("Type"), "E-Mail Group");
  // For a group this is the member count.
  EXPECT_EQ(g.valueForKey("Register"), "(2)");
  EXPECT_EQ(g.valueForKey("Desriptions for Membership"), "003.Team ");
  EXPECT_EQ(g.valueForKey("Updated On"), std::nullopt);
  g.setAsFaxGroup();
  EXPECT_EQ(g.valueForKey("ID"), "009");
  EXPECT_EQ(g.valueForKey("Type"), "Fax Group");
  g.setAsPCFaxGroup();
  EXPECT_EQ(g.valueForKey("Type"), "PC-Fax Group");
  // A PC-Fax group leaves out the number and shows a date, as local entries do.
  EXPECT_EQ(g.valueForKey("Desriptions for Membership"), "Team");
  EXPECT_EQ(g.valueForKey("Updated On"), "2011-03-05 14:07");

  ServerEntry s;
  s.setPortNumber(5000);
  s.setAddress("10.0.0.1");
  EXPECT_EQ(s.valueForKey("Type"), "Server");
  EXPECT_EQ(s.valueForKey("Port Number"), "5000");
  EXPECT_EQ(s.valueForKey("Register"), "10.0.0.1");
  EXPECT_EQ(s.valueForKey("Server Type"), "Computer (SMB)");  // type 0
  s.setObject(core::Value("1"), "Server Type");
  EXPECT_EQ(s.valueForKey("Server Type"), "Server (FTP)");
  // The server type keeps 8 bits, so 257 becomes 1; the port below keeps 16, so 65557 becomes 21.
  s.setObject(core::Value("257"), "Server Type");
  EXPECT_EQ(s.typeOfServer(), 1);
  s.setObject(core::Value("65557"), "Port Number");
  EXPECT_EQ(s.portNumber(), 21);
  s.setIntValue(2, "Server Type");
  s.setIntValue(139, "Port Number");
  EXPECT_EQ(s.intValueForKey("Server Type"), 2);
  EXPECT_EQ(s.intValueForKey("Port Number"), 139);
  for (const char* key : {"Share Name", "Path", "Login Name", "Password", "Server Name/IP Address"}) {
    s.setObject(core::Value(std::string("v-") + key), key);
    EXPECT_EQ(s.valueForKey(key), std::string("v-") + key);
  }

  LocalPersonalEntry l;
  l.setName("Lee");
  EXPECT_EQ(l.valueForKey("Type"), "PC-Fax Address");
  EXPECT_EQ(l.valueForKey("Register"), "");
  EXPECT_EQ(l.valueForKey("Desriptions for Membership"), "Lee");
  EXPECT_EQ(l.valueForKey("Updated On"), "2011-03-05 14:07");
  l.setObject(core::Value("Acme"), "Company");
  l.setObject(core::Value("call first"), "Note");
  l.setObject(core::Value("0456"), "Phone Number");
  EXPECT_EQ(l.valueForKey("Company"), "Acme");
  EXPECT_EQ(l.valueForKey("Note"), "call first");
  EXPECT_EQ(l.valueForKey("Register"), "0456");
  // 86400 seconds is one day after the epoch, and midnight is expected, so the time is shown
  // without a zone offset.
  l.setObject(core::Value(core::Date{86400}), "Updated On");
  EXPECT_EQ(l.valueForKey("Updated On"), "1970-01-02 00:00");
  l.setObject(core::Value("2020-02-29 23:59"), "Updated On");  // what the key reads sets it back
  EXPECT_EQ(l.valueForKey("Updated On"), "2020-02-29 23:59");
  EXPECT_FALSE(l.isDirty());  // setting a value never touches the flag

  GroupEntry odd;
  Bytes record(48, 0xFF);
  record[0] = 5;
  record[1] = 1;
  record[2] = 'x';
  ASSERT_TRUE(odd.decodeDeviceFmtData(record.data(), 48, 0));
  testing::internal::CaptureStderr();
  EXPECT_EQ(odd.typeOfCatalog(), 0);
  // Fetching the text also ends the capture, so output from the next call is not compared.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "GroupEntry: typeOfCatalog error!\n");
  EXPECT_EQ(odd.valueForKey("Type"), "The value of %@ is illegal.");
}

// 7 is the mask 1 + 2 + 4, so personal and group entries share one parent, while servers (8) and
// local entries (64) are their own.
TEST_F(EntryTest, ParentCatalogs) {
  EXPECT_EQ(PersonalEntry().parentCatalogType(), 7);
  EXPECT_EQ(GroupEntry().parentCatalogType(), 7);
  EXPECT_EQ(ServerEntry().parentCatalogType(), 8);
  EXPECT_EQ(LocalPersonalEntry().parentCatalogType(), 64);
}

// Every key in the dictionary must equal the entry's valueForKey text, case included. An empty
// dictionary therefore matches any entry, and an absent value matches no text.
TEST_F(EntryTest, SearchMatchesExactTexts) {
  PersonalEntry p;
  EXPECT_TRUE(p.isTheSearchEntry(core::Dict()));
  core::Dict byName;
  byName.set("Name", "Smith");
  EXPECT_FALSE(p.isTheSearchEntry(byName));  // no name
  p.setName("Smith");
  p.setFaxNumber("0123");
  EXPECT_TRUE(p.isTheSearchEntry(byName));
  byName.set("Phone Number", "0123");
  EXPECT_TRUE(p.isTheSearchEntry(byName));
  byName.set("Name", "smith");
  EXPECT_FALSE(p.isTheSearchEntry(byName));
  core::Dict byDate;
  byDate.set("Updated On", "2011-03-05 14:07");
  EXPECT_FALSE(p.isTheSearchEntry(byDate));  // device entries answer none
  EXPECT_TRUE(LocalPersonalEntry().isTheSearchEntry(byDate));
}

TEST_F(EntryTest, InfoTexts) {
  EXPECT_FALSE(PersonalEntry().fillEntryInfoToTextView(nullptr));
  EXPECT_FALSE(ServerEntry().fillEntryInfoToTextView(nullptr));

  PersonalEntry p;
  p.setIdentifier(3);
  p.setName("Smith");
  p.setFaxNumber("0123");
  StringTextView pv;
  ASSERT_TRUE(p.fillEntryInfoToTextView(&pv));
  // The labels come from string tables and can differ from the keys: "Phone Number" is shown as
  // "Fax Number" here.
  EXPECT_EQ(pv.text(), "No. :\t003\nName :\tSmith\n\nFax Number :\t0123\nE-Mail Address :\t\n");

  LocalPersonalEntry l;
  l.setName("Lee");
  l.setCompany("Acme");
  StringTextView lv;
  ASSERT_TRUE(l.fillEntryInfoToTextView(&lv));
  EXPECT_EQ(lv.text(),
            "Name :\tLee\nUpdated On :\t2011-03-05 14:07\n\nFax Number :\t\nCompany :\tAcme\nNote :\t\n");

  GroupEntry g;
  g.setAsPCFaxGroup();
  g.setName("Friends");
  StringTextView gv;
  ASSERT_TRUE(g.fillEntryInfoToTextView(&gv));
  EXPECT_EQ(gv.text(), "Name :\tFriends\nUpdated On :\t2011-03-05 14:07\n\n");

  ServerEntry s;
  s.setIdentifier(2);
  s.setName("Scans");
  s.setTypeOfServer(ServerEntry::kSMBComputer);
  s.setAddress("nas.local");
  s.setShareName("scans");
  s.setPath("in/box");
  s.setUserName("joe");
  s.setPassword("s3cret-pw");
  s.setPortNumber(139);
  StringTextView sv;
  ASSERT_TRUE(s.fillEntryInfoToTextView(&sv));
  EXPECT_EQ(sv.text(),
            "No. :\t002\nName :\tScans\n\nHost Address :\tnas.local\nNetwork Type :\tComputer (SMB)\n"
            "Shared Folder :\tscans\nFolder Path :\tin/box\nLogin Name :\tjoe\nPort Number :\t139\n");
  // The password can be read by its key but must stay out of the info text; this check holds even
  // if the expected layout above is changed.
  EXPECT_EQ(sv.text().find("s3cret-pw"), std::string::npos);
}

TEST_F(EntryTest, InfoLabelsComeFromTheirOwnTables) {
  // Without string tables every label shows as its key.
  core::Bundle::setMain(nullptr);
  ServerEntry s;
  s.setName("n");
  StringTextView v;
  s.fillEntryInfoToTextView(&v);
  // 24 characters reach just past "Host", enough to cover the heading and the start of the first
  // server label.
  EXPECT_EQ(v.text().substr(0, 24), "No. :\t000\nName :\tn\n\nHost");
  PersonalEntry p;
  p.setName("%@%d%%");  // a name is never a format
  StringTextView pv;
  p.fillEntryInfoToTextView(&pv);
  EXPECT_EQ(pv.text(), "ID :\t000\nName :\t%@%d%%\n\nPhone Number :\t\nE-Mail Address :\t\n");
}
