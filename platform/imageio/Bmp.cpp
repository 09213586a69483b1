// BMP files: uncompressed, bottom row first; grey with a grey palette, RGB as 24-bit BGR.
#include "Codecs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace imageio::detail {
namespace {

// Writes and reads BMP through positioned I/O on a file descriptor, with headers put together and
// taken apart byte by byte. The writer sends the header and any palette first, then puts each row
// at its computed place, since images deliver rows top first and the file stores them bottom
// first. The reader checks the header, fills size and properties, and goes on to the pixels only
// when asked. Both sides pad rows to four bytes and swap between the file's BGR and the RGB used
// in memory.
constexpr std::size_t kFileHeader = 14, kInfoHeader = 40;

void put16(std::uint8_t* p, unsigned v) { p[0] = std::uint8_t(v), p[1] = std::uint8_t(v >> 8); }
// Stores the low half first, so 0x11223344 becomes 44 33 22 11 whatever the host's byte order or
// the pointer's alignment.
void put32(std::uint8_t* p, std::uint32_t v) { put16(p, v & 0xffff), put16(p + 2, v >> 16); }
unsigned get16(const std::uint8_t* p) { return unsigned(p[0] | p[1] << 8); }
std::uint32_t get32(const std::uint8_t* p) { return get16(p) | std::uint32_t(get16(p + 2)) << 16; }

// Goes on after partial writes and retries interrupted ones. pwrite takes an explicit position and
// leaves the descriptor's own offset alone, which lets rows be written in any order.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size, off_t at) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n, size -= std::size_t(n), at += n;
  }
  return true;
}

// The end of the file before `size` bytes counts as failure, so a true result means the whole
// buffer was filled.
bool readAll(int fd, std::uint8_t* data, std::size_t size, off_t at) {
  while (size > 0) {
    ssize_t n = ::pread(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n, size -= std::size_t(n), at += n;
  }
  return true;
}

// 300 dpi gives 300 / 0.0254 = 11811 after rounding; 0 stands for a resolution that was not given.
std::uint32_t pixelsPerMetre(double dpi) { return dpi > 0 ? std::uint32_t(std::lround(dpi / 0.0254)) : 0; }

}  // namespace

bool WriteBMP(int fd, const Page& page, std::string* error) {
  const Image& image = *page.image;
  const std::size_t components = PackedComponents(image);
  // Rounds the row up to a multiple of four: 5 RGB pixels take 15 bytes and get a stride of 16.
  const std::size_t stride = (image.width() * components + 3) & ~std::size_t(3);
  const std::size_t palette = components == 1 ? 256 * 4 : 0;
  const std::size_t offset = kFileHeader + kInfoHeader + palette;
  // Dividing instead of multiplying keeps the test itself from overflowing; once it passes, the
  // file size fits its 32-bit header field.
  if (image.height() > (0xffffffffu - offset) / stride)
    return setError(error, "image too large for BMP"), false;
  const std::uint32_t fileSize = std::uint32_t(offset + stride * image.height());

  // Starts as zeros, so header fields not set below and the fourth byte of each palette entry stay
  // 0.
  std::vector<std::uint8_t> head(offset, 0);
  head[0] = 'B', head[1] = 'M';
  put32(&head[2], fileSize);
  put32(&head[10], std::uint32_t(offset));
  std::uint8_t* info = &head[kFileHeader];
  put32(info, kInfoHeader);
  put32(info + 4, std::uint32_t(image.width()));
  put32(info + 8, std::uint32_t(image.height()));  // positive: bottom row first
  put16(info + 12, 1);
  put16(info + 14, unsigned(components * 8));
  put32(info + 16, 0);  // no compression
  put32(info + 20, std::uint32_t(stride * image.height()));
  put32(info + 24, pixelsPerMetre(page.settings.dpiX));
  put32(info + 28, pixelsPerMetre(page.settings.dpiY));
  put32(info + 32, components == 1 ? 256 : 0);
  // Entry i is the grey level i, so pixel bytes can be stored unchanged as palette indexes. The
  // loop does not run for RGB, where `palette` is 0.
  for (std::size_t i = 0; i < palette / 4; ++i) {
    std::uint8_t* entry = &head[kFileHeader + kInfoHeader + i * 4];
    entry[0] = entry[1] = entry[2] = std::uint8_t(i);
  }
  if (!writeAll(fd, head.data(), head.size(), 0))
    return setError(error, std::string("write failed: ") + std::strerror(errno)), false;

  // Rows arrive top first and go to their places from the end of the file backwards.
  std::vector<std::uint8_t> packed(stride, 0);
  RowReader rows(image);
  for (std::size_t y = 0; y < image.height(); ++y) {
    const std::uint8_t* row = rows.next();
    if (!row) return setError(error, "image rows ran short"), false;
    PackRow(image, row, packed.data());
    if (components == 3)
      for (std::size_t x = 0; x < image.width(); ++x) std::swap(packed[x * 3], packed[x * 3 + 2]);
    // With three rows, row 0 lands two strides past the data offset and row 2 right at it.
    const off_t at = off_t(offset + (image.height() - 1 - y) * stride);
    if (!writeAll(fd, packed.data(), stride, at))
      return setError(error, std::string("write failed: ") + std::strerror(errno)), false;
  }
  return true;
}

// With `pixels` false this stops once size, components and properties are set. A later failure can
// leave `out` partly filled, so callers should use it only after a true result.
bool ReadBMP(const std::string& path, bool pixels, Decoded& out, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return setError(error, "cannot open " + path), false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  std::uint8_t head[kFileHeader + kInfoHeader];
  if (::fstat(fd, &st) != 0 || !readAll(fd, head, sizeof head, 0) || head[0] != 'B' || head[1] != 'M')
    return setError(error, path + ": no BMP header"), false;
  const std::uint8_t* info = head + kFileHeader;
  const std::uint32_t dataOffset = get32(head + 10), infoSize = get32(info);
  const std::int32_t width = std::int32_t(get32(info + 4)), rawHeight = std::int32_t(get32(info + 8));
  const unsigned bits = get16(info + 14);
  const std::uint32_t compression = get32(info + 16);
  // Negative heights are accepted and mean top row first. Compression 3 passes only with 32 bits.
  if (infoSize < kInfoHeader || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN ||
      (compression != 0 && !(compression == 3 && bits == 32)) || (bits != 8 && bits != 24 && bits != 32))
    return setError(error, path + ": unsupported BMP"), false;
  // Negation is done in 64 bits, and `height` is positive from here on.
  const std::size_t height = std::size_t(rawHeight < 0 ? -std::int64_t(rawHeight) : rawHeight);
  const bool topDown = rawHeight < 0;

  // An 8-bit image is grey when its palette is.
  std::uint8_t palette[256 * 4] = {};
  bool grey = false;
  if (bits == 8) {
    std::uint32_t colours = get32(info + 32);
    // A count of 0 means the full 256 entries, and larger counts are cut to 256 so the read fits
    // the palette array.
    if (colours == 0 || colours > 256) colours = 256;
    if (!readAll(fd, palette, colours * 4, off_t(kFileHeader + infoSize)))
      return setError(error, path + ": short palette"), false;
    grey = true;
    // A single entry with unequal channels turns the whole image into RGB output.
    for (std::uint32_t i = 0; i < colours; ++i)
      if (palette[i * 4] != palette[i * 4 + 1] || palette[i * 4] != palette[i * 4 + 2]) grey = false;
  }
  out.width = std::size_t(width), out.height = height;
  out.components = grey ? 1 : 3;
  SetBasicProperties(out, 8, false);
  const std::uint32_t xppm = get32(info + 24), yppm = get32(info + 28);
  // Both resolutions must be present. Rounding to hundredths undoes the loss of whole pixels per
  // metre: 11811 x 0.0254 = 299.9994 becomes 300.
  if (xppm && yppm) {
    out.properties.set(std::string(kCGImagePropertyDPIWidth),
                       core::Value(std::round(xppm * 0.0254 * 100) / 100));
    out.properties.set(std::string(kCGImagePropertyDPIHeight),
                       core::Value(std::round(yppm * 0.0254 * 100) / 100));
  }
  if (!pixels) return true;
  const std::size_t pixelBytes = bits / 8;
  const std::size_t stride = (out.width * pixelBytes + 3) & ~std::size_t(3);
  // The pixel count is tested first, which keeps the stride product after it small. The limit of a
  // quarter of the byte maximum leaves room for up to four bytes a pixel, and the file size is
  // checked before anything is allocated.
  if (out.width * height > kMaxDecodedBytes / 4 || dataOffset + stride * height > std::size_t(st.st_size))
    return setError(error, path + ": BMP data too short or too large"), false;
  out.pixels.resize(out.width * height * out.components);
  std::vector<std::uint8_t> row(stride);
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t fileRow = topDown ? y : height - 1 - y;
    if (!readAll(fd, row.data(), stride, off_t(dataOffset + fileRow * stride)))
      return setError(error, path + ": short row"), false;
    std::uint8_t* o = out.pixels.data() + y * out.width * out.components;
    for (std::size_t x = 0; x < out.width; ++x) {
      // An index past the entries read from the file finds zeros and comes out black. For 32-bit
      // pixels the fourth byte is stepped over and not used.
      const std::uint8_t* p = bits == 8 ? palette + row[x] * 4 : row.data() + x * pixelBytes;
      if (grey) {
        *o++ = p[0];
      } else {
        *o++ = p[2], *o++ = p[1], *o++ = p[0];
      }
    }
  }
  return true;
}

}  // namespace imageio::detail
