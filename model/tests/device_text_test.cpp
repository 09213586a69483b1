// Texts of device records: a character cut at the end by the byte count keeps the characters before
// it (so that a save does not drop the record); any other fault keeps the strict rule (empty).
#include <gtest/gtest.h>

#include <string>

#include "model/BaseEntry.h"
#include "model/PersonalEntry.h"

using namespace model;

TEST(DeviceText, ACutLastCharacterKeepsTheWholeOnesBeforeIt) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"Zo\xC3\xAB", "Zo\xC3\xAB"},  // whole
      {"Zo\xC3", "Zo"},              // two-byte character cut
      {"ab\xE5\xB1", "ab"},          // three-byte character cut after two
      {"x\xF0\x9F\x98", "x"},        // four-byte character cut after three
      {"\xE5\xB1", ""},              // nothing before the cut character
      {"a\xFF"
       "b",
       ""},                   // a byte no text holds
      {"a\xC3\xA9\x80", ""},  // a stray continuation after a whole character
      {"a\xC3"
       "b\xC3",
       ""},  // a cut character inside the text
  };
  for (const Case& c : cases)
    EXPECT_EQ(DeviceTextWithBuffer(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()),
              c.text)
        << c.bytes.size();
}

TEST(DeviceText, APersonalRecordWithACutNameKeepsItsNumberAndAddressOnTheWayBack) {
  PersonalEntry full;
  full.setIdentifier(7);
  // 31 ASCII bytes and a two-byte character: 33 bytes, one over the name field.
  full.setName(std::string(31, 'n') + "\xC3\xA9");
  full.setObject(core::Value(std::string("0301234")), "Phone Number");
  full.setObject(core::Value(std::string("a@example.com")), "E-Mail Address");
  std::uint8_t record[160];
  ASSERT_TRUE(full.encodeDeviceFmtData(record, 160));
  // As the device and older software write it: the name cut at 32 bytes, inside the character.
  record[149] = 32;
  record[31] = 0xC3;
  PersonalEntry read;
  ASSERT_TRUE(read.decodeDeviceFmtData(record, 160, 6));
  EXPECT_EQ(read.valueForKey("Name"), std::string(31, 'n'));
  std::uint8_t again[160];
  ASSERT_TRUE(read.encodeDeviceFmtData(again, 160));
  PersonalEntry back;
  ASSERT_TRUE(back.decodeDeviceFmtData(again, 160, 6));
  EXPECT_EQ(back.valueForKey("Phone Number"), "0301234");
  EXPECT_EQ(back.valueForKey("E-Mail Address"), "a@example.com");
}
