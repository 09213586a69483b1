// The parts of a print queue's device URI that the device link needs.
#pragma once

#include <optional>
#include <string>

namespace model {

// A device URI split into its parts, with host and path percent-decoded (blanks in service names).
struct DeviceUri {
  std::string scheme;
  std::string host;                  // decoded; an IPv6 literal keeps its brackets
  std::string port;                  // as written; empty when none
  std::string path;                  // decoded, with its leading "/"
  std::optional<std::string> query;  // as written, after the "?"; none when the URI has no "?"
};

// Splits uri; none when it has no scheme or carries a broken or NUL percent escape.
std::optional<DeviceUri> parseDeviceUri(const std::string& uri);

// Whether two ASCII texts are equal without regard to case.
bool equalsIgnoringCase(const std::string& a, const std::string& b);

}  // namespace model
