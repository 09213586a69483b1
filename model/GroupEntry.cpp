// Groups: membership, keys, RiffFmt record and device record with the member bitmap.
#include "model/GroupEntry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bundle.h"
#include "core/format.h"
#include "core/text.h"
#include "model/ByteOrder.h"
#include "model/LocalPersonalEntry.h"

namespace model {

namespace {

// Keeps a group's member IDs in one list and converts it to two layouts: a variable-length record
// with one 32-bit number per member, and a fixed device record with one bit per member. The kind
// in grouptype_ steers the catalog number, the shown ID and the optional time field, so it must be
// set before a RiffFmt record is encoded or decoded; the device record brings its own kind. Both
// decoders fill the list through addGroupMember().
constexpr int kNameWidth = 32;
// Kind, length and name take 2 + 32 = 34 bytes, and 14 more complete the 48-byte record. Those 14
// bytes have room for member IDs 1 to 112.
constexpr int kBitmap = 34, kBitmapBytes = 14;
// E-mail groups take device IDs 7-16 and are shown and stored as 1-10.
constexpr int kEmailIdOffset = 6;

}  // namespace

int GroupEntry::typeOfCatalog() const {
  switch (grouptype_) {
    case kFaxGroup:
      return kCatalogFaxGroup;
    case kEmailGroup:
      return kCatalogEmailGroup;
    case kPCFaxGroup:
      return kCatalogLocalGroup;
    default:
      // Reached while no kind has been set, as grouptype_ starts at 0.
      std::fputs("GroupEntry: typeOfCatalog error!\n", stderr);
      return 0;
  }
}

int GroupEntry::getGroupMembers(std::uint32_t* buffer, int size, bool asLittleEndian) const {
  if (!buffer || size <= 0) return 0;
  int count = std::min(size, getMemberCount());
  for (int i = 0; i < count; ++i) {
    std::uint32_t v = m_membersArray[static_cast<size_t>(i)];
    if (asLittleEndian) {
      std::uint8_t le[4];
      PutLE32(le, v);
      // Copying the bytes keeps their order in memory the same on every host.
      std::memcpy(&buffer[i], le, 4);
    } else {
      buffer[i] = v;
    }
  }
  return count;
}

bool GroupEntry::addGroupMember(std::uint16_t id) {
  // Fast path for the ascending lists that records and editors build.
  if (m_membersArray.empty() || m_membersArray.back() < id) {
    m_membersArray.push_back(id);
    return true;
  }
  size_t insertAt = 0;
  for (size_t i = 0; i < m_membersArray.size(); ++i) {
    if (m_membersArray[i] == id) return true;
    // Adding 5 to 3, 8 sets insertAt to 1 and gives 3, 5, 8. The scan goes on past that place to
    // find an ID already present.
    if (m_membersArray[i] < id) insertAt = i + 1;
  }
  m_membersArray.insert(m_membersArray.begin() + static_cast<std::ptrdiff_t>(insertAt), id);
  return true;
}

bool GroupEntry::deleteGroupMember(std::uint16_t id) {
  auto it = std::find(m_membersArray.begin(), m_membersArray.end(), id);
  if (it == m_membersArray.end()) return false;
  m_membersArray.erase(it);
  return true;
}

bool GroupEntry::deleteAllMembers() {
  m_membersArray.clear();
  return true;
}

bool GroupEntry::isOwnerGroupOfEntry(std::uint16_t id) const {
  return std::find(m_membersArray.begin(), m_membersArray.end(), id) != m_membersArray.end();
}

bool GroupEntry::modefiedGroupMember(std::uint16_t id, std::uint16_t newID, core::UndoManager*) {
  auto it = std::find(m_membersArray.begin(), m_membersArray.end(), id);
  if (it == m_membersArray.end()) return false;
  *it = newID;
  return true;
}

int GroupEntry::shownIdentifier() const {
  // Device ID 7 is shown as 1 and 16 as 10; an e-mail group ID below 7 is shown unchanged.
  return grouptype_ == kEmailGroup && m_identifier >= 7 ? m_identifier - kEmailIdOffset : m_identifier;
}

core::Value GroupEntry::objectValueForKey(std::string_view key) const {
  std::optional<std::string> text = valueForKey(key);
  // Going through valueForKey() keeps both forms alike; a missing text becomes an empty Value.
  return text ? core::Value(*text) : core::Value();
}

std::optional<std::string> GroupEntry::valueForKey(std::string_view key) const {
  if (key == "Type") {
    switch (grouptype_) {
      case kFaxGroup:
        return core::localized("Fax Group", "Localizable");
      case kEmailGroup:
        return core::localized("E-Mail Group", "Localizable");
      case kPCFaxGroup:
        return core::localized("PC Fax Group", "LocalBook");
      default:
        return core::localized("The value of %@ is illegal.", "Localizable");
    }
  }
  if (key == "ID") return core::format("%03d", {shownIdentifier()});
  if (key == "Register") return core::format("(%d)", {getMemberCount()});
  if (key == "Desriptions for Membership") {
    if (grouptype_ == kPCFaxGroup) return m_name;
    return core::format("%03d.%@ ", {shownIdentifier(), m_name.value_or(std::string())});
  }
  if (key == "Updated On") {
    if (grouptype_ == kPCFaxGroup) return BaseEntry::valueForKey(key);
    return std::nullopt;
  }
  return BaseEntry::valueForKey(key);
}

int GroupEntry::sizeOfRiffFmtData() const {
  // ID, name, the 8-byte time of PC-fax groups, count, then 4 bytes per member: three members need
  // 18 bytes plus the name, or 26 in a PC-fax group. Keep this in step with the encoder, which
  // relies on it for its bounds check.
  return 2 + RiffFmtStringSize(m_name) + (grouptype_ == kPCFaxGroup ? 8 : 0) + 4 + 4 * getMemberCount();
}

int GroupEntry::encodeRiffFmtData(std::uint8_t* b, int n) {
  if (!b || sizeOfRiffFmtData() > n) return 0;
  int stored = m_identifier;
  // Device ID 7 goes into the file as 1; decoding adds the 6 back.
  if (typeOfCatalog() == kCatalogEmailGroup) stored -= kEmailIdOffset;
  PutLE16(b, static_cast<std::uint16_t>(stored));
  int w = encodeString(m_name, b + 2, n - 2);
  if (w <= 0) return 0;
  int p = 2 + w;
  if (grouptype_ == kPCFaxGroup) {
    // This stamp is why encoding is not const. The flag stays set, so each further encoding of a
    // changed group takes a new time.
    if (isDirty_) updatedOn_ = core::Date::now();
    PutLE64(b + p, Utils::fileTimeSinceDate(updatedOn_));
    p += 8;
  }
  PutLE32(b + p, static_cast<std::uint32_t>(getMemberCount()));
  p += 4;
  for (std::uint16_t m : m_membersArray) {
    PutLE32(b + p, m);
    p += 4;
  }
  return p;
}

int GroupEntry::decodeRiffFmtData(const std::uint8_t* b, int n) {
  if (!b || sizeOfRiffFmtData() > n) return 0;
  int stored = GetLE16(b);
  if (typeOfCatalog() == kCatalogEmailGroup) stored += kEmailIdOffset;
  // The ID, and soon the name, change before the later checks, so an entry that fails to decode is
  // partly overwritten and should be dropped, as readNextEntry() does.
  m_identifier = static_cast<std::uint16_t>(stored);
  int r = decodeString(&m_name, b + 2, n - 2);
  if (r <= 0) return 0;
  int p = 2 + r;
  if (grouptype_ == kPCFaxGroup) {
    if (n - p < 8) return 0;
    updatedOn_ = Utils::dateWithFileTime(GetLE64(b + p));
    p += 8;
  }
  if (n - p < 4) return 0;
  auto count = static_cast<std::int32_t>(GetLE32(b + p));
  p += 4;
  for (std::int32_t i = 0; i < count; ++i) {
    // The count comes from the file, so the bytes left are tested for each member: too large a
    // count ends in 0, and a negative one gives no members.
    if (n - p < 4) return 0;
    addGroupMember(static_cast<std::uint16_t>(GetLE32(b + p)));
    p += 4;
  }
  return p;
}

bool GroupEntry::encodeDeviceFmtData(std::uint8_t* b, int n) const {
  if (!b || n < kDeviceRecordSize) return false;
  if (!m_name || m_name->empty()) return false;
  // In the bitmap a cleared bit marks a member, so all ones is the empty group.
  std::memset(b, 0xFF, kDeviceRecordSize);
  b[0] = grouptype_ == kFaxGroup ? 1 : 2;
  std::string_view cut = core::cutUtf8(*m_name, kNameWidth);
  // The name has no terminator; this length is what ends it.
  b[1] = static_cast<std::uint8_t>(cut.size());
  std::memcpy(b + 2, cut.data(), cut.size());
  for (std::uint16_t m : m_membersArray) {
    // IDs outside 1 to 112 have no bit and are left out of the device record.
    if (m < 1 || m > kBitmapBytes * 8) continue;
    // ID 10 falls in byte 34 + 9 / 8 = 35 with mask 0x80 >> 1 = 0x40, which turns 0xFF into 0xBF.
    b[kBitmap + (m - 1) / 8] &= static_cast<std::uint8_t>(~(0x80 >> ((m - 1) % 8)));
  }
  return true;
}

bool GroupEntry::decodeDeviceFmtData(const std::uint8_t* b, int n, std::uint16_t entryIndex) {
  if (!b || n < kDeviceRecordSize) return false;
  grouptype_ = b[0];
  // Device records are counted from 0, IDs from 1.
  m_identifier = static_cast<std::uint16_t>(entryIndex + 1);
  int length = b[1];
  // A record filled with 0xFF has length 255 and is refused here.
  if (length < 1 || length > kNameWidth) return false;
  m_name = DeviceTextWithBuffer(b + 2, static_cast<size_t>(length));
  m_membersArray.clear();
  for (int j = 0; j < kBitmapBytes; ++j) {
    std::uint8_t byte = b[kBitmap + j];
    if (byte == 0xFF) continue;
    // Undoes the encoder's bit order: 0x40 clear in the second byte is j = 1, q = 2, so 1 * 8 + 2
    // = 10. IDs come out ascending, which suits the fast path of addGroupMember().
    for (int q = 1; q <= 8; ++q)
      if (!(byte & (0x80 >> (q - 1)))) addGroupMember(static_cast<std::uint16_t>(j * 8 + q));
  }
  return true;
}

}  // namespace model
