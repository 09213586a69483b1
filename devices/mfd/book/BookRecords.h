// The device's fixed-size book records (personal, group, server, e-mail settings) and its four tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mfd {

// A speed-dial entry as the personal table's 160-byte record holds it.
struct PersonalRecord {
  uint8_t id = 0;     // 1-99, carried inside the record
  std::string name;   // up to 32 bytes
  std::string email;  // up to 64 bytes, empty: none
  std::string fax;    // up to 52 bytes, empty: none
  bool operator==(const PersonalRecord&) const = default;
};

// A fax or e-mail group as the group table's 48-byte record holds it; its ID is its slot + 1.
struct GroupRecord {
  uint8_t kind = 0;               // 1 fax group, 2 e-mail group
  std::string name;               // up to 32 bytes
  std::vector<uint16_t> members;  // personal IDs 1-112, ascending
  bool operator==(const GroupRecord&) const = default;
};

// A scan destination as the server table's 368-byte record holds it; its ID is its slot + 1.
struct ServerRecord {
  uint8_t type = 0;  // 1 FTP server, 2 SMB computer
  uint16_t port = 0;
  std::string name;      // up to 32 bytes
  std::string host;      // up to 64 bytes
  std::string login;     // up to 97 bytes
  std::string password;  // up to 32 bytes
  std::string share;     // up to 32 bytes
  std::string path;      // up to 96 bytes
  bool operator==(const ServerRecord&) const = default;
};

// The default e-mail subject and body, the 256-byte e-mail table.
struct EmailSettings {
  std::string subject;  // up to 50 bytes
  std::string body;     // up to 200 bytes
  bool operator==(const EmailSettings&) const = default;
};

// Each encoder writes its record's whole fixed size into out (n bytes of room), cutting texts to their
// fields at whole UTF-8 characters; false, writing nothing, when the room is short or the record cannot
// stand on the device (personal: no name, no contact or an ID outside 1-99; group: no name or a kind
// other than 1 or 2; server: no name or a type of 0 or 0xFF).
bool encodePersonal(const PersonalRecord& record, uint8_t* out, size_t n);
bool encodeGroup(const GroupRecord& record, uint8_t* out, size_t n);
bool encodeServer(const ServerRecord& record, uint8_t* out, size_t n);
bool encodeEmail(const EmailSettings& settings, uint8_t* out, size_t n);

// Each decoder reads one record from in (n bytes); nothing when the room is short or the record is one
// the device does not hold (an ID or name length out of range, a personal entry without contact).
std::optional<PersonalRecord> decodePersonal(const uint8_t* in, size_t n);
std::optional<GroupRecord> decodeGroup(const uint8_t* in, size_t n);
std::optional<ServerRecord> decodeServer(const uint8_t* in, size_t n);
std::optional<EmailSettings> decodeEmail(const uint8_t* in, size_t n);

// The device's four tables at their full sizes; a new one is all 0xFF (every slot empty).
struct BookTables {
  BookTables();
  // The table of catalog argument 1, 6, 8 or 16; null for any other value.
  std::vector<uint8_t>* of(int catalog);
  const std::vector<uint8_t>* of(int catalog) const;

  std::vector<uint8_t> personal, groups, servers, email;
};

// The entries a table holds, by ID, its empty (first byte 0x00 or 0xFF) and unreadable slots left out.
std::map<int, PersonalRecord> personalEntries(const std::vector<uint8_t>& table);
std::map<int, GroupRecord> groupEntries(const std::vector<uint8_t>& table);
std::map<int, ServerRecord> serverEntries(const std::vector<uint8_t>& table);

}  // namespace mfd
