// Reading and writing the CSV files of device and PC-fax entries.
#include "model/CSVFile.h"

#include <unistd.h>

#include "core/folders.h"
#include "core/text.h"
#include "model/InputChecks.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"

namespace model {

namespace {

// Turns lines of text into personal entries and entries back into lines. On a read, nextLine()
// loads and converts the whole file at its first call, then hands out one line at a time;
// readNextPersonalAddress() picks the decoder by the encoding found and goes on until a line gives
// an entry, so unusable lines are passed over silently. On a write, appendLine() collects UTF-16LE
// bytes in m_out, and closeFile() puts them on disk.
constexpr size_t kLargestCsvFile = 64u << 20;

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// UTF-16 text (after its mark) to UTF-8; false on a lone surrogate or an odd byte count.
bool utf16ToUtf8(std::string_view bytes, bool bigEndian, std::string& out) {
  if (bytes.size() % 2) return false;
  auto unit = [&](size_t i) -> char32_t {
    auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate needs two more bytes after its own, or the text ends in half a pair.
      if (i + 3 >= bytes.size()) return false;
      char32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      // Skips the low half; the loop's own step skips the high one.
      i += 2;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    core::appendUtf8(out, c);
  }
  return true;
}

void appendUtf16le(std::string& out, std::string_view text) {
  // Low byte first: U+00E9 is written as E9 00.
  auto put = [&out](char32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  // Bytes that are not UTF-8 become U+FFFD: a line is never refused.
  core::forEachCodePoint(text, [&](char32_t c) {
    // Reverses the pairing in utf16ToUtf8: 0x1F600 less 0x10000 is 0xF600, whose upper part 0x3D
    // gives D83D and lower ten bits 0x200 give DE00.
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  });
}

// Both callers test for an empty number themselves.
bool inPhoneSet(std::string_view s) { return IsUsedFromStringTable(s, CSVFileBase::kPhoneSet) == 1; }

std::string valueOf(const BaseEntry& e, std::string_view key) { return e.valueForKey(key).value_or(""); }

// A device line is kept only with a name and at least one valid contact, as the book can hold it.
std::shared_ptr<PersonalEntry> makePersonal(const std::string& name, const std::string& fax,
                                            const std::string& mail) {
  // Each contact is judged alone: a bad fax number is dropped while a valid e-mail address still
  // keeps the line, and the other way round.
  bool haveFax = !fax.empty() && inPhoneSet(fax);
  bool haveMail = !mail.empty() && IsValidEmailAddress(mail) == 1;
  if (name.empty() || (!haveFax && !haveMail)) return nullptr;
  auto e = std::make_shared<PersonalEntry>();
  e->setName(name);
  if (haveFax) e->setFaxNumber(fax);
  if (haveMail) e->setEmailAddress(mail);
  return e;
}

// A PC-fax entry is only useful with a number to send to: a valid, non-empty fax number is required.
std::shared_ptr<LocalPersonalEntry> makeLocal(const std::string& name, const std::string& fax,
                                              const std::string& company, const std::string& note) {
  if (fax.empty() || !inPhoneSet(fax)) return nullptr;
  auto e = std::make_shared<LocalPersonalEntry>();
  e->setIdentifier(0);
  e->setName(name);
  e->setFaxNumber(fax);
  e->setCompany(company);
  e->setNote(note);
  return e;
}

}  // namespace

CSVFileBase::~CSVFileBase() { closeFile(); }

bool CSVFileBase::openFile(const std::string& path, bool forRead) {
  closeFile();
  if (forRead) {
    // Import only reads: the file is opened read-only, whatever its permissions allow.
    if (access(path.c_str(), R_OK) != 0) return false;
    // Nothing is read yet. A file that later fails to load or convert shows up as one without
    // lines, not as a failed open.
    m_path = path;
    m_mode = Mode::kRead;
    return true;
  }
  if (access(folderOf(path).c_str(), W_OK | X_OK) != 0) return false;
  m_path = path;
  m_mode = Mode::kWrite;
  return true;
}

bool CSVFileBase::closeFile() {
  Mode mode = m_mode;
  m_mode = Mode::kClosed;
  bool ok = true;
  if (mode == Mode::kWrite) ok = core::writeFileAtomically(m_path, m_out, 0644);
  // The reset also covers m_loaded, without which the next file opened on this object would never
  // be loaded.
  m_leftText.clear();
  m_out.clear();
  m_position = 0;
  m_loaded = false;
  return ok;
}

bool CSVFileBase::nextLine(std::string& line) {
  if (m_mode != Mode::kRead) return false;
  if (!m_loaded) {
    // Set before the attempt, so a failed load is not repeated: m_leftText stays empty and later
    // calls return false.
    m_loaded = true;
    std::string raw;
    if (!core::readFile(m_path, raw, nullptr, kLargestCsvFile) || raw.empty()) return false;
    auto b0 = static_cast<unsigned char>(raw[0]);
    // A one-byte file gets 0 here and so cannot match either mark.
    auto b1 = raw.size() > 1 ? static_cast<unsigned char>(raw[1]) : 0;
    if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
      m_isUtf8String = false;
      // A conversion error can come after part of the text was produced; clearing it refuses the
      // whole file instead of importing its first half.
      if (!utf16ToUtf8(std::string_view(raw).substr(2), b0 == 0xFE, m_leftText)) m_leftText.clear();
    } else {
      m_isUtf8String = true;
      // The UTF-8 mark is skipped, as it would otherwise become part of the first field.
      size_t skip = raw.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
      if (core::isValidUtf8(std::string_view(raw).substr(skip))) m_leftText = raw.substr(skip);
    }
    m_position = 0;
  }
  // CR and LF are single bytes in UTF-8, never inside a longer character, so cutting bytes is safe.
  while (m_position < m_leftText.size()) {
    line.clear();
    bool complete = false;
    while (m_position < m_leftText.size() && !complete) {
      char c = m_leftText[m_position++];
      // For "a\rb\n", CSVPCFaxFile gets the lines "a" and "b", while CSVFile drops the CR and gets
      // "ab".
      if (c == '\n' || (c == '\r' && m_crEndsLine)) {
        complete = true;
        if (c == '\r' && m_position < m_leftText.size() && m_leftText[m_position] == '\n') ++m_position;
      } else if (c != '\r') {
        line += c;
      }
    }
    // Blank lines are passed over here, and a last line without a line end still counts.
    if (!line.empty()) return true;
  }
  return false;
}

bool CSVFileBase::appendLine(const std::vector<std::string>& columns) {
  if (m_mode != Mode::kWrite) return false;
  std::string text;
  for (size_t i = 0; i < columns.size(); ++i) {
    // The tab is written for an empty value too, so columns keep their places: "001", "Ann", "",
    // "x" has two tabs in a row.
    if (i) text += '\t';
    if (!columns[i].empty()) text += encodecolumn(columns[i]);
  }
  text += "\r\n";
  // The byte order mark goes in once, ahead of the first line; an export without lines stays an
  // empty file.
  if (m_out.empty()) m_out = "\xFF\xFE";
  appendUtf16le(m_out, text);
  return true;
}

// The value 5" disk, red becomes "5"" disk, red", which splitUnicodeLine() turns back.
std::string CSVFileBase::encodecolumn(std::string_view v) {
  std::string out;
  bool quote = false;
  for (char c : v) {
    if (c == '"') {
      out += "\"\"";
      quote = true;
    } else {
      if (c == ',') quote = true;
      out += c;
    }
  }
  return quote ? "\"" + out + "\"" : out;
}

std::vector<std::string> CSVFileBase::splitUnicodeLine(std::string_view line) {
  // Starting with one field makes the count the number of tabs plus one, even for an empty line.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      // Only inside quotes does a pair stand for one quote. Outside, "" opens and closes, which
      // gives an empty value.
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == '\t') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::vector<std::optional<std::string>> CSVFileBase::splitUtf8Line(std::string_view line) {
  std::vector<std::optional<std::string>> fields;
  size_t start = 0;
  // "a,,c,d,e" gives a, none, c and d; the rest of the line is ignored. Quotes are ordinary
  // characters here, unlike in splitUnicodeLine().
  while (fields.size() < 4) {
    size_t comma = line.find(',', start);
    // After a trailing comma start equals the line's length, which substr allows; the field is
    // then empty.
    std::string_view f =
        line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    fields.push_back(f.empty() ? std::nullopt : std::optional<std::string>(std::string(f)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Short lines are filled up with none, so the decoders can index 0 to 3 without a check.
  fields.resize(4);
  return fields;
}

std::shared_ptr<PersonalEntry> CSVFile::readNextPersonalAddress() {
  std::string line;
  while (nextLine(line)) {
    // The encoding is known only once nextLine() has loaded the file, so it must be asked after
    // that call.
    auto e = isUtf8String() ? decodeLineText_utf8(line) : decodeLineText_unicode(line);
    if (e) return e;
  }
  return nullptr;
}

bool CSVFile::writePersonalAddress(const BaseEntry& e) {
  // ID 7 is written as "007", 1234 stays as it is, and 0 leaves the column empty.
  std::string id = e.identifier() ? std::to_string(e.identifier()) : std::string();
  if (!id.empty() && id.size() < 3) id.insert(0, 3 - id.size(), '0');
  return appendLine({id, valueOf(e, "Name"), valueOf(e, "Phone Number"), valueOf(e, "E-Mail Address")});
}

std::shared_ptr<PersonalEntry> CSVFile::decodeLineText_utf8(std::string_view line) {
  // Column 0, the ID, is not taken over; the name is in column 1.
  auto f = splitUtf8Line(line);
  if (!f[1]) return nullptr;
  return makePersonal(*f[1], f[2].value_or(""), f[3].value_or(""));
}

std::shared_ptr<PersonalEntry> CSVFile::decodeLineText_unicode(std::string_view line) {
  auto f = splitUnicodeLine(line);
  // All four columns must be present, so three tabs at least; the UTF-8 form fills missing ones
  // instead.
  if (f.size() < 4) return nullptr;
  return makePersonal(f[1], f[2], f[3]);
}

std::shared_ptr<LocalPersonalEntry> CSVPCFaxFile::readNextPersonalAddress() {
  std::string line;
  while (nextLine(line)) {
    auto e = isUtf8String() ? decodeLineText_utf8(line) : decodeLineText_unicode(line);
    if (e) return e;
  }
  return nullptr;
}

bool CSVPCFaxFile::writePersonalAddress(const BaseEntry& e) {
  return appendLine(
      {valueOf(e, "Name"), valueOf(e, "Phone Number"), valueOf(e, "Company"), valueOf(e, "Note")});
}

std::shared_ptr<LocalPersonalEntry> CSVPCFaxFile::decodeLineText_utf8(std::string_view line) {
  // There is no ID column, so each index is one lower than in CSVFile for the name and number.
  auto f = splitUtf8Line(line);
  if (!f[0]) return nullptr;
  return makeLocal(*f[0], f[1].value_or(""), f[2].value_or(""), f[3].value_or(""));
}

std::shared_ptr<LocalPersonalEntry> CSVPCFaxFile::decodeLineText_unicode(std::string_view line) {
  auto f = splitUnicodeLine(line);
  if (f.size() < 4) return nullptr;
  return makeLocal(f[0], f[1], f[2], f[3]);
}

}  // namespace model
