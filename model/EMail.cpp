// The e-mail message settings: RiffFmt record and device block.
#include "model/EMail.h"

#include <cstring>

#include "core/text.h"

namespace model {

namespace {

// Converts the two texts to and from a pair of consecutive strings for book files and a fixed
// block of two fields for the device. The fields fill the block exactly, 52 + 204 = 256 bytes. The
// write limits of 50 and 200 bytes leave at least 2 and 4 zero bytes behind each text.
constexpr int kSubjectField = 0, kSubjectWidth = 52, kSubjectLimit = 50;
constexpr int kBodyField = 52, kBodyWidth = 204, kBodyLimit = 200;

// The text of a zero-terminated field; none when its first byte is 0.
std::optional<std::string> readField(const std::uint8_t* b, int width) {
  if (b[0] == 0) return std::nullopt;
  const void* end = std::memchr(b, 0, static_cast<size_t>(width));
  // A field without a zero is read over its full width and no further.
  size_t length =
      end ? static_cast<size_t>(static_cast<const std::uint8_t*>(end) - b) : static_cast<size_t>(width);
  return DeviceTextWithBuffer(b, length);
}

void writeField(std::uint8_t* b, const std::optional<std::string>& text, size_t limit) {
  // None and empty text both leave the field zero, so both come back as none. No terminator is
  // written either: the caller must have cleared the block.
  if (!text || text->empty()) return;
  std::string_view cut = core::cutUtf8(*text, limit);
  std::memcpy(b, cut.data(), cut.size());
}

}  // namespace

int EMail::sizeOfRiffFmtData() const { return RiffFmtStringSize(m_subject) + RiffFmtStringSize(m_content); }

int EMail::encodeRiffFmtData(std::uint8_t* b, int n) const {
  if (!b || sizeOfRiffFmtData() > n) return 0;
  int w = encodeString(m_subject, b, n);
  if (w <= 0) return 0;
  int w2 = encodeString(m_content, b + w, n - w);
  if (w2 <= 0) return 0;
  return w + w2;
}

int EMail::decodeRiffFmtData(const std::uint8_t* b, int n) {
  if (!b || sizeOfRiffFmtData() > n) return 0;
  // Decoding into locals keeps the old subject and body when either string fails.
  std::optional<std::string> subject, content;
  int r = decodeString(&subject, b, n);
  if (r <= 0) return 0;
  int r2 = decodeString(&content, b + r, n - r);
  if (r2 <= 0) return 0;
  m_subject = std::move(subject);
  m_content = std::move(content);
  return r + r2;
}

bool EMail::encodeDeviceFmtData(std::uint8_t* b, int n) const {
  if (!b || n < kDeviceRecordSize) return false;
  // Supplies the zeros that end each text in writeField().
  std::memset(b, 0, kDeviceRecordSize);
  writeField(b + kSubjectField, m_subject, kSubjectLimit);
  writeField(b + kBodyField, m_content, kBodyLimit);
  return true;
}

bool EMail::decodeDeviceFmtData(const std::uint8_t* b, int n) {
  if (!b || n < kDeviceRecordSize) return false;
  m_subject = readField(b + kSubjectField, kSubjectWidth);
  m_content = readField(b + kBodyField, kBodyWidth);
  return true;
}

}  // namespace model
