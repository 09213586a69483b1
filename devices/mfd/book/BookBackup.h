// Reads a device-book backup file into the tables the device would hold after that book was saved to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "book/BookRecords.h"

namespace mfd {

// The backup file's bytes (magic, then size- and type-framed variable records) as device tables;
// nothing, with a message saying what and where, for a file that cannot be read whole. Entries the
// device cannot hold (no name, no contact) are left out, as a save from the restored book would.
std::optional<BookTables> readBackup(const uint8_t* data, size_t size, std::string& error);

}  // namespace mfd
