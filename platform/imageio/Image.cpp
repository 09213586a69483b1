// Colour spaces, data providers, images, row reading and bitmap-context drawing.
#include "imageio/Image.h"

#include "Codecs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imageio {
namespace {

using detail::setError;

bool hasAlphaByte(AlphaInfo a) { return a != AlphaInfo::None; }
bool alphaFirst(AlphaInfo a) {
  return a == AlphaInfo::PremultipliedFirst || a == AlphaInfo::First || a == AlphaInfo::NoneSkipFirst;
}
bool hasRealAlpha(AlphaInfo a) {
  return a == AlphaInfo::PremultipliedLast || a == AlphaInfo::PremultipliedFirst || a == AlphaInfo::Last ||
         a == AlphaInfo::First;
}
bool premultiplied(AlphaInfo a) {
  return a == AlphaInfo::PremultipliedLast || a == AlphaInfo::PremultipliedFirst;
}

// One pixel with premultiplied colour.
struct Pixel {
  unsigned r, g, b, a;
};

unsigned luminance(unsigned r, unsigned g, unsigned b) { return (r * 299 + g * 587 + b * 114 + 500) / 1000; }

// Reads pixel p of a row in the given layout (grey or RGB; alpha byte first or last).
Pixel loadPixel(const std::uint8_t* row, std::size_t p, std::size_t components, AlphaInfo alpha) {
  const std::size_t step = components + (hasAlphaByte(alpha) ? 1 : 0);
  const std::uint8_t* px = row + p * step;
  unsigned a = 255;
  if (hasAlphaByte(alpha)) {
    if (alphaFirst(alpha)) {
      if (hasRealAlpha(alpha)) a = px[0];
      ++px;
    } else if (hasRealAlpha(alpha)) {
      a = px[components];
    }
  }
  unsigned r, g, b;
  if (components == 1) {
    r = g = b = px[0];
  } else {
    r = px[0], g = px[1], b = px[2];
  }
  if (hasRealAlpha(alpha) && !premultiplied(alpha)) {
    r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
  }
  return {r, g, b, a};
}

void storePixel(std::uint8_t* row, std::size_t p, std::size_t components, AlphaInfo alpha, Pixel v) {
  const std::size_t step = components + (hasAlphaByte(alpha) ? 1 : 0);
  std::uint8_t* px = row + p * step;
  const std::uint8_t a = hasRealAlpha(alpha) ? std::uint8_t(v.a) : 255;
  if (hasAlphaByte(alpha) && alphaFirst(alpha)) *px++ = a;
  if (components == 1) {
    px[0] = std::uint8_t(luminance(v.r, v.g, v.b));
  } else {
    px[0] = std::uint8_t(v.r), px[1] = std::uint8_t(v.g), px[2] = std::uint8_t(v.b);
  }
  if (hasAlphaByte(alpha) && !alphaFirst(alpha)) px[components] = a;
}

}  // namespace

ColorSpaceRef CreateDeviceGray() { return std::make_shared<const ColorSpace>(ColorSpaceModel::Monochrome); }
ColorSpaceRef CreateDeviceRGB() { return std::make_shared<const ColorSpace>(ColorSpaceModel::RGB); }

std::shared_ptr<DataProvider> DataProvider::createWithData(std::vector<std::uint8_t> bytes) {
  std::shared_ptr<DataProvider> p(new DataProvider);
  p->direct_ = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  return p;
}

std::shared_ptr<DataProvider> DataProvider::createSequential(void* info,
                                                             const SequentialCallbacks& callbacks) {
  if (!callbacks.getBytes) return nullptr;
  std::shared_ptr<DataProvider> p(new DataProvider);
  p->info_ = info;
  p->callbacks_ = callbacks;
  return p;
}

DataProvider::~DataProvider() {
  if (!direct_ && callbacks_.releaseInfo) callbacks_.releaseInfo(info_);
}

std::size_t DataProvider::getBytes(void* buffer, std::size_t count) {
  if (direct_ || !callbacks_.getBytes) return 0;
  return callbacks_.getBytes(info_, buffer, count);
}

off_t DataProvider::skipForward(off_t count) {
  if (direct_) return 0;
  if (callbacks_.skipForward) return callbacks_.skipForward(info_, count);
  // Without a skip callback, read the bytes away.
  std::uint8_t scratch[4096];
  off_t done = 0;
  while (done < count) {
    std::size_t n = getBytes(scratch, std::size_t(std::min<off_t>(count - done, off_t(sizeof scratch))));
    if (n == 0) break;
    done += off_t(n);
  }
  return done;
}

void DataProvider::rewind() {
  if (!direct_ && callbacks_.rewind) callbacks_.rewind(info_);
}

ImageRef Image::create(std::size_t width, std::size_t height, std::size_t bitsPerComponent,
                       std::size_t bitsPerPixel, std::size_t bytesPerRow, ColorSpaceRef space,
                       AlphaInfo alpha, DataProviderRef provider, std::string* error) {
  if (!space) return setError(error, "image without a colour space"), nullptr;
  if (!provider) return setError(error, "image without a data provider"), nullptr;
  if (width == 0 || height == 0) return setError(error, "empty image"), nullptr;
  if (bitsPerComponent != 8)
    return setError(error, "unsupported bits per component " + std::to_string(bitsPerComponent)), nullptr;
  if (space->model() == ColorSpaceModel::CMYK)
    return setError(error, "CMYK images are not supported"), nullptr;
  const std::size_t units = space->numberOfComponents() + (hasAlphaByte(alpha) ? 1 : 0);
  if (space->model() == ColorSpaceModel::Monochrome && hasAlphaByte(alpha))
    return setError(error, "grey images take no alpha"), nullptr;
  if (bitsPerPixel != units * 8)
    return setError(error, "bits per pixel " + std::to_string(bitsPerPixel) + " do not fit the format"),
           nullptr;
  if (width > SIZE_MAX / units / height || bytesPerRow / units < width)
    return setError(error, "bytes per row " + std::to_string(bytesPerRow) + " too small for width " +
                               std::to_string(width)),
           nullptr;
  if (provider->isDirect()) {
    const std::size_t need = (height - 1) * bytesPerRow + width * units;
    if (height - 1 > SIZE_MAX / bytesPerRow || provider->bytes()->size() < need)
      return setError(error, "image data shorter than the image"), nullptr;
  }
  std::shared_ptr<Image> image(new Image);
  image->width_ = width, image->height_ = height;
  image->bitsPerComponent_ = bitsPerComponent, image->bitsPerPixel_ = bitsPerPixel;
  image->bytesPerRow_ = bytesPerRow;
  image->space_ = std::move(space);
  image->alpha_ = alpha;
  image->provider_ = std::move(provider);
  return image;
}

ImageRef Image::createWithImageInRect(double x, double y, double width, double height) const {
  if (!provider_->isDirect() || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) ||
      !std::isfinite(height) || width <= 0 || height <= 0)
    return nullptr;
  // Integral rectangle enclosing the one asked for, clipped to the image.
  const double left = std::max(0.0, std::floor(x)), top = std::max(0.0, std::floor(y));
  const double right = std::min(double(width_), std::ceil(x + width));
  const double bottom = std::min(double(height_), std::ceil(y + height));
  if (right <= left || bottom <= top) return nullptr;
  std::shared_ptr<Image> crop(new Image(*this));
  crop->width_ = std::size_t(right - left);
  crop->height_ = std::size_t(bottom - top);
  crop->offset_ = offset_ + std::size_t(top) * bytesPerRow_ + std::size_t(left) * (bitsPerPixel_ / 8);
  return crop;
}

RowReader::RowReader(const Image& image) : image_(image) {
  if (!image.provider()->isDirect()) {
    buffer_.resize(image.bytesPerRow());
    image.provider()->rewind();
  }
}

const std::uint8_t* RowReader::next() {
  if (failed_ || row_ >= image_.height()) return nullptr;
  const DataProviderRef& provider = image_.provider();
  if (provider->isDirect())
    return provider->bytes()->data() + image_.offset() + row_++ * image_.bytesPerRow();
  std::size_t got = 0;
  while (got < buffer_.size()) {
    std::size_t n = provider->getBytes(buffer_.data() + got, buffer_.size() - got);
    if (n == 0) break;
    got += n;
  }
  // The last row may come without its padding.
  const std::size_t packed = image_.width() * (image_.bitsPerPixel() / 8);
  if (got < buffer_.size() && (row_ + 1 < image_.height() || got < packed)) {
    failed_ = true;
    return nullptr;
  }
  ++row_;
  return buffer_.data();
}

std::unique_ptr<BitmapContext> BitmapContext::create(void* data, std::size_t width, std::size_t height,
                                                     std::size_t bitsPerComponent, std::size_t bytesPerRow,
                                                     ColorSpaceRef space, AlphaInfo alpha,
                                                     std::string* error) {
  if (!data) return setError(error, "bitmap context without a buffer"), nullptr;
  if (!space) return setError(error, "bitmap context without a colour space"), nullptr;
  if (width == 0 || height == 0) return setError(error, "empty bitmap context"), nullptr;
  if (bitsPerComponent != 8)
    return setError(error, "unsupported bits per component " + std::to_string(bitsPerComponent)), nullptr;
  std::size_t units = 0;
  if (space->model() == ColorSpaceModel::Monochrome && alpha == AlphaInfo::None) units = 1;
  if (space->model() == ColorSpaceModel::RGB && alpha != AlphaInfo::None && alpha != AlphaInfo::Last &&
      alpha != AlphaInfo::First)
    units = 4;
  if (units == 0) return setError(error, "unsupported bitmap context format"), nullptr;
  if (bytesPerRow / units < width) return setError(error, "bytes per row too small"), nullptr;
  std::unique_ptr<BitmapContext> c(new BitmapContext);
  c->data_ = static_cast<std::uint8_t*>(data);
  c->width_ = width, c->height_ = height, c->bytesPerRow_ = bytesPerRow;
  c->space_ = std::move(space);
  c->alpha_ = alpha;
  return c;
}

namespace {

// Pixel columns and rows (top first) that rect covers in a w x h surface, unclipped.
struct Span {
  long left, right, top, bottom;
};
Span spanOf(const Rect& r, std::size_t h) {
  return {std::lround(r.x), std::lround(r.x + r.width), std::lround(double(h) - (r.y + r.height)),
          std::lround(double(h) - r.y)};
}

}  // namespace

void BitmapContext::clearRect(const Rect& rect) {
  if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) ||
      !std::isfinite(rect.height))
    return;
  Span s = spanOf(rect, height_);
  const long left = std::max(0L, s.left), right = std::min(long(width_), s.right);
  const long top = std::max(0L, s.top), bottom = std::min(long(height_), s.bottom);
  if (right <= left) return;
  const std::size_t unit = space_->numberOfComponents() + (hasAlphaByte(alpha_) ? 1 : 0);
  for (long y = top; y < bottom; ++y)
    std::memset(data_ + std::size_t(y) * bytesPerRow_ + std::size_t(left) * unit, 0,
                std::size_t(right - left) * unit);
}

bool BitmapContext::drawImage(const Rect& rect, const Image& image) {
  if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) ||
      !std::isfinite(rect.height) || rect.width <= 0 || rect.height <= 0)
    return true;
  const Span s = spanOf(rect, height_);
  const long dw = s.right - s.left, dh = s.bottom - s.top;
  if (dw <= 0 || dh <= 0) return true;
  const std::size_t dstComponents = space_->numberOfComponents();
  const std::size_t srcComponents = image.colorSpace()->numberOfComponents();
  const bool blend = hasRealAlpha(image.alphaInfo());
  const long left = std::max(0L, s.left), right = std::min(long(width_), s.right);

  // Columns of the source for each destination column, by the pixel centres.
  std::vector<std::size_t> column(std::size_t(std::max(0L, right - left)));
  for (long x = left; x < right; ++x) {
    double c = (double(x - s.left) + 0.5) * double(image.width()) / double(dw);
    column[std::size_t(x - left)] = std::min(image.width() - 1, std::size_t(c));
  }

  RowReader rows(image);
  const std::uint8_t* src = nullptr;
  std::size_t have = 0;  // rows taken from the reader so far
  for (long y = s.top; y < s.bottom; ++y) {
    const double r = (double(y - s.top) + 0.5) * double(image.height()) / double(dh);
    const std::size_t want = std::min(image.height() - 1, std::size_t(r));
    while (have <= want) {
      src = rows.next();
      if (!src) return false;
      ++have;
    }
    if (y < 0 || y >= long(height_)) continue;
    std::uint8_t* dst = data_ + std::size_t(y) * bytesPerRow_;
    for (long x = left; x < right; ++x) {
      Pixel p = loadPixel(src, column[std::size_t(x - left)], srcComponents, image.alphaInfo());
      if (blend && p.a < 255) {
        Pixel d = loadPixel(dst, std::size_t(x), dstComponents, alpha_);
        const unsigned k = 255 - p.a;
        p = {p.r + (d.r * k + 127) / 255, p.g + (d.g * k + 127) / 255, p.b + (d.b * k + 127) / 255,
             p.a + (d.a * k + 127) / 255};
      }
      storePixel(dst, std::size_t(x), dstComponents, alpha_, p);
    }
  }
  return true;
}

}  // namespace imageio
