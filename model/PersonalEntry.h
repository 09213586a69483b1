// The device book's speed-dial entry: a name with a fax number, an e-mail address or both.
#pragma once

#include "model/BaseEntry.h"

namespace model {

// Speed-dial entry (catalog 1), IDs 1-99, with its RiffFmt record and 160-byte device record.
class PersonalEntry : public BaseEntry {
 public:
  static constexpr int kDeviceRecordSize = 160;

  const std::string& faxNumber() const { return m_faxNumber; }
  void setFaxNumber(std::string fax) { m_faxNumber = std::move(fax); }
  const std::string& emailAddress() const { return m_emailAddress; }
  void setEmailAddress(std::string address) { m_emailAddress = std::move(address); }

  // The "Register" summary: fax number, "/" and address, whichever are present.
  std::string getRegisterDescription() const;

  std::optional<std::string> valueForKey(std::string_view key) const override;
  void setObject(const core::Value& value, std::string_view key) override;
  int sizeOfRiffFmtData() const override;
  int encodeRiffFmtData(std::uint8_t* buffer, int size) override;
  int decodeRiffFmtData(const std::uint8_t* buffer, int size) override;
  bool encodeDeviceFmtData(std::uint8_t* buffer, int size) const override;
  bool decodeDeviceFmtData(const std::uint8_t* buffer, int size, std::uint16_t entryIndex) override;
  int typeOfCatalog() const override { return kCatalogPersonal; }
  bool fillEntryInfoToTextView(InfoTextView* view) const override;

 private:
  std::string m_faxNumber, m_emailAddress;
};

}  // namespace model
