// Formatters: the default edit check and the platform's integer formatter.
#include "appkit/Formatter.h"

#include <cstdint>

namespace appkit {

// Checks edits and converts between integers and their decimal text. The check that sees
// selections relies on the plain one, which accepts everything unless a subclass overrides it. The
// number formatter looks at its pattern only for a comma, which turns grouping on.
bool NSFormatter::isPartialStringValid(const std::string&, std::string*, std::string*) const { return true; }

bool NSFormatter::isPartialStringValid(std::string* partial, Range* proposedSelection, const std::string&,
                                       Range, std::string* error) const {
  std::string replacement;
  bool ok = isPartialStringValid(*partial, &replacement, error);
  // A refusal with a replacement still returns false; the caller finds the new text in partial and
  // the caret at its end.
  if (!ok && !replacement.empty()) {
    *partial = replacement;
    *proposedSelection = {replacement.size(), 0};
  }
  return ok;
}

std::optional<std::string> NSNumberFormatter::stringForObjectValue(const core::Value& v) const {
  if (!v.isNumber() && !v.isString()) return {};
  std::int64_t n = v.intValue();
  const std::string digits = std::to_string(n < 0 ? -n : n);
  const bool grouped = m_format.find(',') != std::string::npos;
  std::string text = n < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits remains: 1234567 gets one at i = 1 (6 left)
    // and i = 4 (3 left).
    if (grouped && i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

bool NSNumberFormatter::getObjectValue(core::Value* out, const std::string& s, std::string* error) const {
  std::int64_t n = 0;
  size_t i = 0;
  bool negative = !s.empty() && s[0] == '-';
  if (negative) ++i;
  if (i == s.size()) {
    if (error) *error = "\"" + s + "\" is not a number";
    return false;
  }
  for (; i < s.size(); ++i) {
    if (s[i] == ',' && m_format.find(',') != std::string::npos) continue;
    // The bound is tested before multiplying, so n * 10 + 9 still fits in 64 bits.
    if (s[i] < '0' || s[i] > '9' || n > (INT64_MAX - 9) / 10) {
      if (error) *error = "\"" + s + "\" is not a number";
      return false;
    }
    n = n * 10 + (s[i] - '0');
  }
  *out = core::Value(negative ? -n : n);
  return true;
}

}  // namespace appkit
