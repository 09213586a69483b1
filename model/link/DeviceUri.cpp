// Splitting and decoding device URIs the way the printing system writes them.
#include "link/DeviceUri.h"

#include <cctype>

namespace model {

namespace {

// Cuts a device URI into scheme, query, host, port and path, then decodes percent escapes in the
// host and path only. Splitting comes first, so an escaped slash, colon or @ stays data instead of
// acting as a separator. The query and port are kept as written, and a broken escape in the host
// or path makes the whole parse fail.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes; none for a broken escape or an escaped NUL, which the printing system refuses too.
std::optional<std::string> percentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be present: in "a%4" i is 1, and 1 + 2 reaches the size 3.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The unsigned char casts matter: tolower is undefined for negative values other than EOF.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::optional<DeviceUri> parseDeviceUri(const std::string& uri) {
  DeviceUri parts;
  size_t colon = uri.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  parts.scheme = uri.substr(0, colon);
  std::string rest = uri.substr(colon + 1);
  // The fragment is cut first, so a ? inside it can't start a query.
  if (size_t hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
  if (size_t question = rest.find('?'); question != std::string::npos) {
    parts.query = rest.substr(question + 1);
    rest.resize(question);
  }
  std::string rawPath = rest;
  if (rest.rfind("//", 0) == 0) {
    size_t end = rest.find('/', 2);
    std::string authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    rawPath = end == std::string::npos ? "" : rest.substr(end);
    // Drops any user information; the last @ ends it.
    if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    std::string rawHost = authority;
    // A bracketed host has colons of its own, so only one right after the bracket starts the port:
    // [a:b]:80 gives host [a:b] and port 80.
    if (!authority.empty() && authority[0] == '[') {
      size_t close = authority.find(']');
      if (close == std::string::npos) return std::nullopt;
      rawHost = authority.substr(0, close + 1);
      if (close + 1 < authority.size() && authority[close + 1] == ':')
        parts.port = authority.substr(close + 2);
    } else if (size_t portColon = authority.rfind(':'); portColon != std::string::npos) {
      rawHost = authority.substr(0, portColon);
      parts.port = authority.substr(portColon + 1);
    }
    std::optional<std::string> host = percentDecode(rawHost);
    if (!host) return std::nullopt;
    parts.host = *host;
  }
  std::optional<std::string> path = percentDecode(rawPath);
  if (!path) return std::nullopt;
  parts.path = *path;
  return parts;
}

}  // namespace model
