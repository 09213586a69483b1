// The entry base: factory, base keys, search match, base info lines and the RiffFmt text codec.
#include "model/BaseEntry.h"

#include <cstring>

#include "core/bundle.h"
#include "core/format.h"
#include "core/text.h"
#include "model/ByteOrder.h"
#include "model/GroupEntry.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"
#include "model/ServerEntry.h"
#include "model/Variant.h"

namespace model {

std::string MakeNSStringWithBuffer(const std::uint8_t* bytes, size_t length) {
  return core::textFromUtf8(bytes, length);
}

std::string DeviceTextWithBuffer(const std::uint8_t* bytes, size_t length) {
  if (!bytes || length == 0) return {};
  std::string whole = core::textFromUtf8(bytes, length);
  // An empty result also stands for invalid bytes, so the end is examined next. For 41 42 E3 81
  // the search stops at E3, which needs 3 bytes and has 2, so "AB" is kept.
  if (!whole.empty()) return whole;
  // The lead byte of the last character, at most three bytes back.
  size_t lead = length;
  while (lead > 0 && length - lead < 4 && (bytes[lead - 1] & 0xC0) == 0x80) --lead;
  if (lead == 0) return {};
  --lead;
  const std::uint8_t b = bytes[lead];
  const size_t needed = b >= 0xF0 && b <= 0xF4   ? 4
                        : b >= 0xE0 && b <= 0xEF ? 3
                        : b >= 0xC2 && b <= 0xDF ? 2
                                                 : 0;
  // Only a character begun and not finished is cut; anything else wrong keeps the strict rule.
  if (needed == 0 || length - lead >= needed) return {};
  // Decoded strictly again, so a fault further forward still gives an empty text.
  return core::textFromUtf8(bytes, lead);
}

// Cuts at the same limit as encodeString, so that the two agree when the buffer has room: "abc"
// gives 2 + 3 + 1 = 6.
int RiffFmtStringSize(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 2;
  return 2 + static_cast<int>(core::cutUtf8(*text, kRiffFmtTextLimit).size()) + 1;
}

std::string FormatEntryDate(core::Date date) { return date.formatLocal("%Y-%m-%d %H:%M"); }

std::shared_ptr<BaseEntry> BaseEntry::createEntryByType(int t) {
  if (t == kCatalogPersonal) return std::make_shared<PersonalEntry>();
  if (t == kCatalogLocalPersonal) return std::make_shared<LocalPersonalEntry>();
  if (t == kCatalogLocalGroup) {
    auto g = std::make_shared<GroupEntry>();
    g->setAsPCFaxGroup();
    return g;
  }
  // A bit test, so masks match too: the 6 that decodeDeviceFmtData passes for the group table
  // makes a group that starts as an e-mail group, since only exactly 2 makes a fax group.
  if (t & kCatalogDeviceGroups) {
    auto g = std::make_shared<GroupEntry>();
    if (t == kCatalogFaxGroup)
      g->setAsFaxGroup();
    else
      g->setAsEmailGroup();
    return g;
  }
  if (t == kCatalogServer) return std::make_shared<ServerEntry>();
  return nullptr;
}

// None comes back only for an unset name; a key unknown here reads as an empty text. IDs are
// padded, 7 as "007", and a search must use that form.
std::optional<std::string> BaseEntry::valueForKey(std::string_view key) const {
  if (key == "ID") return core::format("%03d", {m_identifier});
  if (key == "Name") return m_name;
  if (key == "Updated On") return FormatEntryDate(updatedOn_);
  return std::string();
}

core::Value BaseEntry::objectValueForKey(std::string_view key) const {
  if (key == "Updated On" && isFaxdeckVariant()) return core::Value(updatedOn_);
  std::optional<std::string> text = valueForKey(key);
  return text ? core::Value(*text) : core::Value();
}

void BaseEntry::setObject(const core::Value& value, std::string_view key) {
  if (key == "ID") {
    // Narrowed to 16 bits with no look at other entries; the manager's setEntryAsIntValue is the
    // path that refuses a used ID.
    m_identifier = static_cast<std::uint16_t>(value.intValue());
  } else if (key == "Name") {
    if (const std::string* s = value.string())
      m_name = *s;
    else
      m_name.reset();
  } else if (key == "Updated On") {
    // A date, or the text that "Updated On" reads as (an undo hands back what it read).
    if (auto d = value.date()) {
      updatedOn_ = *d;
    } else if (const std::string* s = value.string()) {
      core::Date parsed;
      if (core::Date::parseLocal(*s, parsed)) updatedOn_ = parsed;
    }
  }
}

int BaseEntry::intValueForKey(std::string_view key) const { return key == "ID" ? m_identifier : -1; }

void BaseEntry::setIntValue(int value, std::string_view key) {
  if (key == "ID") m_identifier = static_cast<std::uint16_t>(value);
}

bool BaseEntry::isTheSearchEntry(const core::Dict& query) const {
  // An empty query matches every entry. An unset name fails even against an empty text.
  for (const auto& [key, wanted] : query) {
    std::optional<std::string> mine = valueForKey(key);
    if (!mine || *mine != wanted.stringValue()) return false;
  }
  return true;
}

std::string BaseEntry::infoLine(std::string_view label, std::string_view table,
                                const std::optional<std::string>& value) {
  return core::format("%@ :\t%@\n", {core::localized(label, table), value.value_or(std::string())});
}

std::string BaseEntry::baseInfoText() const {
  int catalog = typeOfCatalog();
  bool local = catalog == kCatalogLocalPersonal || catalog == kCatalogLocalGroup;
  bool faxdeck = isFaxdeckVariant();
  std::string t;
  if (!local && faxdeck)  // faxdeck's ID label is not looked up
    t += core::format("ID :\t%@\n", {valueForKey("ID").value_or(std::string())});
  else if (!local)
    t += infoLine("ID", "CustomizeView", valueForKey("ID"));
  t += infoLine("Name", "Localizable", valueForKey("Name"));
  if (local) t += infoLine("Updated On", faxdeck ? "Localizable" : "LocalBook", FormatEntryDate(updatedOn_));
  t += "\n";
  return t;
}

bool BaseEntry::fillEntryInfoToTextView(InfoTextView* view) const {
  if (!view) return false;
  view->insertText(baseInfoText());
  return true;
}

int BaseEntry::encodeString(const std::optional<std::string>& text, std::uint8_t* b, int n) {
  if (!b || n < 2) return 0;
  // Zeroes all n bytes, not just those the text uses, so the strings of a record must be written
  // front to back.
  std::memset(b, 0, static_cast<size_t>(n));
  if (!text || text->empty()) return 2;
  // The text is cut at a whole character to what the 16-bit length and the room can hold.
  size_t room = n >= 3 ? static_cast<size_t>(n - 3) : 0;
  std::string_view bytes = core::cutUtf8(*text, kRiffFmtTextLimit);
  if (n == 2) return 2;
  // Two length bytes and the terminator are set aside: with n = 8 the room is 5, so "abcdef" is
  // stored as "abcde" with length 6, and 8 is returned.
  if (bytes.size() > room) bytes = core::cutUtf8(bytes, room);
  auto length = static_cast<std::uint16_t>(bytes.size() + 1);
  PutLE16(b, length);
  // Length 1 means the cut left nothing; the zeroed third byte is then the terminator, and
  // decodeString reads an empty text.
  if (length > 1) {
    std::memcpy(b + 2, bytes.data(), bytes.size());
    b[length + 1] = 0;
  }
  return length + 2;
}

int BaseEntry::decodeString(std::optional<std::string>* text, const std::uint8_t* b, int n) {
  if (!text) return 0;
  text->reset();
  if (!b || n < 2) return 0;
  int length = GetLE16(b);
  // A stored length beyond the buffer is clamped: 100 with n = 6 becomes 4, of which 3 bytes are
  // text and the last counts as the terminator.
  if (length > n - 2) length = n - 2;
  if (length <= 1)
    *text = std::string();
  else
    *text = MakeNSStringWithBuffer(b + 2, static_cast<size_t>(length - 1));
  // At least 2 on success, even if the bytes were invalid and gave an empty text, so the caller
  // can step to the next string.
  return length + 2;
}

}  // namespace model
