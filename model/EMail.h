// The device's default e-mail message settings: subject and body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/BaseEntry.h"

namespace model {

// E-mail message settings (catalog 16), with their RiffFmt record and 256-byte device block.
class EMail {
 public:
  // Pairs an optional subject and body with the conversions that book files and the device need;
  // the size here is the least buffer the two device conversions accept.
  static constexpr int kDeviceRecordSize = 256;

  // Changes only through setDirty(): neither the text setters nor the conversions touch it, so the
  // caller must keep it up to date.
  bool isDirty() const { return bDirty_; }
  void setDirty(bool dirty) { bDirty_ = dirty; }
  const std::optional<std::string>& subject() const { return m_subject; }
  void setSubject(std::optional<std::string> s) { m_subject = std::move(s); }
  const std::optional<std::string>& content() const { return m_content; }
  void setContent(std::optional<std::string> s) { m_content = std::move(s); }

  int sizeOfRiffFmtData() const;
  // Encoding and decoding answer the bytes used, or 0 on failure.
  int encodeRiffFmtData(std::uint8_t* buffer, int size) const;
  int decodeRiffFmtData(const std::uint8_t* buffer, int size);
  static int encodeString(const std::optional<std::string>& text, std::uint8_t* buffer, int size) {
    return BaseEntry::encodeString(text, buffer, size);
  }
  static int decodeString(std::optional<std::string>* text, const std::uint8_t* buffer, int size) {
    return BaseEntry::decodeString(text, buffer, size);
  }
  bool encodeDeviceFmtData(std::uint8_t* buffer, int size) const;
  bool decodeDeviceFmtData(const std::uint8_t* buffer, int size);
  int typeOfCatalog() const { return kCatalogEmail; }

 private:
  // None is kept apart from empty text here, though the device block cannot tell them apart.
  std::optional<std::string> m_subject, m_content;
  bool bDirty_ = false;
};

}  // namespace model
