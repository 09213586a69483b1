// The PC-fax entry: keys, RiffFmt record and info text; FILETIME conversion and book paths.
#include "model/LocalPersonalEntry.h"

#include <cmath>

#include "core/bundle.h"
#include "core/folders.h"
#include "model/ByteOrder.h"
#include "model/Variant.h"

namespace model {

// Serves a PC-fax entry's texts through string keys, the RiffFmt record and the info view, leaving
// keys it doesn't know to BaseEntry. The record is the ID, name, fax number, company, note and an
// 8-byte FILETIME, so the size, encode and decode methods must agree on these fields, and the last
// two on their order. Utils converts that date and, separately, turns book names into paths under
// Documents.
std::string LocalPersonalEntry::getRegisterDescription() const {
  return isFaxdeckVariant() ? std::string() : m_faxNumber;
}

std::optional<std::string> LocalPersonalEntry::valueForKey(std::string_view key) const {
  if (key == "Type")
    return core::localized("PC Fax Address Book", isFaxdeckVariant() ? "Localizable" : "LocalBook");
  if (key == "Register") return getRegisterDescription();
  if (key == "Phone Number") return m_faxNumber;
  if (key == "Company") return company_;
  if (key == "Note") return note_;
  if (key == "Desriptions for Membership") return m_name;
  return BaseEntry::valueForKey(key);
}

void LocalPersonalEntry::setObject(const core::Value& value, std::string_view key) {
  if (key == "Phone Number")
    m_faxNumber = value.stringValue();
  else if (key == "Company")
    company_ = value.stringValue();
  else if (key == "Note")
    note_ = value.stringValue();
  else
    BaseEntry::setObject(value, key);
}

int LocalPersonalEntry::sizeOfRiffFmtData() const {
  return 2 + RiffFmtStringSize(m_name) + RiffFmtStringSize(m_faxNumber) + RiffFmtStringSize(company_) +
         RiffFmtStringSize(note_) + 8;
}

int LocalPersonalEntry::encodeRiffFmtData(std::uint8_t* b, int n) {
  // The size is tested up front, so a short buffer gives 0 before any byte is written.
  if (!b || sizeOfRiffFmtData() > n) return 0;
  PutLE16(b, m_identifier);
  int p = 2;
  int w = encodeString(m_name, b + p, n - p);
  if (w <= 0) return 0;
  p += w;
  for (const std::string* text : {&m_faxNumber, &company_, &note_}) {
    w = encodeString(*text, b + p, n - p);
    if (w <= 0) return 0;
    p += w;
  }
  // The stamp goes into updatedOn_ itself, so the entry and its record carry the same date; an
  // unmodified entry keeps its old one.
  if (isDirty_) updatedOn_ = core::Date::now();
  PutLE64(b + p, Utils::fileTimeSinceDate(updatedOn_));
  return p + 8;
}

int LocalPersonalEntry::decodeRiffFmtData(const std::uint8_t* b, int n) {
  if (!b || sizeOfRiffFmtData() > n) return 0;
  m_identifier = GetLE16(b);
  int p = 2;
  int r = decodeString(&m_name, b + p, n - p);
  if (r <= 0) return 0;
  p += r;
  for (std::string* text : {&m_faxNumber, &company_, &note_}) {
    std::optional<std::string> t;
    r = decodeString(&t, b + p, n - p);
    if (r <= 0) return 0;
    *text = t.value_or(std::string());
    p += r;
  }
  // The strings take a variable number of bytes, so the room left for the date is only known here.
  if (n - p < 8) return 0;
  updatedOn_ = Utils::dateWithFileTime(GetLE64(b + p));
  return p + 8;
}

bool LocalPersonalEntry::fillEntryInfoToTextView(InfoTextView* view) const {
  if (!BaseEntry::fillEntryInfoToTextView(view)) return false;
  const char* table = isFaxdeckVariant() ? "Localizable" : "LocalBook";
  view->insertText(infoLine("Phone Number", "Localizable", m_faxNumber) +
                   infoLine("Company", table, company_) + infoLine("Note", table, note_));
  return true;
}

bool Utils::isBookNameInDocuments(const std::string& fileName) {
  // Split on "/": an absolute name, a doubled or trailing slash gives an empty component.
  std::size_t start = 0;
  while (true) {
    std::size_t end = fileName.find('/', start);
    std::string part = fileName.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty name fails here too, as its single component is empty; "Old/../a" fails at its
    // second.
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::string Utils::fullPathName(const std::string& fileName) {
  if (!isBookNameInDocuments(fileName)) return {};
  return core::joinPath(core::joinPath(core::homeFolder(), "Documents"), fileName);
}

std::uint64_t Utils::fileTimeSinceDate(core::Date date) {
  // One second after 1970 gives 116444736010000000. A double steps by 16 at this size, so
  // differences below about 1.6 microseconds are lost.
  double v = date.secondsSince1970 * 10000000.0 + static_cast<double>(kFileTime1970);
  // Moments outside what 64 bits can count are held at the ends (the conversion would be undefined).
  if (!(v > 0)) return 0;
  // This is 2^64, the first value that doesn't fit; UINT64_MAX itself has no exact double.
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

core::Date Utils::dateWithFileTime(std::uint64_t fileTime) {
  // Integer division drops the fraction: 1.5 seconds past 1970 comes back as 1.
  std::uint64_t seconds = (fileTime - kFileTime1970) / 10000000ULL;
  return core::Date{static_cast<double>(seconds)};
}

}  // namespace model
