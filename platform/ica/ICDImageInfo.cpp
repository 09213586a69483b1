// Band geometry and data in scan-progress notifications, and the band-info helper's library.
#include "ica/ICDImageInfo.h"

#include <cstdlib>

namespace ica {
namespace {

// Writes a band's geometry, and its bytes if there are any, into a notification dictionary, and
// finds the path of the library that exports the extended helper. Numbers are stored as signed
// 64-bit values, so the whole unsigned 32-bit range stays positive. The two public functions share
// no state.
void SetNumber(core::Dict* dict, std::string_view key, std::uint32_t value) {
  dict->set(std::string(key), static_cast<std::int64_t>(value));
}

}  // namespace

ICAError ICDAddImageInfoToNotificationDictionary(core::Dict* dict, std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t bytesPerRow, std::uint32_t startRow,
                                                 std::uint32_t numberOfRows, std::uint32_t dataSize,
                                                 const void* data) {
  if (!dict) return paramErr;
  SetNumber(dict, kICANotificationImageWidthKey, width);
  SetNumber(dict, kICANotificationImageHeightKey, height);
  SetNumber(dict, kICANotificationImageBytesPerRowKey, bytesPerRow);
  SetNumber(dict, kICANotificationImageStartRowKey, startRow);
  SetNumber(dict, kICANotificationImageNumberOfRowsKey, numberOfRows);
  SetNumber(dict, kICANotificationImageDataSizeKey, dataSize);
  // The size entry above is set even when no bytes follow, so its presence does not imply a data
  // entry.
  if (data && dataSize > 0) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    dict->set(std::string(kICANotificationImageDataKey), core::Data(bytes, bytes + dataSize));
  }
  return noErr;
}

std::string ICADevicesFrameworkPath() {
  const char* path = std::getenv("ICADEVICES_FRAMEWORK");
  // An empty variable counts as unset.
  return path && *path ? path : "/System/Library/Frameworks/ICADevices.framework/ICADevices";
}

}  // namespace ica
