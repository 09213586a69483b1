// The safe format: "%@" (text or number), "%d", "%0Nd", "%%"; every other "%" stays literal.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace core {

// One argument of format(): a text or an integer.
class FormatArg {
 public:
  FormatArg(std::string_view s) : m_value(std::string(s)) {}
  FormatArg(const std::string& s) : m_value(s) {}
  FormatArg(const char* s) : m_value(std::string(s ? s : "")) {}
  FormatArg(long long i) : m_value(static_cast<std::int64_t>(i)) {}
  FormatArg(unsigned long long i) : m_value(static_cast<std::int64_t>(i)) {}
  FormatArg(int i) : m_value(static_cast<std::int64_t>(i)) {}
  FormatArg(unsigned i) : m_value(static_cast<std::int64_t>(i)) {}
  FormatArg(long i) : m_value(static_cast<std::int64_t>(i)) {}
  FormatArg(unsigned long i) : m_value(static_cast<std::int64_t>(i)) {}

  std::string text() const;
  std::int64_t integer() const;

 private:
  std::variant<std::string, std::int64_t> m_value;
};

// Fills a format taken from our own code or a string table; arguments are never formats. A
// placeholder without an argument left gives nothing.
std::string format(std::string_view fmt, std::initializer_list<FormatArg> args);

}  // namespace core
