// printdeck's formatter over ICU's digit class, and option titles from CUPS's PPD records.
#include "printdeck/PrinterFormatter.h"

#include <cups/ppd.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>

#include "core/text.h"

namespace printdeck {
namespace {

// Decides which edits printdeck's text fields accept, and builds labels for PPD options.
// Conversion between text and value changes nothing, so isPartialStringValid does all the
// filtering: it applies the byte limit and one character mode, with allDecimalDigits looking at
// the inserted text and isNameText at the whole text.
bool allDecimalDigits(const std::string& text) {
  bool ok = true;
  core::forEachCodePoint(
      text, [&](char32_t c) { ok = ok && u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; });
  return ok;
}

}  // namespace

bool isNameText(const std::string& text) {
  bool ok = true;
  // A character beyond the BMP is two surrogate units, both above 254.
  core::forEachCodePoint(text, [&](char32_t c) { ok = ok && (c <= 126 || (c >= 160 && c <= 254)); });
  return ok;
}

std::optional<std::string> CustomTextFieldFormatterPrinter::stringForObjectValue(const core::Value& v) const {
  return v.stringValue();
}

bool CustomTextFieldFormatterPrinter::getObjectValue(core::Value* out, const std::string& s,
                                                     std::string*) const {
  if (out) *out = core::Value(s);
  return true;
}

bool CustomTextFieldFormatterPrinter::isPartialStringValid(std::string* partial,
                                                           appkit::Range* proposedSelection,
                                                           const std::string&,
                                                           appkit::Range originalSelection,
                                                           std::string*) const {
  const std::string& text = *partial;
  // A negative limit counts as 0; cast directly to size_t it would become a huge one.
  const bool fits = text.size() <= static_cast<size_t>(std::max(maxLength, 0));
  // What was typed or pasted: from the old selection's start to the new caret; none for a deletion.
  std::string inserted;
  size_t from = originalSelection.location, to = proposedSelection ? proposedSelection->location : from;
  // Typing 5 between the digits of "12" gives "152" with from 1 and to 2, so inserted is "5".
  if (to > from && to <= text.size()) inserted = text.substr(from, to - from);
  // Text already in the field is not judged again, and a deletion inserts nothing, so it passes if
  // the rest fits.
  if (bNumOnly) return fits && allDecimalDigits(inserted);
  if (bCBNum) {
    if (inserted.find_first_not_of("0123-") != std::string::npos) return false;
    if (!fits) return false;
    const int value = core::intValue(text);
    // "-3" passes and "12" is refused by its value; "--" needs its own test because both
    // characters are allowed ones.
    return value >= -3 && value <= 3 && text != "--";
  }
  if (bAlphaOnly) return fits && isNameText(text);
  return fits;
}

std::string CreateOptionTitle(ppd_option_t* option) {
  if (!option) return "Option not found.";
  const char* text = option->text;
  // Missing or invalid UTF-8 text leaves the label as ":" alone.
  std::string title = text && core::isValidUtf8(text) ? text : "";
  return title + ":";
}

}  // namespace printdeck
