// Colour spaces, data providers, images, row reading and bitmap-context drawing.
#include "imageio/Image.h"

#include "Codecs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imageio {
namespace {

using detail::setError;

// Moves 8-bit pixels from data providers through images to bitmap contexts. An Image checks its
// format once and then serves as a view of its provider; RowReader walks it top to bottom, either
// pointing into memory or pulling bytes through callbacks. Drawing picks source rows and columns
// for each destination pixel, turns them into premultiplied Pixel values, blends and stores them.
// A sequential provider has one read position shared by all its users, so only one reader can work
// on it at a time.
bool hasAlphaByte(AlphaInfo a) { return a != AlphaInfo::None; }
// Tells only where the byte sits, so the skipped-first layout counts too; whether it carries alpha
// is for hasRealAlpha to say.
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

// The weights add up to 1000, so white stays 255, and the 500 rounds to nearest: pure red gives
// 76745 / 1000 = 76.
unsigned luminance(unsigned r, unsigned g, unsigned b) { return (r * 299 + g * 587 + b * 114 + 500) / 1000; }

// Reads pixel p of a row in the given layout (grey or RGB; alpha byte first or last).
Pixel loadPixel(const std::uint8_t* row, std::size_t p, std::size_t components, AlphaInfo alpha) {
  const std::size_t step = components + (hasAlphaByte(alpha) ? 1 : 0);
  const std::uint8_t* px = row + p * step;
  // Layouts with no alpha, or with a byte to be skipped, read as opaque.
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
  // Straight colour is scaled by alpha here so that blending sees one form: 200 at alpha 128
  // becomes 25727 / 255 = 100.
  if (hasRealAlpha(alpha) && !premultiplied(alpha)) {
    r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
  }
  return {r, g, b, a};
}

// Writes the colour as it stands, premultiplied, which is why BitmapContext::create refuses
// straight-alpha layouts. A skipped byte is filled with 255.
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

// A set m_direct marks the provider as memory-backed; the sequential calls then do nothing and
// return 0.
std::shared_ptr<DataProvider> DataProvider::createWithData(std::vector<std::uint8_t> bytes) {
  std::shared_ptr<DataProvider> p(new DataProvider);
  p->m_direct = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  return p;
}

std::shared_ptr<DataProvider> DataProvider::createSequential(void* info,
                                                             const SequentialCallbacks& callbacks) {
  // On this failure releaseInfo is not called, so `info` remains the caller's to release.
  if (!callbacks.getBytes) return nullptr;
  std::shared_ptr<DataProvider> p(new DataProvider);
  p->m_info = info;
  p->m_callbacks = callbacks;
  return p;
}

DataProvider::~DataProvider() {
  if (!m_direct && m_callbacks.releaseInfo) m_callbacks.releaseInfo(m_info);
}

std::size_t DataProvider::getBytes(void* buffer, std::size_t count) {
  if (m_direct || !m_callbacks.getBytes) return 0;
  return m_callbacks.getBytes(m_info, buffer, count);
}

// Returns the number of bytes passed, which is less than `count` when the source ends early.
off_t DataProvider::skipForward(off_t count) {
  if (m_direct) return 0;
  if (m_callbacks.skipForward) return m_callbacks.skipForward(m_info, count);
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

// Without a rewind callback the position stays put, and a second pass goes on where the first
// stopped.
void DataProvider::rewind() {
  if (!m_direct && m_callbacks.rewind) m_callbacks.rewind(m_info);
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
  // Never 0, which the divisions below depend on.
  const std::size_t units = space->numberOfComponents() + (hasAlphaByte(alpha) ? 1 : 0);
  if (space->model() == ColorSpaceModel::Monochrome && hasAlphaByte(alpha))
    return setError(error, "grey images take no alpha"), nullptr;
  if (bitsPerPixel != units * 8)
    return setError(error, "bits per pixel " + std::to_string(bitsPerPixel) + " do not fit the format"),
           nullptr;
  // Both tests divide so that huge sizes cannot wrap: width x units x height must fit size_t, and
  // a row must hold all its pixels.
  if (width > SIZE_MAX / units / height || bytesPerRow / units < width)
    return setError(error, "bytes per row " + std::to_string(bytesPerRow) + " too small for width " +
                               std::to_string(width)),
           nullptr;
  if (provider->isDirect()) {
    // The last row needs no padding: 3 RGB pixels wide, 2 rows high at 12 bytes per row needs 12 +
    // 9 = 21 bytes. Only memory-backed data can be measured here; a short sequential source shows
    // up later in RowReader::next.
    const std::size_t need = (height - 1) * bytesPerRow + width * units;
    if (height - 1 > SIZE_MAX / bytesPerRow || provider->bytes()->size() < need)
      return setError(error, "image data shorter than the image"), nullptr;
  }
  std::shared_ptr<Image> image(new Image);
  image->m_width = width, image->m_height = height;
  image->m_bitsPerComponent = bitsPerComponent, image->m_bitsPerPixel = bitsPerPixel;
  image->m_bytesPerRow = bytesPerRow;
  image->m_space = std::move(space);
  image->m_alpha = alpha;
  image->m_provider = std::move(provider);
  return image;
}

// Coordinates count from the top left, in pixels of this image. Sequential providers are refused
// because a crop needs to start at any offset.
ImageRef Image::createWithImageInRect(double x, double y, double width, double height) const {
  if (!m_provider->isDirect() || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) ||
      !std::isfinite(height) || width <= 0 || height <= 0)
    return nullptr;
  // Integral rectangle enclosing the one asked for, clipped to the image.
  const double left = std::max(0.0, std::floor(x)), top = std::max(0.0, std::floor(y));
  // The enclosing rectangle can be wider than asked: x 1.5 with width 2 runs from 1 to ceil(3.5) =
  // 4, three columns.
  const double right = std::min(double(m_width), std::ceil(x + width));
  const double bottom = std::min(double(m_height), std::ceil(y + height));
  if (right <= left || bottom <= top) return nullptr;
  // The crop shares the provider and keeps the full bytes per row, so stepping down a row still
  // works. Adding to m_offset lets a crop be cropped again.
  std::shared_ptr<Image> crop(new Image(*this));
  crop->m_width = std::size_t(right - left);
  crop->m_height = std::size_t(bottom - top);
  crop->m_offset = m_offset + std::size_t(top) * m_bytesPerRow + std::size_t(left) * (m_bitsPerPixel / 8);
  return crop;
}

RowReader::RowReader(const Image& image) : m_image(image) {
  if (!image.provider()->isDirect()) {
    m_buffer.resize(image.bytesPerRow());
    // Starts the source over, so an image can be read more than once if its provider can rewind.
    image.provider()->rewind();
  }
}

// Null means either that all rows were delivered or that the data ran short. For a sequential
// source the returned row lives in one buffer and is overwritten by the next call.
const std::uint8_t* RowReader::next() {
  if (m_failed || m_row >= m_image.height()) return nullptr;
  const DataProviderRef& provider = m_image.provider();
  if (provider->isDirect())
    return provider->bytes()->data() + m_image.offset() + m_row++ * m_image.bytesPerRow();
  std::size_t got = 0;
  // A callback may deliver less than asked, so pieces are gathered until the row is full or the
  // source gives 0.
  while (got < m_buffer.size()) {
    std::size_t n = provider->getBytes(m_buffer.data() + got, m_buffer.size() - got);
    if (n == 0) break;
    got += n;
  }
  // The last row may come without its padding.
  const std::size_t packed = m_image.width() * (m_image.bitsPerPixel() / 8);
  // Missing padding is accepted in the last row only; a short row elsewhere would shift all rows
  // after it. Once failed, the reader stays failed.
  if (got < m_buffer.size() && (m_row + 1 < m_image.height() || got < packed)) {
    m_failed = true;
    return nullptr;
  }
  ++m_row;
  return m_buffer.data();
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
  // Remains 0 for combinations that cannot be drawn into. Accepted are grey without alpha, and RGB
  // with a fourth byte that is premultiplied alpha or skipped.
  std::size_t units = 0;
  if (space->model() == ColorSpaceModel::Monochrome && alpha == AlphaInfo::None) units = 1;
  if (space->model() == ColorSpaceModel::RGB && alpha != AlphaInfo::None && alpha != AlphaInfo::Last &&
      alpha != AlphaInfo::First)
    units = 4;
  if (units == 0) return setError(error, "unsupported bitmap context format"), nullptr;
  if (bytesPerRow / units < width) return setError(error, "bytes per row too small"), nullptr;
  std::unique_ptr<BitmapContext> c(new BitmapContext);
  // The pointer is kept and the pixels are not copied, so the caller's buffer must stay valid
  // while the context draws.
  c->m_data = static_cast<std::uint8_t*>(data);
  c->m_width = width, c->m_height = height, c->m_bytesPerRow = bytesPerRow;
  c->m_space = std::move(space);
  c->m_alpha = alpha;
  return c;
}

namespace {

// Pixel columns and rows (top first) that rect covers in a w x h surface, unclipped.
struct Span {
  long left, right, top, bottom;
};
// Rectangles have their origin at the bottom left while rows are stored top first: with h 100, y
// 10 and height 20 cover rows 70 to 90. Edges are rounded, not sizes, so rectangles sharing an
// edge leave neither gap nor overlap.
Span spanOf(const Rect& r, std::size_t h) {
  return {std::lround(r.x), std::lround(r.x + r.width), std::lround(double(h) - (r.y + r.height)),
          std::lround(double(h) - r.y)};
}

}  // namespace

void BitmapContext::clearRect(const Rect& rect) {
  if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) ||
      !std::isfinite(rect.height))
    return;
  Span s = spanOf(rect, m_height);
  const long left = std::max(0L, s.left), right = std::min(long(m_width), s.right);
  const long top = std::max(0L, s.top), bottom = std::min(long(m_height), s.bottom);
  // A negative width would turn into a huge byte count in the memset; a negative height just skips
  // the loop.
  if (right <= left) return;
  const std::size_t unit = m_space->numberOfComponents() + (hasAlphaByte(m_alpha) ? 1 : 0);
  for (long y = top; y < bottom; ++y)
    std::memset(m_data + std::size_t(y) * m_bytesPerRow + std::size_t(left) * unit, 0,
                std::size_t(right - left) * unit);
}

// Returns true when there is nothing to draw, and false only when the image's rows run short. Rows
// drawn before that stay in the buffer.
bool BitmapContext::drawImage(const Rect& rect, const Image& image) {
  if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) ||
      !std::isfinite(rect.height) || rect.width <= 0 || rect.height <= 0)
    return true;
  const Span s = spanOf(rect, m_height);
  // The scale comes from the unclipped size, so an image partly outside the surface is cut off
  // rather than squeezed.
  const long dw = s.right - s.left, dh = s.bottom - s.top;
  if (dw <= 0 || dh <= 0) return true;
  const std::size_t dstComponents = m_space->numberOfComponents();
  const std::size_t srcComponents = image.colorSpace()->numberOfComponents();
  const bool blend = hasRealAlpha(image.alphaInfo());
  const long left = std::max(0L, s.left), right = std::min(long(m_width), s.right);

  // Columns of the source for each destination column, by the pixel centres.
  std::vector<std::size_t> column(std::size_t(std::max(0L, right - left)));
  for (long x = left; x < right; ++x) {
    // Sampling at pixel centres, 4 source columns drawn into 2 give 0.5 x 2 = 1 and 1.5 x 2 = 3,
    // so columns 1 and 3 are used.
    double c = (double(x - s.left) + 0.5) * double(image.width()) / double(dw);
    column[std::size_t(x - left)] = std::min(image.width() - 1, std::size_t(c));
  }

  RowReader rows(image);
  const std::uint8_t* src = nullptr;
  std::size_t have = 0;  // rows taken from the reader so far
  // Runs over the unclipped rows, including those above the surface, so that source rows are
  // matched to the right destination rows.
  for (long y = s.top; y < s.bottom; ++y) {
    const double r = (double(y - s.top) + 0.5) * double(image.height()) / double(dh);
    const std::size_t want = std::min(image.height() - 1, std::size_t(r));
    // The reader only goes forward. Shrinking reads past unused rows, while enlarging leaves `src`
    // on the same row for several destination rows.
    while (have <= want) {
      src = rows.next();
      if (!src) return false;
      ++have;
    }
    if (y < 0 || y >= long(m_height)) continue;
    std::uint8_t* dst = m_data + std::size_t(y) * m_bytesPerRow;
    for (long x = left; x < right; ++x) {
      Pixel p = loadPixel(src, column[std::size_t(x - left)], srcComponents, image.alphaInfo());
      // Opaque pixels skip the blend and replace what was there.
      if (blend && p.a < 255) {
        Pixel d = loadPixel(dst, std::size_t(x), dstComponents, m_alpha);
        const unsigned k = 255 - p.a;
        // Source over destination, both premultiplied: colour 100 at alpha 128 over an opaque 200
        // has k = 127 and gives 100 + 100 = 200, with alpha 128 + 127 = 255.
        p = {p.r + (d.r * k + 127) / 255, p.g + (d.g * k + 127) / 255, p.b + (d.b * k + 127) / 255,
             p.a + (d.a * k + 127) / 255};
      }
      storePixel(dst, std::size_t(x), dstComponents, m_alpha, p);
    }
  }
  return true;
}

}  // namespace imageio
