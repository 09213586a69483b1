// Parsing of the simulated scanner's configuration text.
#include "SimConfig.h"

#include <charconv>

namespace dxlld {
namespace {

// Turns text such as "pages=2;jam=1" into a SimConfig. ParseSimConfig cuts the text at semicolons
// and each item at its first equals sign; ParseItem picks the field by key and leaves the value to
// a small parser that checks form and range. The first bad item stops the work and is named in the
// error. Items before it are already stored by then, so the configuration is usable only when the
// result is true.
constexpr std::size_t kMaxConfigBytes = 4096;
constexpr std::size_t kMaxItemBytes = 255;

bool ParseLong(std::string_view text, long& value) {
  int base = 10;
  // from_chars does not take a 0x prefix, so it is cut off here. A bare "0x" is too short for this
  // branch and fails below as a decimal with a leftover x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be used up, which refuses "12ms"; a number too large for long is refused
  // through ec.
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool ParseInt(std::string_view text, int& value, long low, long high) {
  long v = 0;
  // The range is checked on the long, before the cast could cut it down to int.
  if (!ParseLong(text, v) || v < low || v > high) return false;
  value = static_cast<int>(v);
  return true;
}

bool ParseFlag(std::string_view text, bool& value) {
  if (text == "1")
    value = true;
  else if (text == "0")
    value = false;
  else
    return false;
  return true;
}

bool ParseList(std::string_view text, std::vector<std::string>& list) {
  // A repeated key replaces the earlier list and does not add to it. An empty value gives an empty
  // list and is accepted.
  list.clear();
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    // Refuses "a,,b", while "a," passes because nothing is left after the last comma.
    if (item.empty() || item.size() > kMaxItemBytes) return false;
    list.emplace_back(item);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return true;
}

bool ParseItem(std::string_view key, std::string_view value, SimConfig& c) {
  int n = 0;
  long l = 0;
  if (key == "usb") return ParseFlag(value, c.usbPresent);
  if (key == "adf") return ParseFlag(value, c.feeder);
  if (key == "net") return ParseList(value, c.addresses);
  if (key == "throw") return ParseList(value, c.throwing);
  if (key == "fail") return ParseList(value, c.failing);
  if (key == "pages") return ParseInt(value, c.pages, 0, 10000);
  if (key == "jam") return ParseInt(value, c.jamPage, 0, 10000);
  if (key == "linedelay") return ParseInt(value, c.lineDelayMs, 0, 10000);
  if (key == "refuse") return ParseInt(value, c.refuseCall, -1, 1000000);
  if (key == "scope") {
    // The optional fields cannot be bound to an int reference, so the number goes through n. They
    // stay empty unless the key appears, which keeps "not set" apart from 0.
    if (!ParseInt(value, n, -1000000, 1000000)) return false;
    c.scopeID = n;
    return true;
  }
  if (key == "status") {
    if (!ParseInt(value, n, 0, 255)) return false;
    c.status = n;
    return true;
  }
  if (key == "failline") {
    if (!ParseLong(value, l) || l < 0) return false;
    c.failLine = l;
    return true;
  }
  if (key == "location") {
    if (!ParseLong(value, l) || l < 0 || l > 0xFFFFFFFFL) return false;
    c.locationID = static_cast<std::uint32_t>(l);
    return true;
  }
  if (key == "chart") {
    if (value == "checker")
      c.checker = true;
    else if (value == "colour")
      c.checker = false;
    else
      return false;
    return true;
  }
  if (key == "log") {
    if (value.size() > 4095) return false;
    c.logPath = value;
    return true;
  }
  return false;
}

}  // namespace

bool ParseSimConfig(std::string_view text, SimConfig& config, std::string& error) {
  // Starts from the defaults, so nothing carries over from an earlier text.
  config = SimConfig{};
  if (text.size() > kMaxConfigBytes) {
    error = "configuration longer than 4096 bytes";
    return false;
  }
  while (!text.empty()) {
    std::size_t semi = text.find(';');
    std::string_view item = text.substr(0, semi);
    text = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 1);
    // Lets doubled and trailing semicolons pass.
    if (item.empty()) continue;
    std::size_t eq = item.find('=');
    if (eq == std::string_view::npos || !ParseItem(item.substr(0, eq), item.substr(eq + 1), config)) {
      error = "bad configuration item \"" + std::string(item) + "\"";
      return false;
    }
  }
  return true;
}

// Compares exactly, including upper and lower case.
bool Listed(const std::vector<std::string>& list, std::string_view name) {
  for (const std::string& item : list)
    if (item == name) return true;
  return false;
}

}  // namespace dxlld
