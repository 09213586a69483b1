// The overview overlay: the sample image under the client's selected area, inverted.
#include "halvor7ICA/VirtualScanner.h"

#include <imageio/ImageIO.h>

#include <algorithm>
#include <cmath>

namespace halvor7ica {

namespace {

// Largest scan the module takes, in pixels: each side and the whole area.
constexpr double kMaxSide = 30000;
constexpr double kMaxPixels = 218000000;

// A finite number of the dictionary (a sub-dictionary's "value" when sub is given); NaN otherwise.
double numberOf(const core::Dict& d, std::string_view key, std::string_view sub = {}) {
  const core::Value* v = d.find(key);
  if (v && !sub.empty()) v = v->get(sub);
  if (!v || !v->isNumber()) return std::nan("");
  double x = v->doubleValue();
  return std::isfinite(x) ? x : std::nan("");
}

bool positive(double x) { return std::isfinite(x) && x > 0; }

}  // namespace

std::optional<core::Data> VirtualScanner::newInvertedRect(const core::Dict& area) const {
  const core::Value* invert = getValueForVendorFeature("VF_Invert");
  if (!invert || !invert->isNumber() || invert->intValue() != 1) return std::nullopt;

  auto source = imageio::ImageSource::createWithURL(sampleImageFilePath);
  if (!source) return std::nullopt;
  std::optional<core::Dict> props = source->copyPropertiesAtIndex(0);
  if (!props) return std::nullopt;
  const core::Value* pwValue = props->find(imageio::kCGImagePropertyPixelWidth);
  const core::Value* phValue = props->find(imageio::kCGImagePropertyPixelHeight);
  if (!pwValue || !phValue) return std::nullopt;
  const double pw = pwValue->doubleValue(), ph = phValue->doubleValue();

  // The area: positive sizes within what a scan may be, positive resolutions, offsets not negative.
  const double xres = numberOf(area, "ICAP_XRESOLUTION", "value"),
               yres = numberOf(area, "ICAP_YRESOLUTION", "value");
  const double width = std::trunc(numberOf(area, "width")), height = std::trunc(numberOf(area, "height"));
  const double offsetX = numberOf(area, "offsetX"), offsetY = numberOf(area, "offsetY");
  if (!positive(xres) || !positive(yres) || !(width >= 1 && width <= kMaxSide) ||
      !(height >= 1 && height <= kMaxSide) || width * height > kMaxPixels || !(offsetX >= 0) ||
      !(offsetY >= 0) || !positive(pw) || !positive(ph))
    return std::nullopt;

  // Scan pixels per sample pixel.
  const double sx = physicalWidth() / xNativeResolution() * xres / pw;
  const double sy = physicalHeight() / yNativeResolution() * yres / ph;
  if (!positive(sx) || !positive(sy)) return std::nullopt;
  const double cropX = std::trunc(offsetX / sx), cropY = std::trunc(offsetY / sy);
  const double cropW = width / sx, cropH = height / sy;
  // The crop lies inside the sample image (a hair of rounding allowed at the far edges).
  const double slack = 1e-6;
  if (!std::isfinite(cropW) || !std::isfinite(cropH) || cropX + cropW > pw * (1 + slack) + slack ||
      cropY + cropH > ph * (1 + slack) + slack)
    return std::nullopt;

  imageio::ImageRef sample = source->createImageAtIndex(0);
  if (!sample) return std::nullopt;
  imageio::ImageRef crop = sample->createWithImageInRect(cropX, cropY, cropW, cropH);
  if (!crop) return std::nullopt;

  // Drawn a strip of rows at a time, so that only the result is as large as the area.
  const std::size_t w = std::size_t(width), h = std::size_t(height);
  constexpr std::size_t kStripRows = 64;
  std::vector<std::uint8_t> strip(w * 4 * std::min(h, kStripRows));
  core::Data out(w * h * 3);
  for (std::size_t top = 0; top < h; top += kStripRows) {
    const std::size_t rows = std::min(kStripRows, h - top);
    auto context = imageio::BitmapContext::create(strip.data(), w, rows, 8, w * 4, imageio::CreateDeviceRGB(),
                                                  imageio::AlphaInfo::PremultipliedFirst);
    // The whole area, placed so that its rows top..top+rows fall on this strip (y goes up).
    const imageio::Rect whole{0, double(rows) + double(top) - height, width, height};
    if (!context) return std::nullopt;
    context->clearRect({0, 0, width, double(rows)});
    if (!context->drawImage(whole, *crop)) return std::nullopt;
    // Alpha first: red, green and blue are bytes 1 to 3 of each pixel.
    std::uint8_t* o = out.data() + top * w * 3;
    for (std::size_t i = 0; i < w * rows; ++i) {
      *o++ = std::uint8_t(255 - strip[i * 4 + 1]);
      *o++ = std::uint8_t(255 - strip[i * 4 + 2]);
      *o++ = std::uint8_t(255 - strip[i * 4 + 3]);
    }
  }
  return out;
}

}  // namespace halvor7ica
