// The PC-fax book's entry (name, fax number, company, note, update date) and the book-file helpers.
#pragma once

#include "model/BaseEntry.h"

namespace model {

// PC-fax entry (catalog 32), IDs 1-500; only the RiffFmt record, never on the device.
class LocalPersonalEntry : public BaseEntry {
 public:
  const std::string& faxNumber() const { return m_faxNumber; }
  void setFaxNumber(std::string v) { m_faxNumber = std::move(v); }
  const std::string& company() const { return company_; }
  void setCompany(std::string v) { company_ = std::move(v); }
  const std::string& note() const { return note_; }
  void setNote(std::string v) { note_ = std::move(v); }

  // The "Register" summary: the fax number (empty in faxdeck's form).
  std::string getRegisterDescription() const;

  std::optional<std::string> valueForKey(std::string_view key) const override;
  void setObject(const core::Value& value, std::string_view key) override;
  int sizeOfRiffFmtData() const override;
  // Writes the record; a modified entry is stamped with the current time first.
  int encodeRiffFmtData(std::uint8_t* buffer, int size) override;
  int decodeRiffFmtData(const std::uint8_t* buffer, int size) override;
  int typeOfCatalog() const override { return kCatalogLocalPersonal; }
  int parentCatalogType() const override { return kCatalogLocalGroup; }
  bool fillEntryInfoToTextView(InfoTextView* view) const override;

 private:
  std::string m_faxNumber, company_, note_;
};

// Helpers of the PC-fax book: book paths in Documents and Windows FILETIME dates.
class Utils {
 public:
  // FILETIME of 1970-01-01 00:00:00 UTC.
  static constexpr std::uint64_t kFileTime1970 = 116444736000000000ULL;

  // Whether a book name stays in Documents: relative, no empty, "." or ".." component ("Old/a.dma" does).
  static bool isBookNameInDocuments(const std::string& fileName);
  // home/Documents/name; a name that would leave Documents gives the empty text.
  static std::string fullPathName(const std::string& fileName);
  // 100-nanosecond intervals since 1601-01-01 UTC.
  static std::uint64_t fileTimeSinceDate(core::Date date);
  // The date of a FILETIME, in whole seconds.
  static core::Date dateWithFileTime(std::uint64_t fileTime);
};

}  // namespace model
