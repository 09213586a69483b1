// The device's status record, its decoding from a device-ID text and the supply-level property list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace netclient {

// The 108-byte status record as the device sends it; bytes 0 to 3 hold the toner levels.
struct PRINTER_STATUS {
  static constexpr size_t kSize = 108;
  uint8_t bytes[kSize] = {};

  // A toner level in percent: the low 7 bits of its byte (0 black, 1 cyan, 2 magenta, 3 yellow).
  int level(int colour) const { return bytes[colour] & 0x7F; }
};

// Decodes base64 text (characters outside the alphabet skipped) into out; the byte count, or -1
// when the bytes would not fit in capacity.
int base64_decode(std::string_view text, uint8_t* out, size_t capacity);

// Decodes the "STS:" field of a device-ID text into status; 0 for a complete record, else -1.
int DecodStatusFromDeviceID(const char* deviceId, PRINTER_STATUS* status);

// The same decoding as a method of a class without state.
class CBriscaCmd {
 public:
  int DecodStatusFromDeviceID(const char* deviceId, PRINTER_STATUS* status) const {
    return netclient::DecodStatusFromDeviceID(deviceId, status);
  }
};

// Looks up the localized description of a supply by its key.
using Localizer = std::function<std::string(const std::string& key)>;

// The supply-level property list of the four toner levels, on one line without a final line feed.
std::string SupplyLevelPropertyList(const PRINTER_STATUS& status, const Localizer& localize = {});

}  // namespace netclient
