// printdeck's formatter, one table of edits, and its option titles.
#include <gtest/gtest.h>

#include <cups/ppd.h>

#include "printdeck/PrinterFormatter.h"

using namespace printdeck;

namespace {

// Puts single edits of a text field to the formatter and checks whether each is accepted. A table
// row gives the text, the selection and what is inserted; apply() builds the resulting text and
// passes both versions to a new formatter with at most one mode switched on. Length switches on
// none, so the byte limit alone decides there. The later tests cover what happens when two modes
// are on, the conversions and the option titles.
enum class Mode { Length, Digits, Number, Name };

// Locations, lengths and the Length limit count UTF-8 bytes, not characters: the caret after a
// lone é is at 2.
struct Edit {
  const char* what;
  Mode mode;
  int max;
  std::string original;
  appkit::Range replaced;  // the selection before the edit
  std::string inserted;
  bool accepted;
};

bool apply(const Edit& e) {
  CustomTextFieldFormatterPrinter f;
  f.setMaximumLength(e.max);
  f.setNumberOnly(e.mode == Mode::Digits);
  f.setCBNumber(e.mode == Mode::Number);
  f.setNameAlpha(e.mode == Mode::Name);
  // Replaces the selection with the insertion: "12x" with {2, 1} and nothing inserted becomes
  // "12".
  std::string partial = e.original.substr(0, e.replaced.location) + e.inserted +
                        e.original.substr(e.replaced.location + e.replaced.length);
  // The caret lands behind the inserted text with nothing selected.
  appkit::Range proposed{e.replaced.location + e.inserted.size(), 0};
  const std::string before = partial;
  bool ok = f.isPartialStringValid(&partial, &proposed, e.original, e.replaced, nullptr);
  EXPECT_EQ(partial, before) << e.what << ": the text is never rewritten";
  return ok;
}

}  // namespace

TEST(CustomTextFieldFormatterPrinter, AcceptsOrRefusesEachEdit) {
  // Number rows allow 2 bytes, so "33" and "--" fit and are refused for their content. Refusals
  // need a row of their own for each cause, as with the 13 digits, which are all valid but too
  // long.
  const Edit edits[] = {
      {"-3 fits 2 bytes", Mode::Length, 2, "", {0, 0}, "-3", true},
      {"é fills 2 bytes", Mode::Length, 2, "", {0, 0}, "\xC3\xA9", true},
      {"a third byte", Mode::Length, 2, "\xC3\xA9", {2, 0}, "a", false},
      {"7 into 12", Mode::Digits, 12, "12", {2, 0}, "7", true},
      {"pasted 1a", Mode::Digits, 12, "", {0, 0}, "1a", false},
      {"a deletion", Mode::Digits, 12, "12x", {2, 1}, "", true},
      {"a full-width digit is a digit", Mode::Digits, 12, "", {0, 0}, "\xEF\xBC\x91", true},
      {"13 digits", Mode::Digits, 12, "123456789012", {12, 0}, "3", false},
      {"-", Mode::Number, 2, "", {0, 0}, "-", true},
      {"-3", Mode::Number, 2, "-", {1, 0}, "3", true},
      {"3", Mode::Number, 2, "", {0, 0}, "3", true},
      {"0", Mode::Number, 2, "", {0, 0}, "0", true},
      {"3- leads with 3", Mode::Number, 2, "3", {1, 0}, "-", true},
      {"4", Mode::Number, 2, "", {0, 0}, "4", false},
      {"-4", Mode::Number, 2, "-", {1, 0}, "4", false},
      {"33", Mode::Number, 2, "3", {1, 0}, "3", false},
      {"--", Mode::Number, 2, "-", {1, 0}, "-", false},
      {"2 over a selected 0", Mode::Number, 2, "0", {0, 1}, "2", true},
      {"é as a name", Mode::Name, 8, "", {0, 0}, "\xC3\xA9", true},
      {"U+007F", Mode::Name, 8, "a", {1, 0}, "\x7F", false},
      {"U+0080", Mode::Name, 8, "", {0, 0}, "\xC2\x80", false},
      {"U+009F", Mode::Name, 8, "", {0, 0}, "\xC2\x9F", false},
      {"U+00A0", Mode::Name, 8, "", {0, 0}, "\xC2\xA0", true},
      {"U+00FF", Mode::Name, 8, "", {0, 0}, "\xC3\xBF", false},
      {"U+20AC", Mode::Name, 8, "", {0, 0}, "\xE2\x82\xAC", false},
      {"an emoji (two surrogates)", Mode::Name, 8, "", {0, 0}, "\xF0\x9F\x98\x80", false},
      {"a name emptied", Mode::Name, 8, "ab", {0, 2}, "", true},
  };
  for (const Edit& e : edits) EXPECT_EQ(apply(e), e.accepted) << e.what;
}

TEST(CustomTextFieldFormatterPrinter, DigitsDecideBeforeTheOtherModes) {
  CustomTextFieldFormatterPrinter f;
  // Without a call to setMaximumLength the limit is the largest 32-bit signed integer.
  EXPECT_EQ(f.maximumLength(), 2147483647);
  f.setNumberOnly(true);
  f.setCBNumber(true);
  std::string text = "9";
  appkit::Range caret{1, 0};
  EXPECT_TRUE(f.isPartialStringValid(&text, &caret, "", {0, 0}, nullptr));  // a digit, though not 0-3
  core::Value v;
  // Both conversions hand the text through as it is, even "x y" while digits only is on.
  EXPECT_TRUE(f.getObjectValue(&v, "x y", nullptr));
  EXPECT_EQ(v.stringValue(), "x y");
  EXPECT_EQ(f.stringForObjectValue(core::Value(std::string("abc"))), "abc");
}

TEST(CreateOptionTitle, IsTheOptionTextWithAColonOrOptionNotFound) {
  // Zeroed first, so only the text that the title is made from is filled in.
  ppd_option_t option{};
  std::snprintf(option.text, sizeof option.text, "%s", "Output Color");
  EXPECT_EQ(CreateOptionTitle(&option), "Output Color:");
  EXPECT_EQ(CreateOptionTitle(nullptr), "Option not found.");
}
