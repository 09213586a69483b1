// Whole-image rotation by quarter turns for 1-bit, grey and RGB images.
#include "scanner/LLDOperator.h"

#include <cstring>
#include <limits>
#include <new>

#include "scanner/BundleHelpers.h"

namespace scanner {

namespace {

// Row size of an image type and width, 0 when it does not fit.
std::size_t RowBytes(int type, std::size_t width) {
  // Zero tells ImageRotation to give up. Rows are packed without padding: 10 bitonal pixels take
  // (10 + 7) / 8 = 2 bytes, 10 grey ones 10 and 10 RGB ones 30.
  if (width > std::numeric_limits<std::uint32_t>::max()) return 0;
  if (type == 0) return (width + 7) / 8;
  if (type == 1) return width;
  return 3 * width;
}

// The leftmost pixel is the highest bit: x = 10 reads byte 1 with mask 0x20.
bool GetBit(const std::uint8_t* row, std::size_t x) { return row[x / 8] & (0x80u >> (x % 8)); }

// Sets bits without clearing any, so the target row has to start zeroed.
void SetBit(std::uint8_t* row, std::size_t x) { row[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8)); }

}  // namespace

std::unique_ptr<std::uint8_t[]> CLLDOperator::ImageRotation(const std::uint8_t* image, std::uint32_t width,
                                                            std::uint32_t height, int imageType,
                                                            std::uint32_t rotation) {
  // Quarter turns exchange width and height; a half turn keeps them.
  const bool swap = rotation == 1 || rotation == 2;
  const std::size_t outWidth = swap ? height : width, outHeight = swap ? width : height;
  const std::size_t inRow = RowBytes(imageType, width), outRow = RowBytes(imageType, outWidth);
  std::unique_ptr<std::uint8_t[]> result;
  // A missing image or a zero size takes the same failure path as a refused allocation. The test
  // for a zero outHeight must precede the division by it.
  if (image && inRow != 0 && outRow != 0 && outHeight != 0 &&
      outRow <= std::numeric_limits<std::size_t>::max() / outHeight) {
    result.reset(new (std::nothrow) std::uint8_t[outRow * outHeight]());
  }
  if (!result) {
    ShowMessage(SCAN_OUT_OF_MEMERY);
    return nullptr;
  }
  if (rotation < 1 || rotation > 3) return result;
  const std::size_t pixelBytes = imageType == 1 ? 1 : 3;
  for (std::size_t r = 0; r < outHeight; ++r) {
    std::uint8_t* out = result.get() + r * outRow;
    for (std::size_t c = 0; c < outWidth; ++c) {
      std::size_t sr, sc;
      // Clockwise: for an image 3 wide and 2 high, output pixel (0, 0) comes from row 1, column 0,
      // the bottom left corner.
      if (rotation == 1) {
        sr = height - 1 - c;
        sc = r;
      } else if (rotation == 2) {
        // Counter-clockwise: in the same image, output pixel (0, 0) comes from row 0, column 2,
        // the top right corner.
        sr = c;
        sc = width - 1 - r;
      } else {
        sr = height - 1 - r;
        sc = width - 1 - c;
      }
      const std::uint8_t* in = image + sr * inRow;
      if (imageType == 0) {
        // Clear source bits need no write because the buffer was allocated zeroed.
        if (GetBit(in, sc)) SetBit(out, c);
      } else {
        std::memcpy(out + c * pixelBytes, in + sc * pixelBytes, pixelBytes);
      }
    }
  }
  return result;
}

}  // namespace scanner
