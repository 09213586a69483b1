// Decoding of the scan-button agent's hand-over into scan settings.
#include "scanner/ScanAgentHandOver.h"

#include <iterator>

#include "scanner/BundleHelpers.h"
#include "scanner/LLDOperator.h"

namespace scanner {

namespace {

// Fixed resolutions of the settings' table; the glass offers the first 9, the feeder the first 6.
constexpr int kFixedResolutions[] = {75, 100, 150, 200, 300, 600, 1200, 2400, 4800};
// Doubles as the index of the first custom slot: glass entries 0 to 8 are fixed and 9 to 11 are
// custom.
constexpr int kGlassFixed = 9;
// Feeder entries 0 to 5 are fixed and 6 to 8 custom, so index 6 means 1200 dpi on the glass but
// the first custom slot on the feeder.
constexpr int kFeederFixed = 6;
constexpr int kCustomSlots = 3;

// Resolution of the event's code; codes outside the table read as 200 dpi, as code 0 does.
int ResolutionOfCode(std::uint8_t code) {
  // Code 4 gives 400 dpi, which is no fixed entry of the table, so it can get an index only
  // through a custom slot.
  constexpr int kByCode[] = {200, 150, 200, 300, 400, 600, 1200};
  return code < std::size(kByCode) ? kByCode[code] : 200;
}

// Paper codes without a case of their own, such as 3, 5 or 9, fall to size 0.
std::uint8_t ScanSizeOfPaper(std::uint8_t paper) {
  switch (paper) {
    case 1:
      return 1;
    case 2:
      return 2;
    case 4:
      return 3;
    case 6:
      return 4;
    case 7:
      return 5;
    case 8:
      return 6;
    default:
      return 0;
  }
}

// A width outside 1 to 20 turns erasing off and is not clamped: 20 stays 20, but 21 gives 0.
std::uint8_t EraseSize(std::uint8_t millimetres) {
  return millimetres >= 1 && millimetres <= 20 ? millimetres : 0;
}

}  // namespace

std::optional<PushButtonChoice> DecodePushButtonEvent(const std::uint8_t* bytes, std::size_t size) {
  if (!bytes || size < kPushButtonEventBytes) return std::nullopt;
  PushButtonChoice choice{};
  choice.resolution = ResolutionOfCode(bytes[2]);
  // Any value but 0 and 1 counts as colour.
  choice.imageType = bytes[3] == 0 ? 0 : bytes[3] == 1 ? 1 : 2;
  choice.scanSize = ScanSizeOfPaper(bytes[4]);
  choice.eraseTopBottom = EraseSize(bytes[6]);
  choice.eraseLeftRight = EraseSize(bytes[7]);
  choice.scanSource = bytes[10] != 0 ? 1 : 0;
  return choice;
}

// Fixed entries win over custom slots: 300 dpi is index 4 even when a slot also holds 300. On the
// feeder 1200 dpi is not fixed, so with 1200 in the second slot the result is 6 + 1 = 7.
std::optional<std::uint8_t> ResolutionTableIndex(int resolution, int scanSource,
                                                 const std::uint32_t customResolutions[3]) {
  const int fixed = scanSource == 1 ? kFeederFixed : kGlassFixed;
  for (int i = 0; i < fixed; ++i)
    if (kFixedResolutions[i] == resolution) return static_cast<std::uint8_t>(i);
  for (int k = 0; k < kCustomSlots; ++k)
    if (customResolutions && customResolutions[k] == static_cast<std::uint32_t>(resolution))
      return static_cast<std::uint8_t>(fixed + k);
  return std::nullopt;
}

ScanAgentHandOver ReadScanAgentHandOver() {
  ScanAgentHandOver handOver;
  std::unique_ptr<core::PreferencesDomain> domain = ScanButtonAgentPreferences();
  if (!domain) return handOver;
  // Each part is taken by itself: a missing or wrongly typed value leaves just that part empty.
  const core::Value location = domain->objectForKey(kAgentLocationIDKey);
  if (location.isNumber()) handOver.locationID = static_cast<std::uint32_t>(location.intValue());
  const core::Value event = domain->objectForKey(kAgentEventDataKey);
  if (const core::Data* data = event.data()) handOver.eventData = *data;
  return handOver;
}

}  // namespace scanner
