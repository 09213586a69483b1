// The USM user, pass phrases and expected engine-ID prefix, read from the suite's SNMP settings file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace netclient {

// Who the client is to a version 3 agent, and which agents it talks to.
struct UsmSettings {
  std::string user;
  std::string authPassphrase;
  std::string privPassphrase;
  std::array<uint8_t, 4> enginePrefix{};  // first four bytes of an accepted authoritative engine ID
};

// The settings the supply-level tool uses when the file says nothing.
UsmSettings tonerwatchDefaults();

// The settings file: $SUITE_SNMP_CONFIG, else $XDG_CONFIG_HOME (or ~/.config) + "/suite/snmp.conf".
std::string snmpSettingsPath();

// One section's settings as read from the file, or why they cannot be used.
struct UsmSettingsRead {
  UsmSettings settings;  // empty (no user, no pass phrases) when refused
  std::string error;     // empty when the settings can be used; else names the file, and the key or line
  bool ok() const { return error.empty(); }
};

// Reads section "[name]" of the file at path over defaults. Keys: user, auth-passphrase,
// priv-passphrase, engine-id-prefix (8 hex digits). A missing file gives the defaults. Refused: a file
// that is not the user's own or that group or others may open (it holds pass phrases), a line or key
// that cannot be read, and an empty user or a pass phrase under 8 characters (no agent accepts one).
UsmSettingsRead readUsmSettings(const std::string& path, const std::string& section, UsmSettings defaults);

}  // namespace netclient
