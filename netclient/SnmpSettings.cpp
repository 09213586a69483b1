// A small "key = value" file with [sections], one section per user of the client.
#include "netclient/SnmpSettings.h"

#include <cstdlib>
#include <fstream>

namespace netclient {
namespace {

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool parsePrefix(const std::string& hex, std::array<uint8_t, 4>& out) {
  std::string digits = hex.rfind("0x", 0) == 0 ? hex.substr(2) : hex;
  if (digits.size() != 8) return false;
  for (size_t i = 0; i < 4; ++i) {
    unsigned v = 0;
    for (size_t j = 0; j < 2; ++j) {
      char c = digits[2 * i + j];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return false;
      v = v * 16 + unsigned(d);
    }
    out[i] = uint8_t(v);
  }
  return true;
}

}  // namespace

UsmSettings tonerwatchDefaults() {
  UsmSettings s;
  s.user = "Wspooler";
  s.authPassphrase = "Kestrel-Auth-Phrase1";
  s.privPassphrase = "Kestrel-Priv-Phrase1";
  // Vendor form of RFC 3411: top bit, then the device maker's enterprise number 47213.
  s.enginePrefix = {0x80, 0x00, 0xB8, 0x6D};
  return s;
}

std::string snmpSettingsPath() {
  if (const char* explicitPath = std::getenv("SUITE_SNMP_CONFIG"); explicitPath && *explicitPath)
    return explicitPath;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    return std::string(xdg) + "/suite/snmp.conf";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/suite/snmp.conf";
}

UsmSettings loadUsmSettings(const std::string& path, const std::string& section, UsmSettings defaults,
                            std::string* error) {
  std::ifstream in(path);
  if (!in) return defaults;
  std::string line, current;
  int number = 0;
  auto complain = [&](const std::string& what) {
    if (error && error->empty()) *error = path + ":" + std::to_string(number) + ": " + what;
  };
  while (std::getline(in, line)) {
    ++number;
    std::string text = trimmed(line);
    if (text.empty() || text[0] == '#') continue;
    if (text.front() == '[') {
      if (text.back() != ']')
        complain("unclosed section");
      else
        current = trimmed(text.substr(1, text.size() - 2));
      continue;
    }
    if (current != section) continue;
    size_t eq = text.find('=');
    if (eq == std::string::npos) {
      complain("no \"=\" in \"" + text + "\"");
      continue;
    }
    std::string key = trimmed(text.substr(0, eq)), value = trimmed(text.substr(eq + 1));
    if (key == "user")
      defaults.user = value;
    else if (key == "auth-passphrase")
      defaults.authPassphrase = value;
    else if (key == "priv-passphrase")
      defaults.privPassphrase = value;
    else if (key == "engine-id-prefix") {
      if (!parsePrefix(value, defaults.enginePrefix))
        complain("engine-id-prefix needs 8 hex digits: " + value);
    } else {
      complain("unknown key \"" + key + "\"");
    }
  }
  return defaults;
}

}  // namespace netclient
