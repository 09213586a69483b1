// The comparisons of sort descriptors.
#include "appkit/SortDescriptor.h"

#include <cctype>

#include "core/text.h"

namespace appkit {

namespace {

// Orders two optional strings: missing values are settled first, then the selector picks the
// comparison, and the direction is applied last.
int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

std::string folded(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

int NSSortDescriptor::compareObject(const std::optional<std::string>& a,
                                    const std::optional<std::string>& b) const {
  int order;
  if (!a || !b) {
    order = a ? 1 : b ? -1 : 0;
  } else if (m_selector == "localizedStandardCompare:") {
    order = core::numericCompare(*a, *b);
  } else if (m_selector == "caseInsensitiveCompare:") {
    order = sign(folded(*a).compare(folded(*b)));
  } else {
    order = sign(a->compare(*b));
  }
  // The flip covers missing values too: a missing value against "x" gives -1 ascending and 1
  // descending.
  return m_ascending ? order : -order;
}

}  // namespace appkit
