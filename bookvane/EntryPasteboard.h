// The private pasteboard data of copied entries: the header of per-catalog counts and the records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/AddressBookManager.h"

namespace bookvane::EntryPasteboard {

// The pasteboard type of copied entries.
inline constexpr const char* kType = "AddressBookPBoardTypeForCatalogType";
// The catalog types the header counts, in header order.
inline constexpr std::array<int, 6> supportPasteType = {1, 2, 4, 8, 32, 64};

// The data of entries in row order: each header count at most 255 (the format keeps one byte).
std::string encode(const std::vector<model::EntryRef>& entries);

// One record as read, its bytes inside the data it was read from.
struct Record {
  int type;
  std::string_view bytes;
};
// What a reader found: the header as stored, the records and the reader's own count of each type.
struct Decoded {
  std::array<std::uint8_t, 6> header{};
  std::vector<Record> records;
  std::array<int, 6> counted{};
};
// Reads data from another process: none when shorter than the header or with an all-zero header;
// the records end at a size of 0 or less, and no record reaches past the data.
std::optional<Decoded> decode(std::string_view data);

// Whether a tree node of the mask takes entries of the type (PC-fax 32 into 7 or 15, personal 1 into
// 240 as converted entries).
bool acceptsType(int type, int mask);
// Whether every type the data names (in its header or its records) is taken by the mask.
bool acceptsAll(const Decoded& d, int mask);

// The name of a pasted entry: "Copy - %@", then "Copy(%d) - %@" until no entry of the catalog has it,
// each cut to 32 UTF-8 bytes at a whole character.
std::string genPasteEntryName(const std::string& name, int catalog, const model::AddressBookManager& book);

}  // namespace bookvane::EntryPasteboard
