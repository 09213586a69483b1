// The model's faxdeck form against Bookvane's: keys, info labels, limits, e-mail test, record traces.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/defaults.h"
#include "link/Log.h"
#include "model/AddressBookManager.h"
#include "model/GroupEntry.h"
#include "model/InputChecks.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"
#include "model/ServerEntry.h"
#include "model/Variant.h"
#include "model_fixture.h"
#include "testsupport/TestSupport.h"

using namespace model;

namespace {

// The variant, the trace function, the log path and the user defaults outlive a test, so this
// fixture returns each of them to its start value around every test. Without that, a test that
// ends in Faxdeck's form would change what the next one sees.
class VariantTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    core::UserDefaults::reset();
  }
  void TearDown() override {
    setModelVariant(ModelVariant::Bookvane);
    setDeviceRecordTrace(nullptr);
    Log::setLogPath("");
    core::UserDefaults::reset();
    // The base class goes last, mirroring SetUp, so the clock and bundle stay in place while the
    // settings above are reset.
    ModelTest::TearDown();
  }
  // Collects the lines an entry writes to a text view into one string, so labels, tabs and line
  // order can be compared directly.
  static std::string info(const BaseEntry& e) {
    StringTextView v;
    e.fillEntryInfoToTextView(&v);
    return v.text();
  }
  testsupport::PreferencesFolder m_prefs;
};

// The name is built from the identifier, so server(1, ...) is "Scans1". The information text
// expected below contains these values literally, so a change here must be made there too.
std::shared_ptr<ServerEntry> server(uint16_t id, const std::string& password) {
  auto s = std::make_shared<ServerEntry>();
  s->setIdentifier(id);
  s->setName("Scans" + std::to_string(id));
  s->setTypeOfServer(ServerEntry::kFTPServer);
  s->setAddress("10.0.0.2");
  s->setUserName("ann");
  s->setPassword(password);
  s->setPortNumber(21);
  return s;
}

TEST_F(VariantTest, EntryKeysAndInfoLabels) {
  PersonalEntry person;
  person.setIdentifier(5);
  person.setName("Ann");
  person.setFaxNumber("123");
  LocalPersonalEntry pcFax;
  pcFax.setName("Bob");
  pcFax.setFaxNumber("456");
  pcFax.setCompany("Acme");
  auto srv = server(1, "secret");
  GroupEntry group;
  group.setAsFaxGroup();

  // Faxdeck's form gives a date for these entries and holds back the password and the PC-Fax
  // entry's "Register" value. Bookvane's form does the opposite. The last two fields are the first
  // line of each information text.
  struct Case {
    ModelVariant variant;
    bool dates;
    std::string password, pcFaxRegister, pcFaxType, personIdLine, serverIdLine;
  } cases[] = {
      {ModelVariant::Bookvane, false, "secret", "456", "PC-Fax Address", "No. :\t005\n", "No. :\t001\n"},
      {ModelVariant::Faxdeck, true, "", "", "PC Fax Address Book", "ID :\t005\n", "Address ID :\t001\n"},
  };
  for (const Case& c : cases) {
    // The entries were made before this call and are read again under each variant, so the variant
    // must take effect when a value is read, not when the entry is constructed.
    setModelVariant(c.variant);
    for (const BaseEntry* e : {static_cast<const BaseEntry*>(&person), static_cast<const BaseEntry*>(&pcFax),
                               static_cast<const BaseEntry*>(srv.get())}) {
      core::Value updated = e->objectValueForKey("Updated On");
      EXPECT_EQ(updated.date().has_value(), c.dates) << e->typeOfCatalog();
      if (c.dates) {
        EXPECT_EQ(updated.date()->secondsSince1970, kNow);
      }
    }
    EXPECT_FALSE(group.objectValueForKey("Updated On").date().has_value());  // a group's own answer
    EXPECT_EQ(srv->valueForKey("Password"), c.password);
    EXPECT_EQ(pcFax.valueForKey("Register"), c.pcFaxRegister);
    EXPECT_EQ(pcFax.valueForKey("Phone Number"), "456");
    EXPECT_EQ(pcFax.valueForKey("Type"), c.pcFaxType);
    // Searching backwards from position 0 can match only at the start, so this tests the first
    // line and nothing after it.
    EXPECT_EQ(info(person).rfind(c.personIdLine, 0), 0u) << info(person);
    EXPECT_EQ(info(*srv).rfind(c.serverIdLine, 0), 0u) << info(*srv);
  }
  // faxdeck's server lines: eight, labels as their keys where the host's table lacks them.
  EXPECT_EQ(info(*srv),
            "Address ID :\t001\nName :\tScans1\n\nServer Name / IP Address :\t10.0.0.2\nServer Type :\t"
            "Server (FTP)\nShare Name :\t\nPath :\t\nLogin Name :\tann\nPort Number :\t21\n");
  // The loop ended with Faxdeck's case, so this text and the server text above are in its form.
  EXPECT_NE(info(pcFax).find("Company :\tAcme\n"), std::string::npos);
}

TEST_F(VariantTest, BookLimitsAndIdentifiers) {
  AddressBookManager book;
  // With 499 PC-Fax entries stored, five more would make 504. Bookvane's form refuses that number
  // and Faxdeck's allows it.
  for (int id = 1; id <= 499; ++id) {
    auto e = std::make_shared<LocalPersonalEntry>();
    e->setIdentifier(static_cast<uint16_t>(id));
    e->setName("P" + std::to_string(id));
    e->setFaxNumber("1");
    ASSERT_TRUE(book.addAddressEntry(e));
  }
  // Identifier 3 leaves 1 as the lowest free one, which Bookvane's form returns. Identifier 99
  // occupies the top of the range, which leaves Faxdeck's form with no identifier to give, so it
  // answers 0.
  for (uint16_t id : {uint16_t(3), uint16_t(99)}) {
    auto e = std::make_shared<PersonalEntry>();
    e->setIdentifier(id);
    e->setName("S");
    e->setFaxNumber("1");
    ASSERT_TRUE(book.addAddressEntry(e));
  }
  ASSERT_TRUE(PreferencesWindowController::updatePreferenceAsNewVal(1, "Speed Dial Preference"));
  struct Case {
    ModelVariant variant;
    bool fivePcFax;
    uint16_t nextSpeedDial;
    bool twoSpeedDials;
  } cases[] = {
      {ModelVariant::Bookvane, false, 1, true},  // the lowest free ID; the capacity still has room
      {ModelVariant::Faxdeck, true, 0, false},   // 99 is used: no ID, and no free run at the top
  };
  for (const Case& c : cases) {
    setModelVariant(c.variant);
    EXPECT_EQ(book.canAddEntriesOfType(kCatalogLocalPersonal, 5), c.fivePcFax);
    EXPECT_EQ(book.identifierOfAvailble(kCatalogPersonal), c.nextSpeedDial);
    EXPECT_EQ(book.canAddEntriesOfType(kCatalogPersonal, 2), c.twoSpeedDials);
  }
}

TEST_F(VariantTest, EmailCheckIsACharacterTestInFaxdeck) {
  // Faxdeck's form looks only at which characters occur, so a doubled "@" or a leading dot passes.
  // A space or a non-ASCII letter fails in both forms, and an empty address passes in both.
  struct Case {
    const char* address;
    int bookvane, faxdeck;
  } cases[] = {
      {"ann@example.com", 1, 1}, {"a@@b", 0, 1},       {".a@b", 0, 1},
      {"a b@c", 0, 0},           {"\xc3\xa9@x", 0, 0}, {"", 1, 1},
  };
  for (const Case& c : cases) {
    setModelVariant(ModelVariant::Bookvane);
    EXPECT_EQ(IsValidEmailAddress(c.address), c.bookvane) << c.address;
    setModelVariant(ModelVariant::Faxdeck);
    EXPECT_EQ(IsValidEmailAddress(c.address), c.faxdeck) << c.address;
  }
}

// A server table with two occupied slots and an empty one: two traces of 368 bytes, no password byte.
TEST_F(VariantTest, DeviceRecordsReadAreTracedWithThePasswordMasked) {
  testsupport::TempFolder folder("variant-log");
  Log::setLogPath(folder.file("Addressbook.log"));
  setModelVariant(ModelVariant::Faxdeck);
  setDeviceRecordTrace(&Log::writeDecodeTrace);
  // The table has three slots of 368 bytes. The middle one keeps its 0xFF fill and so stands for
  // an empty slot, between servers in the first and third.
  std::vector<uint8_t> table(3 * 368, 0xFF);
  ASSERT_TRUE(server(1, "PWPWPWPW").get()->encodeDeviceFmtData(table.data(), 368));
  ASSERT_TRUE(server(3, "PWPWPWPW").get()->encodeDeviceFmtData(table.data() + 2 * 368, 368));
  AddressBookManager book;
  uint32_t slot = 0;
  ASSERT_TRUE(
      book.decodeDeviceFmtData(table.data(), static_cast<uint32_t>(table.size()), kCatalogServer, &slot));
  EXPECT_EQ(book.serverEntries().size(), 2u);

  std::ifstream in(folder.file("Addressbook.log"), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string log = text.str();
  // Each record read writes one heading, so counting the headings counts the traces. The search
  // resumes one character after the last match.
  size_t traces = 0;
  for (size_t at = log.find(", decode server data, 368 bytes:\r\n\r\n"); at != std::string::npos;
       at = log.find(", decode server data, 368 bytes:\r\n\r\n", at + 1))
    ++traces;
  EXPECT_EQ(traces, 2u);
  // The log shows bytes as hex, and "PW" would be 50 57. The password repeats that pair, so an
  // unmasked stretch of it would show up. The check for "**" below confirms that a mask was
  // written in its place.
  EXPECT_EQ(log.find("50 57"), std::string::npos) << "a password byte (\"PW\") in the log";
  EXPECT_NE(log.find("**"), std::string::npos);
  EXPECT_EQ(log.find("decode user data"), std::string::npos);
  EXPECT_EQ(Log::decodeTraceHeading(false, 160, "D"), "D, decode user data, 160 bytes:\r\n\r\n");

  // Bookvane's form traces nothing.
  setDeviceRecordTrace(nullptr);
  setModelVariant(ModelVariant::Bookvane);
  AddressBookManager other;
  slot = 0;
  ASSERT_TRUE(
      other.decodeDeviceFmtData(table.data(), static_cast<uint32_t>(table.size()), kCatalogServer, &slot));
  std::ifstream again(folder.file("Addressbook.log"), std::ios::binary);
  std::stringstream after;
  after << again.rdbuf();
  // The log path is still set, so a trace from the second read would have been added to this same
  // file. Equal contents mean that none was written.
  EXPECT_EQ(after.str(), log);
}

}  // namespace
