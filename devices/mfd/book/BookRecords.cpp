// The device's book records, encoded and decoded field by field at their fixed offsets.
#include "book/BookRecords.h"

#include <algorithm>
#include <cstring>

#include "book/BookProtocol.h"

namespace mfd {
namespace {

// Converts book records between their structs and the fixed-size byte slots of the device's
// tables. An encoder checks the record first, then fills the whole slot and puts each text cut to
// its field; a decoder gives nothing for a slot it cannot accept. The entry functions walk a table
// through one shared template that skips empty and undecodable slots. No state is kept between
// calls: encoder and decoder agree only through the offsets below, so a changed offset changes
// both.
constexpr size_t kPersonalSize = shapeOfTable(kPersonalTable)->recordSize;  // 160
constexpr size_t kGroupSize = shapeOfTable(kGroupTable)->recordSize;        // 48
constexpr size_t kServerSize = shapeOfTable(kServerTable)->recordSize;      // 368
constexpr size_t kEmailSize = shapeOfTable(kEmailTable)->recordSize;        // 256

// Personal record: texts first, then the ID and the three length bytes.
constexpr size_t kPersonalName = 0, kPersonalNameWidth = 32;
constexpr size_t kPersonalEmail = 32, kPersonalEmailWidth = 64;
constexpr size_t kPersonalFax = 96, kPersonalFaxWidth = 52;
// Bytes 152-159 belong to no field and keep the encoder's 0xFF fill.
constexpr size_t kPersonalId = 148, kPersonalNameLength = 149, kPersonalEmailLength = 150,
                 kPersonalFaxLength = 151;

// Group record: kind, name length, name, member bitmap (a clear bit marks a member).
constexpr size_t kGroupKind = 0, kGroupNameLength = 1, kGroupName = 2, kGroupNameWidth = 32;
constexpr size_t kGroupBitmap = 34, kGroupBitmapBytes = 14;
constexpr uint16_t kGroupLargestMember = kGroupBitmapBytes * 8;

// Server record: type, port width, six length bytes, the port, then the six text fields.
constexpr size_t kServerType = 0, kServerPortWidth = 1, kServerPort = 8;
struct TextField {
  size_t lengthAt, fieldAt, width;
};
// Each entry is length byte, text offset, width. Login ends at 108 + 97 = 205, leaving bytes
// 205-207 unused before the password.
constexpr TextField kServerName{2, 12, 32}, kServerHost{3, 44, 64}, kServerLogin{4, 108, 97},
    kServerPassword{5, 208, 32}, kServerShare{6, 240, 32}, kServerPath{7, 272, 96};

// E-mail block: two zero-padded fields, each ending with at least one 0 byte.
constexpr size_t kEmailSubject = 0, kEmailSubjectField = 52, kEmailSubjectWidth = 50;
constexpr size_t kEmailBody = 52, kEmailBodyField = 204, kEmailBodyWidth = 200;

// At most width bytes of text, never ending inside a UTF-8 character.
size_t cutLength(const std::string& text, size_t width) {
  if (text.size() <= width) return text.size();
  // text[k] is the first byte to drop; while it continues a character, that character began
  // earlier and must go whole. With width 32 and a two-byte character at 31-32, text[32] is a
  // continuation byte, so k steps back to 31.
  size_t k = width;
  while (k > 0 && (static_cast<uint8_t>(text[k]) & 0xC0) == 0x80) --k;
  return k;
}

// Copies the cut text to out; answers the number of bytes written.
uint8_t putText(uint8_t* out, const std::string& text, size_t width) {
  // The count fits one byte because the widest field passed is 200. No terminator is written.
  size_t k = cutLength(text, width);
  std::memcpy(out, text.data(), k);
  return static_cast<uint8_t>(k);
}

std::string textAt(const uint8_t* in, size_t length) {
  return std::string(reinterpret_cast<const char*>(in), length);
}

// The text of a field whose length byte is in 1..width; empty otherwise.
std::string optionalText(const uint8_t* record, size_t lengthAt, size_t fieldAt, size_t width) {
  // Both 0 and the 0xFF fill fall outside 1..width, so an unset length reads as no text instead of
  // failing the record.
  uint8_t length = record[lengthAt];
  return length >= 1 && length <= width ? textAt(record + fieldAt, length) : std::string();
}

// The text from a zero-padded field: up to its first 0 byte, at most the field.
std::string paddedText(const uint8_t* field, size_t width) {
  const uint8_t* end = std::find(field, field + width, uint8_t{0});
  return textAt(field, static_cast<size_t>(end - field));
}

// The first byte is the name's first byte in a personal record, the kind in a group and the type
// in a server, so one test serves all three.
bool slotEmpty(const uint8_t* slot) { return slot[0] == 0x00 || slot[0] == 0xFF; }

// The entries of a table's used slots; idOf names each by its record and its slot index.
template <typename Record, typename Decode, typename IdOf>
std::map<int, Record> entriesOf(const std::vector<uint8_t>& table, size_t size, Decode decode, IdOf idOf) {
  std::map<int, Record> entries;
  for (size_t at = 0; at + size <= table.size(); at += size) {
    if (slotEmpty(table.data() + at)) continue;
    // std::move is only a cast here, so idOf still sees the full record. emplace keeps an entry
    // already present: of two slots with the same ID, the lower slot wins.
    if (std::optional<Record> r = decode(table.data() + at, size))
      entries.emplace(idOf(*r, static_cast<int>(at / size)), std::move(*r));
  }
  return entries;
}

template <typename Record>
int idOfSlot(const Record&, int slot) {
  return slot + 1;
}

}  // namespace

bool encodePersonal(const PersonalRecord& r, uint8_t* out, size_t n) {
  // Tests the cut length, not empty(), because cutting malformed text can leave nothing, and
  // decodePersonal() rejects a name length of 0. One contact is enough.
  if (!out || n < kPersonalSize || r.id < 1 || r.id > 99 || cutLength(r.name, kPersonalNameWidth) == 0 ||
      (cutLength(r.fax, kPersonalFaxWidth) == 0 && cutLength(r.email, kPersonalEmailWidth) == 0))
    return false;
  // Filling after the checks leaves out untouched on refusal; filling before the texts leaves 0xFF
  // in unused field bytes.
  std::memset(out, 0xFF, kPersonalSize);
  out[kPersonalId] = r.id;
  out[kPersonalNameLength] = putText(out + kPersonalName, r.name, kPersonalNameWidth);
  out[kPersonalEmailLength] = putText(out + kPersonalEmail, r.email, kPersonalEmailWidth);
  out[kPersonalFaxLength] = putText(out + kPersonalFax, r.fax, kPersonalFaxWidth);
  return true;
}

std::optional<PersonalRecord> decodePersonal(const uint8_t* in, size_t n) {
  if (!in || n < kPersonalSize) return std::nullopt;
  PersonalRecord r;
  r.id = in[kPersonalId];
  uint8_t nameLength = in[kPersonalNameLength];
  // A bad ID or name length rejects the record; a bad fax or e-mail length only empties that text,
  // and the record falls when both are empty.
  if (r.id < 1 || r.id > 99 || nameLength < 1 || nameLength > kPersonalNameWidth) return std::nullopt;
  r.name = textAt(in + kPersonalName, nameLength);
  r.fax = optionalText(in, kPersonalFaxLength, kPersonalFax, kPersonalFaxWidth);
  r.email = optionalText(in, kPersonalEmailLength, kPersonalEmail, kPersonalEmailWidth);
  if (r.fax.empty() && r.email.empty()) return std::nullopt;
  return r;
}

bool encodeGroup(const GroupRecord& r, uint8_t* out, size_t n) {
  if (!out || n < kGroupSize || (r.kind != 1 && r.kind != 2) || cutLength(r.name, kGroupNameWidth) == 0)
    return false;
  // The fill sets every bitmap bit, which means no members; the loop adds members by clearing
  // bits.
  std::memset(out, 0xFF, kGroupSize);
  out[kGroupKind] = r.kind;
  out[kGroupNameLength] = putText(out + kGroupName, r.name, kGroupNameWidth);
  for (uint16_t m : r.members) {
    if (m < 1 || m > kGroupLargestMember) continue;  // the bitmap has no place for it
    // Member 10 gives byte (10 - 1) / 8 = 1 and bit 9 % 8 = 1, mask 0x40, so byte 35 goes from
    // 0xFF to 0xBF. A repeated member clears the same bit again, without effect.
    out[kGroupBitmap + (m - 1) / 8] &= static_cast<uint8_t>(~(0x80u >> ((m - 1) % 8)));
  }
  return true;
}

std::optional<GroupRecord> decodeGroup(const uint8_t* in, size_t n) {
  if (!in || n < kGroupSize) return std::nullopt;
  uint8_t nameLength = in[kGroupNameLength];
  if (nameLength < 1 || nameLength > kGroupNameWidth) return std::nullopt;
  GroupRecord r;
  r.kind = in[kGroupKind];
  r.name = textAt(in + kGroupName, nameLength);
  // Reverses the encoder: byte 1, bit 1 clear gives 1 * 8 + 1 + 1 = 10. This walk yields the IDs
  // ascending and without repeats, whatever order was encoded.
  for (size_t j = 0; j < kGroupBitmapBytes; ++j)
    for (unsigned q = 0; q < 8; ++q)
      if (!(in[kGroupBitmap + j] & (0x80u >> q))) r.members.push_back(static_cast<uint16_t>(j * 8 + q + 1));
  return r;
}

bool encodeServer(const ServerRecord& r, uint8_t* out, size_t n) {
  // A first byte of 0x00 or 0xFF would make slotEmpty() skip the record when the table is read.
  if (!out || n < kServerSize || r.type == 0x00 || r.type == 0xFF ||
      cutLength(r.name, kServerName.width) == 0)
    return false;
  std::memset(out, 0xFF, kServerSize);
  out[kServerType] = r.type;
  // Port 21 is stored as width 1 and bytes 15 00, port 445 (0x01BD) as width 2 and bytes BD 01.
  // The upper two bytes need an explicit 0 because the fill left 0xFF there.
  out[kServerPortWidth] = r.port < 256 ? 1 : 2;
  out[kServerPort] = static_cast<uint8_t>(r.port);
  out[kServerPort + 1] = static_cast<uint8_t>(r.port >> 8);
  out[kServerPort + 2] = 0;
  out[kServerPort + 3] = 0;
  const std::pair<const TextField&, const std::string&> texts[] = {
      {kServerName, r.name},         {kServerHost, r.host},   {kServerLogin, r.login},
      {kServerPassword, r.password}, {kServerShare, r.share}, {kServerPath, r.path}};
  for (const auto& [field, text] : texts)
    out[field.lengthAt] = putText(out + field.fieldAt, text, field.width);
  return true;
}

std::optional<ServerRecord> decodeServer(const uint8_t* in, size_t n) {
  if (!in || n < kServerSize) return std::nullopt;
  uint8_t nameLength = in[kServerName.lengthAt];
  if (nameLength < 1 || nameLength > kServerName.width) return std::nullopt;
  ServerRecord r;
  r.type = in[kServerType];
  r.port = static_cast<uint16_t>(in[kServerPort] | in[kServerPort + 1] << 8);  // upper two bytes unused
  r.name = textAt(in + kServerName.fieldAt, nameLength);
  std::pair<const TextField&, std::string&> texts[] = {{kServerHost, r.host},
                                                       {kServerLogin, r.login},
                                                       {kServerPassword, r.password},
                                                       {kServerShare, r.share},
                                                       {kServerPath, r.path}};
  for (auto& [field, text] : texts) text = optionalText(in, field.lengthAt, field.fieldAt, field.width);
  return r;
}

bool encodeEmail(const EmailSettings& s, uint8_t* out, size_t n) {
  if (!out || n < kEmailSize) return false;
  // Filled with 0, unlike the other records, because this block has no length bytes: paddedText()
  // finds each end by its first 0.
  std::memset(out, 0, kEmailSize);
  putText(out + kEmailSubject, s.subject, kEmailSubjectWidth);
  putText(out + kEmailBody, s.body, kEmailBodyWidth);
  return true;
}

std::optional<EmailSettings> decodeEmail(const uint8_t* in, size_t n) {
  if (!in || n < kEmailSize) return std::nullopt;
  return EmailSettings{paddedText(in + kEmailSubject, kEmailSubjectField),
                       paddedText(in + kEmailBody, kEmailBodyField)};
}

BookTables::BookTables()
    : personal(shapeOfTable(kPersonalTable)->size(), 0xFF),
      groups(shapeOfTable(kGroupTable)->size(), 0xFF),
      servers(shapeOfTable(kServerTable)->size(), 0xFF),
      email(shapeOfTable(kEmailTable)->size(), 0xFF) {}

std::vector<uint8_t>* BookTables::of(int catalog) {
  switch (catalog) {
    case kPersonalTable:
      return &personal;
    case kGroupTable:
      return &groups;
    case kServerTable:
      return &servers;
    case kEmailTable:
      return &email;
    default:
      return nullptr;
  }
}

const std::vector<uint8_t>* BookTables::of(int catalog) const {
  // The cast lets one switch serve both overloads; the other of() changes nothing, and the pointer
  // turns const again on return.
  return const_cast<BookTables*>(this)->of(catalog);
}

std::map<int, PersonalRecord> personalEntries(const std::vector<uint8_t>& table) {
  // The ID comes from the record, not the slot: a record in slot 0 with ID 7 is entry 7.
  return entriesOf<PersonalRecord>(table, kPersonalSize, decodePersonal,
                                   [](const PersonalRecord& r, int) { return int{r.id}; });
}

std::map<int, GroupRecord> groupEntries(const std::vector<uint8_t>& table) {
  return entriesOf<GroupRecord>(table, kGroupSize, decodeGroup, idOfSlot<GroupRecord>);
}

std::map<int, ServerRecord> serverEntries(const std::vector<uint8_t>& table) {
  return entriesOf<ServerRecord>(table, kServerSize, decodeServer, idOfSlot<ServerRecord>);
}

}  // namespace mfd
