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
  FormatArg(std::string_view s) : v_(std::string(s)) {}
  FormatArg(const std::string& s) : v_(s) {}
  FormatArg(const char* s) : v_(std::string(s ? s : "")) {}
  FormatArg(long long i) : v_(static_cast<std::int64_t>(i)) {}
  FormatArg(unsigned long long i) : v_(static_cast<std::int64_t>(i)) {}
  FormatArg(int i) : v_(static_cast<std::int64_t>(i)) {}
  FormatArg(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
  FormatArg(long i) : v_(static_cast<std::int64_t>(i)) {}
  FormatArg(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}

  std::string text() const;
  std::int64_t integer() const;

 private:
  std::variant<std::string, std::int64_t> v_;
};

// Fills a format taken from our own code or a string table; arguments are never formats. A
// placeholder without an argument left gives nothing.
std::string format(std::string_view fmt, std::initializer_list<FormatArg> args);

}  // namespace core
