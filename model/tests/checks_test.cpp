// Tests of the input checks: phone characters, names, e-mail addresses and host addresses.
#include <gtest/gtest.h>

#include <string>

#include "model/InputChecks.h"

using namespace model;

using namespace std::string_literals;

// Runs each text of a table through one check and compares the answer as 1 or 0, so an empty text
// counts as valid throughout. The "=" case shows that the two character sets differ. The literal
// with a NUL is split because "\03" would be read as one octal escape; the s suffix keeps all 4
// bytes.
TEST(InputChecks, AllowedCharacters) {
  struct Case {
    std::string text;
    std::string_view allowed;
    int valid;
  } cases[] = {
      {"", kPhoneNumberCharacters, 1},
      {"12*34#5", kPhoneNumberCharacters, 1},
      {"0123-456:7", kPhoneNumberCharacters, 1},
      {"012 345", kPhoneNumberCharacters, 0},
      {"(012)345", kPhoneNumberCharacters, 0},
      {"+49123", kPhoneNumberCharacters, 0},
      {"12=3", kPhoneNumberCharacters, 0},
      {"12=3", kCSVPhoneNumberCharacters, 1},
      {"12\0"s
       "3",
       kPhoneNumberCharacters, 1},                  // NUL passes
      {"\xEF\xBC\x91", kPhoneNumberCharacters, 0},  // full-width digit
  };
  for (const Case& c : cases) EXPECT_EQ(IsUsedFromStringTable(c.text, c.allowed), c.valid) << c.text;
}

// The bounds are bytes: "~" (7E) passes, 7F fails, and so do UTF-8 bytes from 80 up. A tab passes
// although it lies below the space.
TEST(InputChecks, NamesUpTo126) {
  struct Case {
    std::string text;
    int valid;
  } cases[] = {{"", 1},     {"John Smith", 1},  {"tab\there", 1},       {"~{}|", 1},
               {"\x7F", 0}, {"Jos\xC3\xA9", 0}, {"\xF0\x9F\x98\x80", 0}};
  for (const Case& c : cases) EXPECT_EQ(IsAlphanumericAndSymbols(c.text), c.valid) << c.text;
  EXPECT_TRUE(isUTF8());
}

// Dots may not lead, trail or double on either side of the "@", and the domain needs no dot.
// Unlike the phone check, this one refuses a NUL.
TEST(InputChecks, EmailAddresses) {
  struct Case {
    std::string text;
    int valid;
  } cases[] = {
      {"", 1},
      {"john@example", 1},
      {"john.smith@mail.example.com", 1},
      {"a+b@example.com", 1},
      {"o'brien@example.com", 1},
      {"a/b@example.com", 1},
      {"user@-example-.com", 1},
      // The unquoted examples of RFC 3696, section 3.
      {"customer/department=shipping@example.com", 1},
      {"$A12345@example.com", 1},
      {"!def!xyz%abc@example.com", 1},
      {"_somename@example.com", 1},
      // Its quoted and escaped forms are outside this check.
      {"Abc\\@def@example.com", 0},
      {"Fred\\ Bloggs@example.com", 0},
      {"\"Abc@def\"@example.com", 0},
      {"no-at-sign", 0},
      {"@example.com", 0},
      {"john@", 0},
      {".john@example.com", 0},
      {"john.@example.com", 0},
      {"john@.example.com", 0},
      {"john@example.com.", 0},
      {"jo..hn@example.com", 0},
      {"john@example..com", 0},
      {"jo hn@example.com", 0},
      {"john@exa_mple.com", 0},
      {"j\xC3\xB6rg@example.com", 0},
      {"a@b@example.com", 0},
      {"john@example.com\0x"s, 0},
      {"@", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidEmailAddress(c.text), c.valid) << c.text;
}

TEST(InputChecks, EmailLengthLimit) {
  // The total includes the 12 bytes of the domain: 255 gives 243 letters. A total below 12 would
  // wrap around, as size_t is unsigned.
  auto address = [](size_t total) {
    std::string domain = "@example.com";
    return std::string(total - domain.size(), 'a') + domain;
  };
  EXPECT_EQ(IsValidEmailAddress(address(255)), 1);
  EXPECT_EQ(IsValidEmailAddress(address(256)), 0);
  EXPECT_EQ(IsValidEmailAddress(address(10000)), 0);
  // 2 + 253 = 255 bytes, so the limit counts the whole address and a single long label is
  // accepted.
  std::string longDomain = "a@" + std::string(253, 'b');
  EXPECT_EQ(longDomain.size(), 255u);
  EXPECT_EQ(IsValidEmailAddress(longDomain), 1);
}

// Host names pass as well as numeric addresses.
TEST(InputChecks, HostAddresses) {
  struct Case {
    std::string text;
    int valid;
  } cases[] = {{"", 1},
               {"192.168.0.10", 1},
               {"fe80::1:2", 1},
               {"nas-01.local", 1},
               {"nas 01", 0},
               {"nas_01", 0},
               {"a/b", 0},
               {"h\xC3\xB6st", 0},
               {"ok\0"s
                "ok",
                1}};
  for (const Case& c : cases) EXPECT_EQ(IsValidIPAddress(c.text), c.valid) << c.text;
}
