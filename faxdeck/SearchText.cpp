// The look-up's text search through ICU: case folding, then NFD with the nonspacing marks dropped.
#include "faxdeck/SearchText.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace faxdeck {

// For example "É" folds to "é", decomposes into "e" and a combining acute, and ends as "e" once
// the mark is dropped.
std::string searchForm(const std::string& text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
  s.foldCase();
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString decomposed;
  if (U_SUCCESS(status)) decomposed = nfd->normalize(s, status);
  // Covers a failure to get the normalizer as well as one while normalizing; the search then still
  // ignores case.
  if (U_FAILURE(status)) decomposed = s;
  icu::UnicodeString kept;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
    // Characters beyond U+FFFF take two UTF-16 units, so the step depends on the character.
    i += U16_LENGTH(c);
  }
  std::string out;
  kept.toUTF8String(out);
  return out;
}

bool containsCD(const std::string& text, const std::string& part) {
  return searchForm(text).find(searchForm(part)) != std::string::npos;
}

}  // namespace faxdeck
