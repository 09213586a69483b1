// BER encoding and the bounded reader under every SNMP message of the client.
#include "netclient/Ber.h"

#include <cstring>

namespace netclient {

// Writes and reads tag-length-value items. On the writing side, an INTEGER is cut to its shortest
// form and handed to berAppendTlv, which gets its length prefix from berAppendLength. On the
// reading side, readAny checks an item's length against the bytes left before it moves the cursor,
// and read, readInteger and enter all go through it. A refused item leaves the cursor in place,
// except that readInteger has already passed an INTEGER whose size it rejects.
void berAppendLength(Bytes& out, size_t length) {
  if (length < 128) {
    out.push_back(uint8_t(length));
    return;
  }
  uint8_t tmp[sizeof(size_t)];
  int n = 0;
  // Bytes are collected low end first and pushed in reverse, so 300 becomes 82 01 2C.
  for (size_t v = length; v != 0; v >>= 8) tmp[n++] = uint8_t(v);
  out.push_back(uint8_t(0x80 + n));
  while (n > 0) out.push_back(tmp[--n]);
}

void berAppendTlv(Bytes& out, uint8_t tag, const uint8_t* content, size_t length) {
  out.push_back(tag);
  berAppendLength(out, length);
  if (length > 0) out.insert(out.end(), content, content + length);
}

void berAppendInteger(Bytes& out, int64_t value) {
  uint8_t tmp[8];
  for (int i = 0; i < 8; ++i) tmp[i] = uint8_t(uint64_t(value) >> (56 - 8 * i));
  // Stopping at index 7 leaves one byte for 0 and -1. For 128 the 00 before 80 stays, or it would
  // read back as -128.
  int start = 0;
  // Drop leading bytes that only repeat the sign of the next one.
  while (start < 7 && ((tmp[start] == 0x00 && !(tmp[start + 1] & 0x80)) ||
                       (tmp[start] == 0xFF && (tmp[start + 1] & 0x80))))
    ++start;
  berAppendTlv(out, 0x02, tmp + start, size_t(8 - start));
}

int berEncodeOid(const char* text, uint8_t* out, size_t capacity) {
  if (text == nullptr || out == nullptr) return -1;
  std::vector<uint64_t> arcs;
  uint64_t arc = 0;
  bool digits = false;
  for (const char* p = text;; ++p) {
    if (*p >= '0' && *p <= '9') {
      // Tested before multiplying, for the largest digit, so the arc cannot wrap.
      if (arc > (UINT64_MAX - 9) / 10) return 0;
      arc = arc * 10 + uint64_t(*p - '0');
      digits = true;
    } else if (*p == '.' || *p == '\0') {
      // Catches an empty text and a leading, doubled or trailing dot.
      if (!digits) return 0;
      arcs.push_back(arc);
      arc = 0;
      digits = false;
      if (*p == '\0') break;
    } else {
      return 0;
    }
  }
  if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) return 0;
  // The first two arcs share one number, so 1.3 becomes 43 and the loop below starts at index 1.
  arcs[1] += 40 * arcs[0];
  size_t n = 0;
  for (size_t i = 1; i < arcs.size(); ++i) {
    uint8_t group[10];
    int g = 0;
    uint64_t v = arcs[i];
    // Runs at least once, so an arc of 0 still gives a byte.
    do {
      group[g++] = uint8_t(v & 0x7F);
      v >>= 7;
    } while (v != 0);
    if (n + size_t(g) > capacity) return 0;
    while (g > 0) {
      --g;
      // The high bit marks every byte but the last: 311 becomes 82 37.
      out[n++] = uint8_t(group[g] | (g > 0 ? 0x80 : 0));
    }
  }
  return int(n);
}

bool berParseLength(const uint8_t* data, size_t avail, size_t& length, size_t& used) {
  if (avail == 0) return false;
  if (data[0] < 0x80) {
    length = data[0];
    used = 1;
    return true;
  }
  size_t n = data[0] & 0x7F;
  if (n == 0 || n > 4 || n + 1 > avail) return false;
  length = 0;
  // Leading zero bytes are accepted, so 82 00 05 reads as 5.
  for (size_t i = 0; i < n; ++i) length = length << 8 | data[1 + i];
  used = n + 1;
  return true;
}

bool BerReader::readAny(uint8_t& tag, const uint8_t*& content, size_t& length) {
  if (m_left < 2) return false;
  size_t len, used;
  if (!berParseLength(m_data + 1, m_left - 1, len, used)) return false;
  size_t header = 1 + used;
  // header is at most m_left here, so the subtraction cannot wrap, while header + len might.
  if (len > m_left - header) return false;
  tag = m_data[0];
  content = m_data + header;
  length = len;
  m_data += header + len;
  m_left -= header + len;
  return true;
}

bool BerReader::read(uint8_t tag, const uint8_t*& content, size_t& length) {
  if (m_left == 0 || m_data[0] != tag) return false;
  uint8_t got;
  return readAny(got, content, length);
}

bool BerReader::readInteger(int64_t& value) {
  const uint8_t* content;
  size_t length;
  if (!read(0x02, content, length) || length == 0 || length > 8) return false;
  // Starting from all ones extends a negative sign: 80 gives -128, 00 80 gives 128.
  uint64_t v = (content[0] & 0x80) ? ~uint64_t(0) : 0;
  for (size_t i = 0; i < length; ++i) v = v << 8 | content[i];
  value = int64_t(v);
  return true;
}

bool BerReader::enter(uint8_t tag, BerReader& inner) {
  const uint8_t* content;
  size_t length;
  if (!read(tag, content, length)) return false;
  inner = BerReader(content, length);
  return true;
}

}  // namespace netclient
