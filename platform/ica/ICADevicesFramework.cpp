// The framework's shared library: the helpers a module looks up by name rather than links.
#include "ica/ICDImageInfo.h"

// The export is a global C call, looked up by name; it reaches the layer through its namespace.
using namespace ica;

extern "C" __attribute__((visibility("default"))) ICAError ICDAddBandInfoToNotificationDictionary(
    core::Dict* dict, std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel,
    std::uint32_t bitsPerComponent, std::uint32_t numberOfComponents, std::uint32_t endianness,
    std::uint32_t pixelDataType, std::uint32_t bytesPerRow, std::uint32_t startRow,
    std::uint32_t numberOfRows, std::uint32_t dataSize, const void* data) {
  ICAError result = ICDAddImageInfoToNotificationDictionary(dict, width, height, bytesPerRow, startRow,
                                                            numberOfRows, dataSize, data);
  if (result != noErr) return result;
  dict->set(std::string(kICANotificationImageBitsPerPixelKey), static_cast<std::int64_t>(bitsPerPixel));
  dict->set(std::string(kICANotificationImageBitsPerComponentKey),
            static_cast<std::int64_t>(bitsPerComponent));
  dict->set(std::string(kICANotificationImageNumberOfComponentsKey),
            static_cast<std::int64_t>(numberOfComponents));
  dict->set(std::string(kICANotificationImageEndiannessKey), static_cast<std::int64_t>(endianness));
  dict->set(std::string(kICANotificationImagePixelDataTypeKey), static_cast<std::int64_t>(pixelDataType));
  return noErr;
}

// Its signature is the one modules expect.
static_assert(std::is_same_v<decltype(&ICDAddBandInfoToNotificationDictionary),
                             ICDAddBandInfoToNotificationDictionaryProc>);
