// Text helpers: UTF-8 validity and cutting at whole characters, integer reading, numeric compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// Whether the bytes are strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);
bool isValidUtf8(const std::uint8_t* bytes, size_t length);

// The text of the given bytes when they are valid UTF-8, else the empty text.
std::string textFromUtf8(const std::uint8_t* bytes, size_t length);

// The longest prefix of s that fits in maxBytes and ends at a whole UTF-8 character.
std::string_view cutUtf8(std::string_view s, size_t maxBytes);

// Appends the UTF-8 form of one code point.
void appendUtf8(std::string& out, char32_t c);

// Number of characters (code points) of a UTF-8 text.
size_t utf8CharacterCount(std::string_view s);

// Calls f(codePoint) for each character of a valid UTF-8 text; invalid bytes give U+FFFD.
template <typename F>
void forEachCodePoint(std::string_view s, F&& f);

// Decodes one character at s[i], advancing i; U+FFFD and one byte for an invalid sequence.
char32_t decodeUtf8At(std::string_view s, size_t& i);

// The leading integer of a text as the system's intValue reads it: blanks, an optional sign,
// digits; 0 when there are none; saturated to the 32-bit range.
std::int32_t intValue(std::string_view s);

// Compares two texts with runs of digits taken by their numeric value ("a2" < "a10"): -1, 0, 1.
int numericCompare(std::string_view a, std::string_view b);

template <typename F>
void forEachCodePoint(std::string_view s, F&& f) {
  size_t i = 0;
  while (i < s.size()) f(decodeUtf8At(s, i));
}

}  // namespace core
