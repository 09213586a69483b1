// Knobs of the scanning colour library stand-in.
#include "SimConfig.h"

#include <charconv>
#include <cstdlib>

namespace halvor7cl {

namespace {

// The number must take up the whole text, so an empty value, "3x" and a number too large for an
// int are all rejected.
bool ParseInt(std::string_view text, int& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool ParseSimConfig(std::string_view text, SimConfig& config, std::string& error) {
  // Parsed into a local copy that is assigned only at the end, so a failure leaves the caller's
  // config untouched.
  SimConfig c;
  while (!text.empty()) {
    std::string_view item = text.substr(0, text.find(';'));
    // The separator is removed too when there is one. A trailing or doubled ';' gives an empty
    // item, which is skipped.
    text.remove_prefix(item.size() < text.size() ? item.size() + 1 : item.size());
    if (item.empty()) continue;
    std::size_t eq = item.find('=');
    std::string_view key = item.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    bool ok = eq != std::string_view::npos;
    if (ok && key == "hold") {
      ok = ParseInt(value, c.holdBack) && c.holdBack >= 0;
    } else if (ok && key == "failinit") {
      ok = value == "0" || value == "1";
      c.failInit = value == "1";
    } else if (ok && key == "throw") {
      // Names add up over repeated throw items, whereas for the other keys the last item wins.
      // They are not checked against the exports here.
      while (!value.empty()) {
        std::string_view name = value.substr(0, value.find(','));
        value.remove_prefix(name.size() < value.size() ? name.size() + 1 : name.size());
        if (!name.empty()) c.throwing.emplace_back(name);
      }
    } else if (ok && key == "log") {
      c.logPath = std::string(value);
    } else {
      ok = false;
    }
    if (!ok) {
      error = "bad item \"" + std::string(item) + "\"";
      return false;
    }
  }
  config = c;
  return true;
}

SimConfig CurrentConfig() {
  SimConfig config;
  std::string error;
  // The result can be ignored because a failed parse leaves config at its defaults, the same as
  // when the variable is unset.
  if (const char* text = std::getenv(kConfigVariable)) ParseSimConfig(text, config, error);
  return config;
}

}  // namespace halvor7cl
