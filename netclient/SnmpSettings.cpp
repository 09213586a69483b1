// A small "key = value" file with [sections], one section per user of the client.
#include "netclient/SnmpSettings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fd.h"

namespace netclient {
namespace {

constexpr size_t kMaxFileBytes = 64 * 1024;
constexpr size_t kMinPassphrase = 8;  // the least a USM pass phrase may have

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

UsmSettingsRead readUsmSettings(const std::string& path, const std::string& section, UsmSettings defaults) {
  UsmSettingsRead result;
  auto refuse = [&](const std::string& why) {
    result.settings = UsmSettings{};
    result.error = path + why;
    return result;
  };
  // Non-blocking, so that a FIFO in its place cannot hold the caller; checked on the open file.
  core::Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.fd < 0) {
    if (errno == ENOENT) {
      result.settings = defaults;
      return result;
    }
    return refuse(std::string(": cannot be opened: ") + std::strerror(errno));
  }
  struct stat info;
  if (fstat(file.fd, &info) != 0) return refuse(std::string(": cannot be read: ") + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return refuse(": not a regular file");
  // It holds pass phrases: like ssh with a private key, only the user's own, private file is used.
  if (info.st_uid != geteuid())
    return refuse(": owned by user " + std::to_string(info.st_uid) + ", not by user " +
                  std::to_string(geteuid()) + " who reads it");
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
    return refuse(std::string(": mode ") + mode +
                  " lets group or others open it, and it holds pass phrases; chmod 600 it");
  }
  std::string text;
  char chunk[4096];
  for (;;) {
    ssize_t n = read(file.fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(std::string(": cannot be read: ") + std::strerror(errno));
    if (n == 0) break;
    text.append(chunk, size_t(n));
    if (text.size() > kMaxFileBytes) return refuse(": larger than any settings file");
  }

  // Where each key of the section was set, for the checks after the walk.
  std::map<std::string, int> setAt;
  std::istringstream in(text);
  std::string line, current;
  int number = 0;
  auto at = [&](int n) { return ":" + std::to_string(n) + ": "; };
  while (std::getline(in, line)) {
    ++number;
    std::string t = trimmed(line);
    if (t.empty() || t[0] == '#') continue;
    if (t.front() == '[') {
      if (t.back() != ']') return refuse(at(number) + "unclosed section");
      current = trimmed(t.substr(1, t.size() - 2));
      continue;
    }
    if (current != section) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return refuse(at(number) + "no \"=\" in \"" + t + "\"");
    std::string key = trimmed(t.substr(0, eq)), value = trimmed(t.substr(eq + 1));
    if (key == "user")
      defaults.user = value;
    else if (key == "auth-passphrase")
      defaults.authPassphrase = value;
    else if (key == "priv-passphrase")
      defaults.privPassphrase = value;
    else if (key == "engine-id-prefix") {
      if (!parsePrefix(value, defaults.enginePrefix))
        return refuse(at(number) + "engine-id-prefix needs 8 hex digits, not \"" + value + "\"");
    } else {
      return refuse(at(number) + "unknown key \"" + key + "\"");
    }
    setAt[key] = number;
  }
  auto where = [&](const std::string& key) { return setAt.count(key) ? at(setAt[key]) : std::string(": "); };
  if (defaults.user.empty()) return refuse(where("user") + "user is empty");
  // An agent takes only authenticated, encrypted requests from us, and we take only such replies: an
  // empty privacy pass phrase would send the request in clear and refuse every reply.
  const std::pair<const char*, const std::string*> phrases[] = {
      {"auth-passphrase", &defaults.authPassphrase}, {"priv-passphrase", &defaults.privPassphrase}};
  for (auto [key, phrase] : phrases) {
    if (phrase->empty())
      return refuse(where(key) + key + " is empty; version 3 needs authentication and privacy");
    if (phrase->size() < kMinPassphrase)
      return refuse(where(key) + key + " has " + std::to_string(phrase->size()) +
                    " characters; an agent needs at least 8");
  }
  result.settings = defaults;
  return result;
}

}  // namespace netclient
