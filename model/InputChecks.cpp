// The input checks shared by the editors and the CSV imports.
#include "model/InputChecks.h"

#include "core/text.h"
#include "model/Variant.h"

namespace model {

namespace {

// Checks characters and, for e-mail addresses, structure, answering 1 or 0. The string-table and
// symbol checks walk code points, while the e-mail and host checks compare single bytes with ASCII
// sets, so a byte of a multi-byte character fails them. Only the e-mail check depends on the
// model's form: faxdeck's takes any mix of the permitted bytes, the other splits the text and
// tests both halves.
constexpr std::string_view kAtomCharacters =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&'*+-/=?^_`{|}~";
constexpr std::string_view kLabelCharacters =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-";
constexpr size_t kEmailLimit = 256;

// Dot-separated runs of allowed bytes: no dot first, last or twice in a row, nothing else.
bool isDottedPart(std::string_view part, std::string_view allowed) {
  if (part.empty() || part.front() == '.' || part.back() == '.') return false;
  char previous = 0;
  for (char c : part) {
    if (c == '.') {
      if (previous == '.') return false;
    } else if (allowed.find(c) == std::string_view::npos) {
      return false;
    }
    previous = c;
  }
  return true;
}

bool containsCodePoint(std::string_view set, char32_t c) {
  // The callback returns nothing that could stop the walk, so found keeps a hit while the
  // remaining characters are visited.
  bool found = false;
  core::forEachCodePoint(set, [&](char32_t a) { found = found || a == c; });
  return found;
}

}  // namespace

int IsUsedFromStringTable(std::string_view s, std::string_view allowed) {
  bool ok = true;
  core::forEachCodePoint(s, [&](char32_t c) {
    if (c != 0 && !containsCodePoint(allowed, c)) ok = false;
  });
  return ok ? 1 : 0;
}

int IsAlphanumericAndSymbols(std::string_view s) {
  bool ok = true;
  core::forEachCodePoint(s, [&](char32_t c) {
    if (c > 126) ok = false;
  });
  return ok ? 1 : 0;
}

int IsValidEmailAddress(std::string_view s) {
  if (isFaxdeckVariant()) {  // faxdeck's form: a character test only
    for (char c : s)
      if (c != 0 && kAtomCharacters.find(c) == std::string_view::npos && c != '@' && c != '.') return 0;
    return 1;
  }
  if (s.empty()) return 1;
  if (s.size() >= kEmailLimit || s.find('\0') != std::string_view::npos) return 0;
  // Splitting at the last @ leaves any earlier one in the local part, where kAtomCharacters lacks
  // it: a@b@c fails, while a@b passes because the domain needs no dot.
  size_t at = s.rfind('@');
  if (at == std::string_view::npos || at == 0 || at == s.size() - 1) return 0;
  return isDottedPart(s.substr(0, at), kAtomCharacters) && isDottedPart(s.substr(at + 1), kLabelCharacters)
             ? 1
             : 0;
}

int IsValidIPAddress(std::string_view s) {
  for (char c : s) {
    bool ok = c == 0 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == ':';
    if (!ok) return 0;
  }
  return 1;
}

bool isUTF8() { return true; }

}  // namespace model
