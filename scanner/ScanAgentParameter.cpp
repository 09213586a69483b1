// The scan-button agent's hand-over taken into the data source's scan settings.
#include "scanner/LLDOperator.h"
#include "scanner/MainSetting.h"
#include "scanner/ScanAgentHandOver.h"
#include "scanner/ScanGlobals.h"

namespace scanner {

// Returns 0 when the settings were filled and -1 otherwise. The location is handed out before the
// event is checked, so locationID may have changed even when the result is -1.
int CLLDOperator::DevMon_GetScanAgentParameter(_MainSetting* settings, _ScanParameter*,
                                               std::uint32_t& locationID) {
  if (!settings) return -1;
  const ScanAgentHandOver handOver = ReadScanAgentHandOver();
  if (handOver.locationID) locationID = *handOver.locationID;
  if (!handOver.eventData) return -1;
  const std::optional<PushButtonChoice> choice =
      DecodePushButtonEvent(handOver.eventData->data(), handOver.eventData->size());
  if (!choice) return -1;

  // Nothing below can fail, so a bad event leaves the settings wholly as they were.
  _BasicScanning& basic = settings->basicScanning;
  basic.nScanSource = choice->scanSource;
  // The settings hold the resolution's place in their table, never the event's code.
  if (std::optional<std::uint8_t> index =
          ResolutionTableIndex(choice->resolution, choice->scanSource, basic.nCustomResolution))
    basic.nResolution = *index;
  // Set even when the table has no entry, as for 400 dpi without a matching custom slot; the index
  // then keeps its earlier value.
  g_xResolution = g_yResolution = static_cast<float>(choice->resolution);
  basic.nImageType = choice->imageType;
  basic.nScanSize = choice->scanSize;

  _ImageOptions& options = settings->imageOptions;
  // An erase width of 0 clears just the flag; the millimetres stored earlier stay in place.
  options.bEraseTopBottom = choice->eraseTopBottom != 0;
  if (choice->eraseTopBottom != 0) options.nEraseTopBottom = choice->eraseTopBottom;
  options.bEraseLeftRight = choice->eraseLeftRight != 0;
  if (choice->eraseLeftRight != 0) options.nEraseLeftRight = choice->eraseLeftRight;
  options.bEraseBinding = 0;
  return 0;
}

}  // namespace scanner
