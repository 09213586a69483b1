// The look-up's text search: "contains" without regard to case and diacritics, as a predicate's [cd].
#pragma once

#include <string>

namespace faxdeck {

// The form texts are compared in: case folded, then decomposed (NFD) without nonspacing marks.
std::string searchForm(const std::string& text);
// Whether the text contains the part, both taken in their search form; every text contains "".
bool containsCD(const std::string& text, const std::string& part);

}  // namespace faxdeck
