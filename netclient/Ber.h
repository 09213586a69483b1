// BER pieces of SNMP messages: lengths, INTEGERs, object identifiers and a bounded reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace netclient {

using Bytes = std::vector<uint8_t>;

// Appends a BER definite length in the fewest bytes.
void berAppendLength(Bytes& out, size_t length);

// Appends a tag, the length of content and content.
void berAppendTlv(Bytes& out, uint8_t tag, const uint8_t* content, size_t length);
inline void berAppendTlv(Bytes& out, uint8_t tag, const Bytes& content) {
  berAppendTlv(out, tag, content.data(), content.size());
}

// Appends an INTEGER in the standard form: fewest two's-complement bytes, so 200 is 02 02 00 C8.
void berAppendInteger(Bytes& out, int64_t value);

// Encodes dotted text into the content octets of an OBJECT IDENTIFIER, at most capacity bytes:
// their count; -1 for a missing text or output; 0 for a character other than digits and dots,
// an empty arc, fewer than two arcs, or an encoding that does not fit.
int berEncodeOid(const char* text, uint8_t* out, size_t capacity);

// Reads tag-length-value items from a buffer, never past its end.
class BerReader {
 public:
  BerReader(const uint8_t* data, size_t length) : m_data(data), m_left(length) {}

  // Reads the next item if its tag is tag; its content stays inside the buffer.
  bool read(uint8_t tag, const uint8_t*& content, size_t& length);
  // Reads the next item of any tag.
  bool readAny(uint8_t& tag, const uint8_t*& content, size_t& length);
  // Reads an INTEGER of at most 8 content bytes.
  bool readInteger(int64_t& value);
  // Enters the next item with tag: the reader then covers only its content, and rest the rest.
  bool enter(uint8_t tag, BerReader& inner);

  size_t left() const { return m_left; }
  const uint8_t* position() const { return m_data; }

 private:
  const uint8_t* m_data;
  size_t m_left;
};

// Parses a definite length at data (avail bytes): the length and the count of bytes it took;
// false when it runs past avail, is indefinite, or takes more than 4 bytes.
bool berParseLength(const uint8_t* data, size_t avail, size_t& length, size_t& used);

}  // namespace netclient
