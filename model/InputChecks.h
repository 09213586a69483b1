// Checks of typed or imported texts: allowed characters, names, e-mail addresses, host addresses.
#pragma once

#include <string_view>

namespace model {

// 1 when every character of s is NUL or one of `allowed` (an empty text passes), else 0.
int IsUsedFromStringTable(std::string_view s, std::string_view allowed);
// 1 when no character of s is above 126 (an empty text passes), else 0.
int IsAlphanumericAndSymbols(std::string_view s);
// 1 when s is empty or has the e-mail address syntax; a text of 256 bytes or more, or with a NUL
// byte, is not an address.
int IsValidEmailAddress(std::string_view s);
// 1 when every character of s is NUL, a letter, a digit, "-", "." or ":" (an empty text passes).
int IsValidIPAddress(std::string_view s);
// Whether names may hold any character: always.
bool isUTF8();

// The allowed characters of phone and fax numbers typed in the editors, and read from CSV files.
inline constexpr std::string_view kPhoneNumberCharacters = "0123456789*#:-";
inline constexpr std::string_view kCSVPhoneNumberCharacters = "0123456789*#:=-";

}  // namespace model
