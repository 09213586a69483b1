// The scan-button agent's hand-over: its 12-byte event read as the data source's scan settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace scanner {

// What a scan-button event asks of the data source.
struct PushButtonChoice {
  int resolution;               // dpi, both axes
  std::uint8_t imageType;       // 0 black and white, 1 grey, 2 colour
  std::uint8_t scanSize;        // paper size index
  std::uint8_t scanSource;      // 0 glass, 1 feeder
  std::uint8_t eraseTopBottom;  // millimetres, 0 = off
  std::uint8_t eraseLeftRight;  // millimetres, 0 = off
};

// Reads an event of at least 12 bytes; nothing when it is shorter.
std::optional<PushButtonChoice> DecodePushButtonEvent(const std::uint8_t* bytes, std::size_t size);

// Index of a resolution in the settings' table for the source: a fixed entry, else a custom slot
// holding it; nothing when the table has no entry for it.
std::optional<std::uint8_t> ResolutionTableIndex(int resolution, int scanSource,
                                                 const std::uint32_t customResolutions[3]);

// What the agent left in its preferences domain for the data source.
struct ScanAgentHandOver {
  std::optional<std::uint32_t> locationID;             // "LocationID", when a number
  std::optional<std::vector<std::uint8_t>> eventData;  // "EventData", when data
};

// Reads the agent's hand-over; both parts are missing without a Preferences folder.
ScanAgentHandOver ReadScanAgentHandOver();

}  // namespace scanner
