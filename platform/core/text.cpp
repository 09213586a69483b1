// UTF-8 helpers, integer reading and numeric compare.
#include "core/text.h"

#include <climits>

namespace core {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t sequenceLength(const std::uint8_t* s, size_t n, size_t i) {
  // The lead byte fixes the length and, for four lead values, narrows the range of the second
  // byte. That one check rejects overlong forms, surrogates and too large values without decoding:
  // E0 9F BF fails because 9F is below A0.
  std::uint8_t c = s[i];
  if (c < 0x80) return 1;
  size_t len;
  std::uint8_t lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms; 80 to BF are continuation
  // bytes and cannot begin a character.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // Tested before any following byte is read, so a sequence cut off by the end of the text is
  // invalid and not read past. The subtraction cannot wrap, as callers pass i below n.
  if (n - i < len) return 0;
  if (s[i + 1] < lo || s[i + 1] > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if ((s[i + k] & 0xC0) != 0x80) return 0;
  return len;
}

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Six bits go in each following byte and the rest in the lead: U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// An empty text is valid. Each step jumps a whole sequence, so the next byte looked at must be a
// lead byte again.
bool isValidUtf8(const std::uint8_t* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    size_t len = sequenceLength(s, n, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool isValidUtf8(std::string_view bytes) {
  return isValidUtf8(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string textFromUtf8(const std::uint8_t* bytes, size_t length) {
  // All or nothing: one invalid byte gives the empty text, not a shortened one.
  if (!bytes || length == 0 || !isValidUtf8(bytes, length)) return {};
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

std::string_view cutUtf8(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  // s[end] is the first byte left out. If it is a continuation byte the cut would split a
  // character: for 61 C3 A9 and a limit of 2, end goes from 2 to 1 and only 61 is kept. The size
  // check above keeps s[end] in range.
  size_t end = maxBytes;
  // Step back over continuation bytes to the start of the character that does not fit.
  while (end > 0 && (static_cast<std::uint8_t>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

// The caller must pass i below the size of the text, as the first byte is read unchecked.
char32_t decodeUtf8At(std::string_view sv, size_t& i) {
  auto s = reinterpret_cast<const std::uint8_t*>(sv.data());
  size_t len = sequenceLength(s, sv.size(), i);
  if (len == 0) {
    // Moving on by a single byte lets decoding pick up at the next valid character, and keeps
    // loops over the text from standing still.
    ++i;
    return 0xFFFD;
  }
  char32_t c;
  switch (len) {
    case 1:
      c = s[i];
      break;
    case 2:
      // The masks strip the marker bits: C3 A9 gives 3 << 6 | 0x29, which is U+00E9.
      c = (s[i] & 0x1F) << 6 | (s[i + 1] & 0x3F);
      break;
    case 3:
      c = (s[i] & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
      break;
    default:
      c = (s[i] & 0x07) << 18 | (s[i + 1] & 0x3F) << 12 | (s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3F);
  }
  i += len;
  return c;
}

size_t utf8CharacterCount(std::string_view s) {
  size_t count = 0;
  // Each byte skipped as invalid counts as one character.
  forEachCodePoint(s, [&](char32_t) { ++count; });
  return count;
}

std::int32_t intValue(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    // Capping after every digit keeps a long run of digits from overflowing v. The cap is one
    // above INT_MAX so that "-2147483648" still comes out exact; without a minus sign the check
    // below brings it down to INT_MAX.
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(v);
}

int numericCompare(std::string_view a, std::string_view b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t ie = i, je = j;
      while (ie < a.size() && digit(a[ie])) ++ie;
      while (je < b.size() && digit(b[je])) ++je;
      // Leading zeros are skipped but the last digit is kept, so "000" is compared as "0" and
      // "007" equals "7".
      size_t is = i, js = j;
      while (is + 1 < ie && a[is] == '0') ++is;
      while (js + 1 < je && b[js] == '0') ++js;
      size_t la = ie - is, lb = je - js;
      // With the zeros gone a longer run is the larger number, so "2" sorts before "10". Nothing
      // is converted, so runs of any length work.
      if (la != lb) return la < lb ? -1 : 1;
      // At equal length the order of the digits as text is their numeric order.
      int c = a.substr(is, la).compare(b.substr(js, lb));
      if (c != 0) return c < 0 ? -1 : 1;
      i = ie;
      j = je;
      continue;
    }
    // Compared unsigned, so bytes from 80 up sort after ASCII whether or not char is signed.
    auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  // One text is used up with all equal so far, so the one with something left is greater. Zero
  // does not mean identical bytes: "a01" and "a1" compare equal.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace core
