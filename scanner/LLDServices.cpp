// What the driver bridge takes from the colour bridge and the string table.
#include "scanner/LLDServices.h"

#include <limits>

#include "scanner/BundleHelpers.h"
#include "scanner/RvdCms.h"

namespace scanner {

void LLDColourProcessLine(std::uint8_t* line) { g_RvdCms.ImageColorAdjustProcess(line, 1); }

bool LLDColourTakeRow(std::uint8_t* row, std::uint32_t bytes) {
  if (bytes == 0 || bytes > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) return false;
  const int n = static_cast<int>(bytes);
  return g_RvdCms.GetRVDCMSData(row, n) == n;
}

void LLDColourEndJob() { g_RvdCms.EndRVDCMS(); }

std::string LLDLocalizedString(const char* key) {
  if (!key) return {};
  // The data source's own bundle: the one that holds this code.
  static const std::shared_ptr<core::Bundle> bundle = BundleOfLoadedCode();
  return GetLocalizedString(bundle.get(), key);
}

}  // namespace scanner
