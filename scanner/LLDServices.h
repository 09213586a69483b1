// What the driver bridge takes from the colour bridge and the data source's string table.
#pragma once

#include <cstdint>
#include <string>

namespace scanner {

// Hands one native line to the running colour job, which queues its processed rows.
void LLDColourProcessLine(std::uint8_t* line);
// Takes one whole processed row of `bytes` from the colour job's queue; false when none is queued.
bool LLDColourTakeRow(std::uint8_t* row, std::uint32_t bytes);
// Ends the running colour job, if any.
void LLDColourEndJob();
// The text of a message key in the data source's string table, the key itself when it has none.
std::string LLDLocalizedString(const char* key);

}  // namespace scanner
