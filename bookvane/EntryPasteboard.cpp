// The private pasteboard data of copied entries: writing with capped counts, reading within bounds.
#include "EntryPasteboard.h"

#include <algorithm>
#include <cstring>

#include "core/bundle.h"
#include "core/format.h"
#include "core/text.h"

namespace bookvane::EntryPasteboard {

namespace {

// Turns entries into one block of bytes for the pasteboard and back, and decides whether and under
// which name they can be pasted. The block starts with eight header bytes, where a catalog's slot
// in supportPasteType is also the index of its count. Records follow, each with a four-byte type,
// a four-byte size and the data. decode counts the records again itself, and acceptsAll looks at
// both counts, so neither has to agree with the other.
int slotOf(int type) {
  auto it = std::find(supportPasteType.begin(), supportPasteType.end(), type);
  return it == supportPasteType.end() ? -1 : static_cast<int>(it - supportPasteType.begin());
}

// Writes the lowest byte first, whatever the machine's own order: 258 becomes 2, 1, 0, 0. The
// caller must have made room for four bytes at that place.
void putInt(std::string& out, std::size_t at, std::int32_t v) {
  for (int i = 0; i < 4; ++i)
    out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::int32_t getInt(std::string_view in, std::size_t at) {
  std::uint32_t v = 0;
  // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended over the
  // higher bytes.
  for (int i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return static_cast<std::int32_t>(v);
}

bool existsWithName(const std::string& name, int catalog, const model::AddressBookManager& book) {
  for (const model::EntryRef& e : book.addressEntriesOfType(catalog))
    if (e->name() && *e->name() == name) return true;
  return false;
}

}  // namespace

std::string encode(const std::vector<model::EntryRef>& entries) {
  // Eight bytes for the header, then eight plus the data for each entry: sizes 20 and 30 give 8 +
  // 28 + 38 = 74. A negative size counts as zero.
  std::size_t total = 8;
  for (const model::EntryRef& e : entries)
    total += 8 + static_cast<std::size_t>(std::max(0, e->sizeOfRiffFmtData()));
  std::string out(total, '\0');
  std::size_t at = 8;
  for (const model::EntryRef& e : entries) {
    const int type = e->typeOfCatalog(), size = e->sizeOfRiffFmtData();
    // The count stops at 255; wrapping round to 0 would make the header say that the type is
    // absent.
    if (int slot = slotOf(type);
        slot >= 0 && static_cast<unsigned char>(out[static_cast<std::size_t>(slot)]) < 255)
      out[static_cast<std::size_t>(slot)] =
          static_cast<char>(static_cast<unsigned char>(out[static_cast<std::size_t>(slot)]) + 1);
    putInt(out, at, type);
    putInt(out, at + 4, size);
    const int written =
        size > 0 ? e->encodeRiffFmtData(reinterpret_cast<std::uint8_t*>(out.data() + at + 8), size) : 0;
    // An entry that yields no data ends the writing, and later entries are left out. The block
    // keeps its full length, with zeros after the last record apart from this entry's type.
    if (written <= 0) {
      out[at + 4] = out[at + 5] = out[at + 6] = out[at + 7] = 0;  // the zero size ends the data for a reader
      break;
    }
    at += 8 + static_cast<std::size_t>(size);
  }
  return out;
}

std::optional<Decoded> decode(std::string_view data) {
  if (data.size() < 8) return std::nullopt;
  Decoded d;
  bool any = false;
  for (std::size_t i = 0; i < 6; ++i) {
    d.header[i] = static_cast<std::uint8_t>(data[i]);
    any = any || d.header[i] != 0;
  }
  // Eight zero bytes mean that no entry was counted, so the block is treated as having no content.
  if (!any && data[6] == 0 && data[7] == 0) return std::nullopt;
  std::size_t at = 8;
  // Asks for at least one byte beyond a record's own eight. The subtraction cannot wrap, because
  // the size is limited below and at never passes the end.
  while (data.size() - at > 8) {
    const int type = getInt(data, at);
    std::int64_t size = getInt(data, at + 4);
    // A size larger than the rest is cut to it: in a block of 30 bytes, a first record claiming
    // 100 gets 30 - 8 - 8 = 14. Zero or negative sizes end the reading, and the records found so
    // far are kept.
    size = std::min<std::int64_t>(size, static_cast<std::int64_t>(data.size() - at - 8));
    if (size <= 0) break;
    d.records.push_back({type, data.substr(at + 8, static_cast<std::size_t>(size))});
    if (int slot = slotOf(type); slot >= 0) ++d.counted[static_cast<std::size_t>(slot)];
    at += 8 + static_cast<std::size_t>(size);
  }
  return d;
}

bool acceptsType(int type, int mask) {
  // One shared bit is enough here, while the exceptions below compare the whole mask.
  if (type & mask) return true;
  if (type == model::kCatalogLocalPersonal) return mask == 7 || mask == 15;
  if (type == model::kCatalogPersonal) return mask == model::kCatalogLocalBook;
  return false;
}

bool acceptsAll(const Decoded& d, int mask) {
  // A type is tested if either the header or the records mention it, so one refused type turns
  // down the whole paste.
  for (std::size_t i = 0; i < supportPasteType.size(); ++i)
    if ((d.header[i] || d.counted[i]) && !acceptsType(supportPasteType[i], mask)) return false;
  // A record of a type outside the header's table is refused too: no node takes it.
  return std::all_of(d.records.begin(), d.records.end(),
                     [&](const Record& r) { return slotOf(r.type) >= 0; });
}

std::string genPasteEntryName(const std::string& name, int catalog, const model::AddressBookManager& book) {
  // The entry's name is an argument of the format, never a format itself.
  std::string candidate(core::cutUtf8(core::format(core::localized("Copy - %@", "Localizable"), {name}), 32));
  // If "Copy - A" is taken, "Copy(1) - A" is tried, then "Copy(2) - A". Each candidate is cut to
  // 32 bytes before the comparison, so the name tested is the name returned. In these formats the
  // number precedes the name, so the cut shortens a long name and leaves the number that tells the
  // candidates apart.
  for (int n = 1; existsWithName(candidate, catalog, book); ++n)
    candidate = std::string(
        core::cutUtf8(core::format(core::localized("Copy(%d) - %@", "Localizable"), {n, name}), 32));
  return candidate;
}

}  // namespace bookvane::EntryPasteboard
