// The device-book backup file (.dmb, "DPRN0100") and the PC-fax book file (.dma, "DPCF0100").
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/BaseEntry.h"
#include "model/EMail.h"

namespace model {

// One object read from a book file: an entry, or (backup files only) the e-mail settings.
struct BookFileObject {
  EntryRef entry;
  std::shared_ptr<EMail> email;
  explicit operator bool() const { return entry || email; }
};

// Records of 8-byte header (body size, catalog) and RiffFmt body after an 8-byte magic. A read takes
// the whole file at once, so every record size is checked against the bytes left; a write collects
// the file and commits it on close through a temporary file renamed over the target, mode 0600.
class BookFileBase {
 public:
  BookFileBase(const BookFileBase&) = delete;
  BookFileBase& operator=(const BookFileBase&) = delete;
  // Releasing an open file closes it (a write is committed as by closeFile()).
  virtual ~BookFileBase();

  // Opens a file for reading (checking its magic) or starts a new file for writing.
  bool openFile(const std::string& path, bool forRead);
  // The next object, or none at the end of the records or at the first record that cannot be read.
  BookFileObject readNextEntry();
  // Whether a read has taken every record of the file (after readNextEntry gave none: no bad record).
  bool isAtEnd() const { return m_mode == Mode::kRead && m_position == m_bytes.size(); }
  // Appends one record; false when nothing is open for writing or the object encodes to nothing.
  bool writeEntry(BaseEntry& entry);
  bool writeEntry(const EMail& email);
  // Ends a read, or writes the collected file; false when the write, flush, close or rename failed
  // (the old file is then left as it was).
  bool closeFile();
  // Ends a write without writing anything: the file stays as it was (after a record that failed).
  void discard();

 protected:
  BookFileBase(const char* magic, size_t checkedMagicBytes, bool carriesEmail)
      : m_magic(magic), m_checked(checkedMagicBytes), m_carriesEmail(carriesEmail) {}

 private:
  bool appendRecord(int catalog, int size, const std::uint8_t* body);

  const char* m_magic;
  size_t m_checked;
  bool m_carriesEmail;
  enum class Mode { kClosed, kRead, kWrite } m_mode = Mode::kClosed;
  std::string m_path;
  std::string m_bytes;  // the whole file being read, or the file being written
  size_t m_position = 0;
};

// The backup of the device book; its eighth magic byte is not checked, so later revisions open.
class AddressBookFile : public BookFileBase {
 public:
  AddressBookFile() : BookFileBase("DPRN0100", 7, true) {}
};

// A PC-fax book; the whole magic must match.
class LocalBookFile : public BookFileBase {
 public:
  LocalBookFile() : BookFileBase("DPCF0100", 8, false) {}
};

}  // namespace model
