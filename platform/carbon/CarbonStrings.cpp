// Core Foundation string comparison: byte order, ASCII case folding and numeric digit runs.
#include "carbon/CarbonStrings.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
unsigned char fold(char c, bool ignoreCase) {
  auto u = static_cast<unsigned char>(c);
  return ignoreCase && u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

}  // namespace

CFComparisonResult CFStringCompare(std::string_view a, std::string_view b, CFStringCompareFlags flags) {
  const bool ignoreCase = flags & kCFCompareCaseInsensitive;
  const bool numeric = flags & kCFCompareNumerically;
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (numeric && isDigit(a[i]) && isDigit(b[j])) {
      // Compare the runs by value without converting them: skip leading zeros, then the longer run
      // is the larger number, else the first differing digit decides.
      std::size_t ei = i, ej = j;
      while (ei < a.size() && isDigit(a[ei])) ++ei;
      while (ej < b.size() && isDigit(b[ej])) ++ej;
      std::size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj ? kCFCompareLessThan : kCFCompareGreaterThan;
      for (; si < ei; ++si, ++sj)
        if (a[si] != b[sj]) return a[si] < b[sj] ? kCFCompareLessThan : kCFCompareGreaterThan;
      i = ei;
      j = ej;
      continue;
    }
    unsigned char x = fold(a[i], ignoreCase), y = fold(b[j], ignoreCase);
    if (x != y) return x < y ? kCFCompareLessThan : kCFCompareGreaterThan;
    ++i;
    ++j;
  }
  if (i < a.size()) return kCFCompareGreaterThan;
  if (j < b.size()) return kCFCompareLessThan;
  return kCFCompareEqualTo;
}
