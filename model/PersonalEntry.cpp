// The speed-dial entry: keys, RiffFmt record, device record and info text.
#include "model/PersonalEntry.h"

#include <cstring>

#include "core/bundle.h"
#include "core/format.h"
#include "core/text.h"
#include "model/ByteOrder.h"

namespace {

// Device record layout.
constexpr int kNameField = 0, kNameWidth = 32;
constexpr int kEmailField = 32, kEmailWidth = 64;
constexpr int kFaxField = 96, kFaxWidth = 52;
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
  if (!faxNumber_.empty()) r += faxNumber_;
  if (!faxNumber_.empty() && !emailAddress_.empty()) r += "/";
  if (!emailAddress_.empty()) r += emailAddress_;
  return r;
}

std::optional<std::string> PersonalEntry::valueForKey(std::string_view key) const {
  if (key == "Type") return core::localized("Personal Address", "Localizable");
  if (key == "Register") return getRegisterDescription();
  if (key == "Phone Number") return faxNumber_;
  if (key == "E-Mail Address") return emailAddress_;
  if (key == "Desriptions for Membership")
    return core::format("%03d.%@ (%@)",
                        {identifier_, name_.value_or(std::string()), getRegisterDescription()});
  if (key == "Updated On") return std::nullopt;
  return BaseEntry::valueForKey(key);
}

void PersonalEntry::setObject(const core::Value& value, std::string_view key) {
  if (key == "Phone Number")
    faxNumber_ = value.stringValue();
  else if (key == "E-Mail Address")
    emailAddress_ = value.stringValue();
  else
    BaseEntry::setObject(value, key);
}

int PersonalEntry::sizeOfRiffFmtData() const {
  return 2 + RiffFmtStringSize(name_) + RiffFmtStringSize(faxNumber_) + RiffFmtStringSize(emailAddress_);
}

int PersonalEntry::encodeRiffFmtData(std::uint8_t* b, int n) {
  if (!b || sizeOfRiffFmtData() > n) return 0;
  PutLE16(b, identifier_);
  int p = 2;
  for (const std::optional<std::string>& text :
       {name_, std::optional<std::string>(faxNumber_), std::optional<std::string>(emailAddress_)}) {
    int w = encodeString(text, b + p, n - p);
    if (w <= 0) return 0;
    p += w;
  }
  return p;
}

int PersonalEntry::decodeRiffFmtData(const std::uint8_t* b, int n) {
  if (!b || sizeOfRiffFmtData() > n) return 0;
  identifier_ = GetLE16(b);
  int p = 2;
  std::optional<std::string> texts[3];
  for (auto& text : texts) {
    int r = decodeString(&text, b + p, n - p);
    if (r <= 0) return 0;
    p += r;
  }
  name_ = texts[0];
  faxNumber_ = texts[1].value_or(std::string());
  emailAddress_ = texts[2].value_or(std::string());
  return p;
}

bool PersonalEntry::encodeDeviceFmtData(std::uint8_t* b, int n) const {
  if (!b || n < kDeviceRecordSize) return false;
  if (!name_ || name_->empty()) return false;
  if (faxNumber_.empty() && emailAddress_.empty()) return false;
  std::memset(b, 0xFF, kDeviceRecordSize);
  b[kIdByte] = static_cast<std::uint8_t>(identifier_);
  b[kNameLength] = putField(b, kNameField, kNameWidth, *name_);
  b[kFaxLength] = putField(b, kFaxField, kFaxWidth, faxNumber_);
  b[kEmailLength] = putField(b, kEmailField, kEmailWidth, emailAddress_);
  return true;
}

bool PersonalEntry::decodeDeviceFmtData(const std::uint8_t* b, int n, std::uint16_t) {
  if (!b || n < kDeviceRecordSize) return false;
  int id = b[kIdByte];
  if (id < 1 || id > 99) return false;
  int nameLength = b[kNameLength];
  if (nameLength < 1 || nameLength > kNameWidth) return false;
  identifier_ = static_cast<std::uint16_t>(id);
  name_ = MakeNSStringWithBuffer(b + kNameField, static_cast<size_t>(nameLength));
  int faxLength = b[kFaxLength];
  bool haveFax = faxLength >= 1 && faxLength <= kFaxWidth;
  faxNumber_ =
      haveFax ? MakeNSStringWithBuffer(b + kFaxField, static_cast<size_t>(faxLength)) : std::string();
  int emailLength = b[kEmailLength];
  if (emailLength >= 1 && emailLength <= kEmailWidth) {
    emailAddress_ = MakeNSStringWithBuffer(b + kEmailField, static_cast<size_t>(emailLength));
    return true;
  }
  emailAddress_.clear();
  return haveFax;
}

bool PersonalEntry::fillEntryInfoToTextView(InfoTextView* view) const {
  if (!BaseEntry::fillEntryInfoToTextView(view)) return false;
  view->insertText(infoLine("Phone Number", "Localizable", faxNumber_) +
                   infoLine("E-Mail Address", "Localizable", emailAddress_));
  return true;
}
