// Device colour spaces for a module's scans.
#include "ica/ICDImageInfo.h"

namespace ica {

// Checks that the pixel holds exactly 8 bits a sample, then chooses by sample count: 24 bits in 3
// samples gives RGB, while 48 bits in 3 samples gives null.
imageio::ColorSpaceRef ICDCreateColorSpace(std::uint32_t bitsPerPixel, std::uint32_t samplesPerPixel,
                                           ICAObject, std::string_view, const void*, std::string_view) {
  if (samplesPerPixel == 0 || bitsPerPixel != 8 * samplesPerPixel) return nullptr;
  switch (samplesPerPixel) {
    case 1:
      return imageio::CreateDeviceGray();
    case 3:
      return imageio::CreateDeviceRGB();
    case 4:
      return std::make_shared<const imageio::ColorSpace>(imageio::ColorSpaceModel::CMYK);
    default:
      return nullptr;
  }
}

}  // namespace ica
