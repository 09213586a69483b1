// CSV of device personal entries (CSVFile) and of PC-fax entries (CSVPCFaxFile): UTF-16LE out, UTF-8 or
// UTF-16 in.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/BaseEntry.h"

namespace model {

class PersonalEntry;
class LocalPersonalEntry;

// What both CSV formats share: the file, the decoded text not yet read, the quoting and the cutting.
// A read opens the file read-only and takes it whole; a write collects the lines and commits them on
// close through a temporary file renamed over the target.
class CSVFileBase {
 public:
  CSVFileBase(const CSVFileBase&) = delete;
  CSVFileBase& operator=(const CSVFileBase&) = delete;
  virtual ~CSVFileBase();

  // Opens a file for import (YES) or starts a new export (NO).
  bool openFile(const std::string& path, bool forRead);
  // Ends a read, or writes the export; false when the write failed (the old file then stays whole).
  bool closeFile();

  // The quoted form of one value: doubled quotes, and quotes around it when it holds a comma or quote.
  static std::string encodecolumn(std::string_view value);
  // The fields of a UTF-16 line: cut at every tab, quotes dropped ("" inside quotes gives one).
  static std::vector<std::string> splitUnicodeLine(std::string_view line);
  // The first four comma fields of a UTF-8 line; an empty field is missing (none).
  static std::vector<std::optional<std::string>> splitUtf8Line(std::string_view line);

  // Characters an imported fax number may hold (wider than the editors' set: "=" too).
  static constexpr std::string_view kPhoneSet = "0123456789*#:=-";

 protected:
  explicit CSVFileBase(bool crEndsLine) : m_crEndsLine(crEndsLine) {}
  // The next non-empty line of the file, or false when none is left.
  bool nextLine(std::string& line);
  bool appendLine(const std::vector<std::string>& columns);
  bool isUtf8String() const { return m_isUtf8String; }

 private:
  bool m_crEndsLine;
  enum class Mode { kClosed, kRead, kWrite } m_mode = Mode::kClosed;
  std::string m_path;
  std::string m_leftText;  // UTF-8
  size_t m_position = 0;
  bool m_loaded = false;
  bool m_isUtf8String = false;
  std::string m_out;  // the export's UTF-16LE bytes
};

// The CSV of the device book's personal entries: ID, Name, Phone Number, E-Mail Address.
class CSVFile : public CSVFileBase {
 public:
  CSVFile() : CSVFileBase(false) {}
  // A new entry from the next line that gives one (a name and a valid fax number or e-mail address).
  std::shared_ptr<PersonalEntry> readNextPersonalAddress();
  bool writePersonalAddress(const BaseEntry& entry);
  static std::shared_ptr<PersonalEntry> decodeLineText_utf8(std::string_view line);
  static std::shared_ptr<PersonalEntry> decodeLineText_unicode(std::string_view line);
};

// The CSV of a PC-fax book's entries: Name, Phone Number, Company, Note.
class CSVPCFaxFile : public CSVFileBase {
 public:
  CSVPCFaxFile() : CSVFileBase(true) {}
  // A new entry (ID 0) from the next line that gives one (a valid, non-empty fax number).
  std::shared_ptr<LocalPersonalEntry> readNextPersonalAddress();
  bool writePersonalAddress(const BaseEntry& entry);
  static std::shared_ptr<LocalPersonalEntry> decodeLineText_utf8(std::string_view line);
  static std::shared_ptr<LocalPersonalEntry> decodeLineText_unicode(std::string_view line);
};

}  // namespace model
