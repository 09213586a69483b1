// The framework's helpers for scan notifications: band geometry and data, and device colour spaces.
#pragma once

#include "ica/ICADevices.h"

#include <imageio/Image.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace ica {

// Keys that the image helpers add to a scan-progress notification.
inline constexpr std::string_view kICANotificationImageWidthKey = "ICANotificationImageWidthKey";
inline constexpr std::string_view kICANotificationImageHeightKey = "ICANotificationImageHeightKey";
inline constexpr std::string_view kICANotificationImageBytesPerRowKey = "ICANotificationImageBytesPerRowKey";
inline constexpr std::string_view kICANotificationImageStartRowKey = "ICANotificationImageStartRowKey";
inline constexpr std::string_view kICANotificationImageNumberOfRowsKey =
    "ICANotificationImageNumberOfRowsKey";
inline constexpr std::string_view kICANotificationImageDataSizeKey = "ICANotificationImageDataSizeKey";
inline constexpr std::string_view kICANotificationImageDataKey = "ICANotificationImageDataKey";
inline constexpr std::string_view kICANotificationImageBitsPerPixelKey =
    "ICANotificationImageBitsPerPixelKey";
inline constexpr std::string_view kICANotificationImageBitsPerComponentKey =
    "ICANotificationImageBitsPerComponentKey";
inline constexpr std::string_view kICANotificationImageNumberOfComponentsKey =
    "ICANotificationImageNumberOfComponentsKey";
inline constexpr std::string_view kICANotificationImageEndiannessKey = "ICANotificationImageEndiannessKey";
inline constexpr std::string_view kICANotificationImagePixelDataTypeKey =
    "ICANotificationImagePixelDataTypeKey";

// Pixel data types of band notifications.
inline constexpr std::uint32_t kICAPixelDataTypeMonochrome = 1;
inline constexpr std::uint32_t kICAPixelDataTypeRGB = 2;
inline constexpr std::uint32_t kICAPixelDataTypeCMYK = 5;

// Adds the geometry of a band and, when `data` is given, `dataSize` bytes of it.
ICAError ICDAddImageInfoToNotificationDictionary(core::Dict* dict, std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t bytesPerRow, std::uint32_t startRow,
                                                 std::uint32_t numberOfRows, std::uint32_t dataSize,
                                                 const void* data);

// The band-info helper's signature, as a module looks it up by name in the framework's library.
using ICDAddBandInfoToNotificationDictionaryProc =
    ICAError (*)(core::Dict* dict, std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel,
                 std::uint32_t bitsPerComponent, std::uint32_t numberOfComponents, std::uint32_t endianness,
                 std::uint32_t pixelDataType, std::uint32_t bytesPerRow, std::uint32_t startRow,
                 std::uint32_t numberOfRows, std::uint32_t dataSize, const void* data);
inline constexpr const char* kICDAddBandInfoToNotificationDictionaryName =
    "ICDAddBandInfoToNotificationDictionary";
// The framework's library that exports it: $ICADEVICES_FRAMEWORK when set, else the system's place.
std::string ICADevicesFrameworkPath();

// A device colour space for `bitsPerPixel` bits in `samplesPerPixel` samples (1 grey, 3 RGB,
// 4 CMYK, 8 bits a sample); null for any other shape. Device spaces carry no profile, so none is
// ever written to `profilePath`.
imageio::ColorSpaceRef ICDCreateColorSpace(std::uint32_t bitsPerPixel, std::uint32_t samplesPerPixel,
                                           ICAObject icaObject, std::string_view colorSyncMode,
                                           const void* abstractProfile, std::string_view profilePath);

}  // namespace ica
