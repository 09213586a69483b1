// Reading and writing the records of backup and PC-fax book files.
#include "model/BookFile.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/folders.h"
#include "model/ByteOrder.h"

namespace model {

namespace {

// Keeps a whole book file in m_bytes between openFile() and closeFile(), so the disk is touched
// once per read or write. A read moves m_position from record to record, and each call of
// readNextEntry() turns one header and body into a fresh object. A write starts m_bytes with the
// magic, appends records through appendRecord() and reaches the target when the file is closed.
// m_mode decides which calls do anything; the others return false or an empty object.
constexpr size_t kMagicSize = 8;
constexpr size_t kHeaderSize = 8;
// Book files hold at most some thousand small records; anything larger is not one of ours.
constexpr size_t kLargestBookFile = 16u << 20;

// "book.dmb" gives ".", "/book.dmb" gives "/" and "/a/book.dmb" gives "/a".
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

BookFileBase::~BookFileBase() { closeFile(); }

bool BookFileBase::openFile(const std::string& path, bool forRead) {
  // A write still pending is committed here; call discard() first to drop it.
  closeFile();
  m_bytes.clear();
  m_position = 0;
  if (forRead) {
    // The length test comes before memcmp, which would otherwise read past a short file.
    if (!core::readFile(path, m_bytes, nullptr, kLargestBookFile) || m_bytes.size() < kMagicSize ||
        std::memcmp(m_bytes.data(), m_magic, m_checked) != 0) {
      m_bytes.clear();
      return false;
    }
    m_position = kMagicSize;
    m_mode = Mode::kRead;
    return true;
  }
  // The file itself is written on close; a folder we cannot write into fails now.
  if (access(folderOf(path).c_str(), W_OK | X_OK) != 0) return false;
  m_path = path;
  m_bytes.assign(m_magic, kMagicSize);
  m_mode = Mode::kWrite;
  return true;
}

BookFileObject BookFileBase::readNextEntry() {
  BookFileObject out;
  // m_position never passes the end, so this subtraction cannot wrap.
  if (m_mode != Mode::kRead || m_bytes.size() - m_position < kHeaderSize) return out;
  const auto* header = reinterpret_cast<const std::uint8_t*>(m_bytes.data() + m_position);
  auto size = static_cast<std::int32_t>(GetLE32(header));
  auto catalog = static_cast<std::int32_t>(GetLE32(header + 4));
  // With 30 bytes and m_position 8, 14 are left: a size of 14 is taken and ends the file, 15 is
  // refused.
  size_t left = m_bytes.size() - m_position - kHeaderSize;
  // The size is checked against what the file holds before anything is made from it.
  if (size < 0 || static_cast<size_t>(size) > left) return out;
  const std::uint8_t* body = header + kHeaderSize;
  if (m_carriesEmail && catalog == kCatalogEmail) {
    auto email = std::make_shared<EMail>();
    if (email->decodeRiffFmtData(body, size) <= 0) return out;
    out.email = std::move(email);
  } else {
    EntryRef entry = BaseEntry::createEntryByType(catalog);
    if (!entry || entry->decodeRiffFmtData(body, size) <= 0) return out;
    out.entry = std::move(entry);
  }
  // Moves by the size in the header, not by what the decoder used. The failing returns above leave
  // m_position alone, so isAtEnd() stays false after a bad record.
  m_position += kHeaderSize + static_cast<size_t>(size);
  return out;
}

bool BookFileBase::appendRecord(int catalog, int size, const std::uint8_t* body) {
  std::uint8_t header[kHeaderSize];
  PutLE32(header, static_cast<std::uint32_t>(size));
  PutLE32(header + 4, static_cast<std::uint32_t>(catalog));
  m_bytes.append(reinterpret_cast<const char*>(header), kHeaderSize);
  m_bytes.append(reinterpret_cast<const char*>(body), static_cast<size_t>(size));
  return true;
}

bool BookFileBase::writeEntry(BaseEntry& entry) {
  if (m_mode != Mode::kWrite) return false;
  int size = entry.sizeOfRiffFmtData();
  if (size <= 0) return false;
  std::vector<std::uint8_t> body(static_cast<size_t>(size), 0);
  // Encoding goes to a separate buffer, so a failure leaves no half record in m_bytes.
  if (entry.encodeRiffFmtData(body.data(), size) <= 0) return false;
  return appendRecord(entry.typeOfCatalog(), size, body.data());
}

bool BookFileBase::writeEntry(const EMail& email) {
  if (m_mode != Mode::kWrite || !m_carriesEmail) return false;
  int size = email.sizeOfRiffFmtData();
  if (size <= 0) return false;
  std::vector<std::uint8_t> body(static_cast<size_t>(size), 0);
  if (email.encodeRiffFmtData(body.data(), size) <= 0) return false;
  return appendRecord(email.typeOfCatalog(), size, body.data());
}

bool BookFileBase::closeFile() {
  Mode mode = m_mode;
  // Cleared first, so a second close, or the destructor after one, writes nothing and returns
  // true.
  m_mode = Mode::kClosed;
  bool ok = true;
  // Backups hold server passwords and PC-fax books personal numbers: owner only.
  if (mode == Mode::kWrite) ok = core::writeFileAtomically(m_path, m_bytes, 0600);
  m_bytes.clear();
  m_position = 0;
  return ok;
}

void BookFileBase::discard() {
  m_mode = Mode::kClosed;
  m_bytes.clear();
  m_position = 0;
}

}  // namespace model
