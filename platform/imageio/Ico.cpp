// Icon files: the directory of images, the largest PNG image decoded through libpng.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "imageio/Codecs.h"

namespace imageio::detail {

namespace {
// Loads the whole icon file into memory, picks the widest directory entry whose data begins with
// the PNG signature, and hands those bytes to the PNG reader as a memory stream. Sizes and offsets
// from the file are checked against the loaded data before use.
constexpr std::size_t kMaxIconFile = std::size_t(16) << 20;

unsigned le16(const std::uint8_t* p) { return p[0] | unsigned(p[1]) << 8; }
// The casts come before the shifts because a plain byte would promote to int, and a top byte of
// 0x80 or more would then reach the sign bit.
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
}  // namespace

bool ReadICO(const std::string& path, bool pixels, Decoded& out, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) return setError(error, "cannot open " + path), false;
  std::vector<std::uint8_t> data;
  std::uint8_t chunk[8192];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
    data.insert(data.end(), chunk, chunk + n);
    // Stops at the first chunk past the limit, so memory use exceeds it by less than one chunk.
    if (data.size() > kMaxIconFile) break;
  }
  std::fclose(f);
  if (data.size() > kMaxIconFile) return setError(error, path + ": icon file too large"), false;
  if (data.size() < 6 || le16(&data[0]) != 0 || le16(&data[2]) != 1)
    return setError(error, path + ": no icon directory"), false;
  const unsigned count = le16(&data[4]);
  if (count == 0 || data.size() < 6 + std::size_t(count) * 16)
    return setError(error, path + ": icon directory of " + std::to_string(count) + " entries is cut short"),
           false;
  // The largest entry that holds a PNG (a width byte of 0 means 256).
  std::size_t best = 0, bestOffset = 0, bestSize = 0;
  for (unsigned i = 0; i < count; ++i) {
    const std::uint8_t* e = &data[6 + std::size_t(i) * 16];
    const std::size_t side = e[0] ? e[0] : 256, size = le32(e + 8), offset = le32(e + 12);
    // Subtracting from the file size avoids a sum that could wrap. The minimum of 8 bytes keeps
    // the signature comparison inside the entry.
    if (offset > data.size() || size > data.size() - offset || size < 8) continue;
    if (std::memcmp(&data[offset], "\x89PNG\r\n\x1a\n", 8) != 0) continue;
    // Only the width is compared, and the first of equally wide entries wins.
    if (side > best) best = side, bestOffset = offset, bestSize = size;
  }
  if (!best) return setError(error, path + ": the icon holds no PNG image"), false;
  std::FILE* png = fmemopen(&data[bestOffset], bestSize, "rb");
  if (!png) return setError(error, path + ": cannot read the icon's image"), false;
  // The stream reads straight from `data`, which must outlive it; the reader leaves the stream
  // open, so it is closed here.
  const bool ok = ReadPNGStream(png, path, pixels, out, error);
  std::fclose(png);
  return ok;
}

}  // namespace imageio::detail
