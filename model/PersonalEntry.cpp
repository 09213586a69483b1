// The speed-dial entry: keys, RiffFmt record, device record and info text.
#include "model/PersonalEntry.h"

#include <cstring>

#include "core/bundle.h"
#include "core/format.h"
#include "core/text.h"
#include "model/ByteOrder.h"
#include "model/Variant.h"

namespace model {

namespace {

// Device record layout.
constexpr int kNameField = 0, kNameWidth = 32;
// The text fields adjoin: name in bytes 0 to 31, e-mail in 32 to 95, fax in 96 to 147. Widening
// one would run into the next.
constexpr int kEmailField = 32, kEmailWidth = 64;
constexpr int kFaxField = 96, kFaxWidth = 52;
// The ID and three length bytes follow the texts; bytes 152 to 159 get no value of their own and
// keep the encoder's 0xFF.
constexpr int kIdByte = 148, kNameLength = 149, kEmailLength = 150, kFaxLength = 151;

// Copies a text cut at a whole character to the field's width; answers the bytes copied.
std::uint8_t putField(std::uint8_t* b, int field, int width, std::string_view text) {
  std::string_view cut = core::cutUtf8(text, static_cast<size_t>(width));
  std::memcpy(b + field, cut.data(), cut.size());
  return static_cast<std::uint8_t>(cut.size());
}

}  // namespace

std::string PersonalEntry::getRegisterDescription() const {
  std::string r;
  if (!m_faxNumber.empty()) r += m_faxNumber;
  if (!m_faxNumber.empty() && !m_emailAddress.empty()) r += "/";
  if (!m_emailAddress.empty()) r += m_emailAddress;
  return r;
}

std::optional<std::string> PersonalEntry::valueForKey(std::string_view key) const {
  if (key == "Type") return core::localized("Personal Address", "Localizable");
  if (key == "Register") return getRegisterDescription();
  if (key == "Phone Number") return m_faxNumber;
  if (key == "E-Mail Address") return m_emailAddress;
  // ID 7 named Office with only fax number 123 reads 007.Office (123); a missing name leaves its
  // place empty.
  if (key == "Desriptions for Membership")
    return core::format("%03d.%@ (%@)",
                        {m_identifier, m_name.value_or(std::string()), getRegisterDescription()});
  if (key == "Updated On" && !isFaxdeckVariant()) return std::nullopt;  // faxdeck: the base's
  return BaseEntry::valueForKey(key);
}

void PersonalEntry::setObject(const core::Value& value, std::string_view key) {
  if (key == "Phone Number")
    m_faxNumber = value.stringValue();
  else if (key == "E-Mail Address")
    m_emailAddress = value.stringValue();
  else
    BaseEntry::setObject(value, key);
}

// Must add up the same fields encodeRiffFmtData writes, since that method checks its buffer
// against this sum.
int PersonalEntry::sizeOfRiffFmtData() const {
  return 2 + RiffFmtStringSize(m_name) + RiffFmtStringSize(m_faxNumber) + RiffFmtStringSize(m_emailAddress);
}

int PersonalEntry::encodeRiffFmtData(std::uint8_t* b, int n) {
  if (!b || sizeOfRiffFmtData() > n) return 0;
  PutLE16(b, m_identifier);
  int p = 2;
  // Wrapping the two plain strings as optionals lets one loop write all three; decodeRiffFmtData
  // relies on this order of name, fax number, e-mail address.
  for (const std::optional<std::string>& text :
       {m_name, std::optional<std::string>(m_faxNumber), std::optional<std::string>(m_emailAddress)}) {
    int w = encodeString(text, b + p, n - p);
    if (w <= 0) return 0;
    p += w;
  }
  return p;
}

int PersonalEntry::decodeRiffFmtData(const std::uint8_t* b, int n) {
  if (!b || sizeOfRiffFmtData() > n) return 0;
  m_identifier = GetLE16(b);
  int p = 2;
  // The texts are gathered first, so a string that fails to decode leaves the name, fax number and
  // e-mail address unchanged. The name may stay absent, while the other two become empty.
  std::optional<std::string> texts[3];
  for (auto& text : texts) {
    int r = decodeString(&text, b + p, n - p);
    if (r <= 0) return 0;
    p += r;
  }
  m_name = texts[0];
  m_faxNumber = texts[1].value_or(std::string());
  m_emailAddress = texts[2].value_or(std::string());
  return p;
}

bool PersonalEntry::encodeDeviceFmtData(std::uint8_t* b, int n) const {
  if (!b || n < kDeviceRecordSize) return false;
  if (!m_name || m_name->empty()) return false;
  // One of the two contact texts is enough, the same rule decodeDeviceFmtData applies when
  // reading.
  if (m_faxNumber.empty() && m_emailAddress.empty()) return false;
  // The fill must come before the fields: putField writes just the text's own bytes, and the rest
  // of each field stays 0xFF.
  std::memset(b, 0xFF, kDeviceRecordSize);
  b[kIdByte] = static_cast<std::uint8_t>(m_identifier);
  b[kNameLength] = putField(b, kNameField, kNameWidth, *m_name);
  b[kFaxLength] = putField(b, kFaxField, kFaxWidth, m_faxNumber);
  b[kEmailLength] = putField(b, kEmailField, kEmailWidth, m_emailAddress);
  return true;
}

// The slot index is ignored, because the record carries its own ID in byte 148.
bool PersonalEntry::decodeDeviceFmtData(const std::uint8_t* b, int n, std::uint16_t) {
  if (!b || n < kDeviceRecordSize) return false;
  traceDeviceRecord(false, b, n);
  int id = b[kIdByte];
  // An unused slot filled with 0xFF shows ID 255 and is dropped here.
  if (id < 1 || id > 99) return false;
  int nameLength = b[kNameLength];
  if (nameLength < 1 || nameLength > kNameWidth) return false;
  m_identifier = static_cast<std::uint16_t>(id);
  m_name = DeviceTextWithBuffer(b + kNameField, static_cast<size_t>(nameLength));
  int faxLength = b[kFaxLength];
  // A fax length of 0 or above 52 counts as no fax number rather than a broken record. A usable
  // e-mail length can still carry the entry; without one, haveFax decides the result.
  bool haveFax = faxLength >= 1 && faxLength <= kFaxWidth;
  m_faxNumber = haveFax ? DeviceTextWithBuffer(b + kFaxField, static_cast<size_t>(faxLength)) : std::string();
  int emailLength = b[kEmailLength];
  if (emailLength >= 1 && emailLength <= kEmailWidth) {
    m_emailAddress = DeviceTextWithBuffer(b + kEmailField, static_cast<size_t>(emailLength));
    return true;
  }
  m_emailAddress.clear();
  return haveFax;
}

bool PersonalEntry::fillEntryInfoToTextView(InfoTextView* view) const {
  if (!BaseEntry::fillEntryInfoToTextView(view)) return false;
  view->insertText(infoLine("Phone Number", "Localizable", m_faxNumber) +
                   infoLine("E-Mail Address", "Localizable", m_emailAddress));
  return true;
}

}  // namespace model
