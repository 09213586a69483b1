// The safe format.
#include "core/format.h"

#include <vector>

#include "core/text.h"

namespace core {

// Fills a format by copying it from left to right and replacing each placeholder with the next
// argument. Arguments are used strictly in order, and each is converted to what its placeholder
// wants by text() or integer(). Inserted text is appended to the output and never scanned, so a
// "%" inside an argument stays as it is.
std::string FormatArg::text() const {
  if (auto s = std::get_if<std::string>(&m_value)) return *s;
  return std::to_string(std::get<std::int64_t>(m_value));
}

std::int64_t FormatArg::integer() const {
  if (auto i = std::get_if<std::int64_t>(&m_value)) return *i;
  return intValue(std::get<std::string>(m_value));
}

std::string format(std::string_view fmt, std::initializer_list<FormatArg> args) {
  std::string out;
  out.reserve(fmt.size() + 16);
  auto next = args.begin();
  size_t i = 0;
  while (i < fmt.size()) {
    char c = fmt[i];
    // A "%" as the last character has nothing after it and is copied as text.
    if (c != '%' || i + 1 >= fmt.size()) {
      out += c;
      ++i;
      continue;
    }
    char d = fmt[i + 1];
    if (d == '%') {
      out += '%';
      i += 2;
    } else if (d == '@') {
      if (next != args.end()) out += (next++)->text();
      i += 2;
    } else if (d == 'd') {
      if (next != args.end()) out += std::to_string((next++)->integer());
      i += 2;
    } else if (d == '0') {
      // %0Nd: zero-padded to N digits (N of one or two digits).
      size_t j = i + 2;
      int width = 0;
      while (j < fmt.size() && j < i + 4 && fmt[j] >= '0' && fmt[j] <= '9')
        width = width * 10 + (fmt[j++] - '0');
      if (j < fmt.size() && fmt[j] == 'd' && j > i + 2) {
        if (next != args.end()) {
          std::int64_t v = (next++)->integer();
          std::string digits = std::to_string(v < 0 ? -v : v);
          // The sign counts towards the width: "%05d" with -42 leaves room for 4 digits, giving
          // "-0042".
          int room = width - (v < 0 ? 1 : 0);
          if (v < 0) out += '-';
          if (static_cast<int>(digits.size()) < room) out.append(room - digits.size(), '0');
          out += digits;
        }
        i = j + 1;
      } else {
        // Only the "%" is copied here; the following characters go through the loop as plain text,
        // so "%0d" comes out unchanged.
        out += c;
        ++i;
      }
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace core
