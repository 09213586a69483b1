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

// Reads section "[name]" of the file at path over defaults. Keys: user, auth-passphrase,
// priv-passphrase, engine-id-prefix (8 hex digits). A missing file gives the defaults; error gets
// a message for a line that cannot be read, which is then ignored.
UsmSettings loadUsmSettings(const std::string& path, const std::string& section, UsmSettings defaults,
                            std::string* error = nullptr);

}  // namespace netclient
