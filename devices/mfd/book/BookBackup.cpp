// The device-book backup file read record by record, every field bounded by the bytes received.
#include "book/BookBackup.h"

#include <cstring>

#include "book/BookProtocol.h"

namespace mfd {
namespace {

// A cursor over one record body; any read past its end marks the body as short.
class Body {
 public:
  Body(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  uint16_t u16() {
    if (!take(2)) return 0;
    return static_cast<uint16_t>(m_data[m_at - 2] | m_data[m_at - 1] << 8);
  }
  uint32_t u32() {
    if (!take(4)) return 0;
    const uint8_t* p = m_data + m_at - 4;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }
  // One variable text: a 16-bit length L (bytes + 1, 0 for none), the bytes, a 0 byte when L > 1.
  std::string text() {
    uint16_t length = u16();
    if (!take(length)) return {};
    if (length <= 1) return {};
    return std::string(reinterpret_cast<const char*>(m_data + m_at - length), length - 1u);
  }
  size_t left() const { return m_size - m_at; }
  bool ok() const { return m_ok; }

 private:
  bool take(size_t n) {
    if (!m_ok || n > m_size - m_at) return m_ok = false;
    m_at += n;
    return true;
  }
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
  bool m_ok = true;
};

uint32_t getU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Puts an encoded record into slot id - 1 of table; false when the ID has no slot there.
template <typename Record, typename Encode>
bool place(std::vector<uint8_t>& table, int tableCatalog, int id, const Record& record, Encode encode) {
  const TableShape* shape = shapeOfTable(tableCatalog);
  if (id < 1 || static_cast<uint32_t>(id) > shape->slots) return false;
  uint8_t* slot = table.data() + static_cast<size_t>(id - 1) * shape->recordSize;
  std::memset(slot, 0xFF, shape->recordSize);
  encode(record, slot, shape->recordSize);  // a record the device cannot hold leaves the slot empty
  return true;
}

}  // namespace

std::optional<BookTables> readBackup(const uint8_t* data, size_t size, std::string& error) {
  // The eighth byte of the magic "DPRN0100" is not examined, so later minor versions still load.
  if (size < 8 || std::memcmp(data, "DPRN010", 7) != 0) {
    error = "not a device-book backup file";
    return std::nullopt;
  }
  BookTables tables;
  for (size_t at = 8; at < size;) {
    if (size - at < 8) {
      error = "record header cut short at byte " + std::to_string(at);
      return std::nullopt;
    }
    int32_t length = static_cast<int32_t>(getU32(data + at));
    int32_t type = static_cast<int32_t>(getU32(data + at + 4));
    at += 8;
    if (length < 0 || static_cast<size_t>(length) > size - at) {
      error =
          "record of " + std::to_string(length) + " bytes runs past the end at byte " + std::to_string(at);
      return std::nullopt;
    }
    Body body(data + at, static_cast<size_t>(length));
    const size_t recordAt = at;
    at += static_cast<size_t>(length);
    int id = 0;
    bool placed = true;
    switch (type) {
      case catalog::kPersonal: {
        id = body.u16();
        PersonalRecord r;
        r.name = body.text();
        r.fax = body.text();
        r.email = body.text();
        r.id = static_cast<uint8_t>(id);
        if (body.ok()) placed = place(tables.personal, kPersonalTable, id, r, encodePersonal);
        break;
      }
      case catalog::kFaxGroup:
      case catalog::kEmailGroup: {
        GroupRecord r;
        r.kind = type == catalog::kFaxGroup ? 1 : 2;
        id = body.u16() + (type == catalog::kEmailGroup ? 6 : 0);  // e-mail groups are stored as ID - 6
        r.name = body.text();
        int32_t count = static_cast<int32_t>(body.u32());
        if (count > 0 && static_cast<size_t>(count) > body.left() / 4) {
          error = "group record at byte " + std::to_string(recordAt) + " lists " + std::to_string(count) +
                  " members in " + std::to_string(body.left()) + " bytes";
          return std::nullopt;
        }
        for (int32_t i = 0; i < count; ++i) r.members.push_back(static_cast<uint16_t>(body.u32()));
        bool inRange = type == catalog::kFaxGroup ? id >= 1 && id <= 6 : id >= 7 && id <= 16;
        if (body.ok()) placed = inRange && place(tables.groups, kGroupTable, id, r, encodeGroup);
        break;
      }
      case catalog::kServer: {
        ServerRecord r;
        id = body.u16();
        r.name = body.text();
        r.type = static_cast<uint8_t>(body.u16());
        r.host = body.text();
        r.share = body.text();
        r.path = body.text();
        r.login = body.text();
        r.password = body.text();
        r.port = body.u16();
        if (body.ok()) placed = place(tables.servers, kServerTable, id, r, encodeServer);
        break;
      }
      case catalog::kEmail: {
        EmailSettings s;
        s.subject = body.text();
        s.body = body.text();
        if (body.ok()) encodeEmail(s, tables.email.data(), tables.email.size());
        break;
      }
      default:
        error = "record of unknown type " + std::to_string(type) + " at byte " + std::to_string(recordAt);
        return std::nullopt;
    }
    if (!body.ok()) {
      error = "record of type " + std::to_string(type) + " at byte " + std::to_string(recordAt) +
              " ends inside a field";
      return std::nullopt;
    }
    if (!placed) {
      error = "entry ID " + std::to_string(id) + " outside the table of type " + std::to_string(type);
      return std::nullopt;
    }
  }
  return tables;
}

}  // namespace mfd
