// The document-type table, image destinations and sources, and the helpers their codecs share.
#include "Codecs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace imageio {
namespace {

using detail::setError;

// Turns image objects into files and files into image objects, leaving the pixel work to one
// reader or writer per format. An ImageDestination is made for a type and a fixed image count and
// takes images through addImage; finalize then resolves their property dictionaries into
// WriteSettings and passes the pages to the writer for the type. An ImageSource keeps just the
// path and the type found from the first bytes, so a request for properties or pixels goes back to
// the file. The helpers in detail turn property values into settings, strip alpha from rows, and
// build or parse EXIF orientation data.
struct DocumentType {
  std::string_view type;
  std::string_view extension;
};
// The types that can be written. ICO is absent, so known() refuses it for a destination although
// ImageSource reads it.
constexpr std::array<DocumentType, 4> kTypes{{
    {kUTTypeTIFF, "tiff"},
    {kUTTypeJPEG, "jpeg"},
    {kUTTypePNG, "png"},
    {kUTTypeBMP, "bmp"},
}};

bool known(std::string_view type) {
  for (const DocumentType& t : kTypes)
    if (t.type == type) return true;
  return false;
}

}  // namespace

std::string PreferredFilenameExtension(std::string_view type) {
  for (const DocumentType& t : kTypes)
    if (t.type == type) return std::string(t.extension);
  return {};
}

const std::vector<std::string>& DestinationTypes() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<std::string> types = [] {
    std::vector<std::string> v;
    for (const DocumentType& t : kTypes) v.emplace_back(t.type);
    return v;
  }();
  return types;
}

namespace detail {

namespace {

// A positive finite number, or 0.
double positive(const core::Value* v) {
  // Zero doubles as "not given", so a missing, non-numeric, negative, NaN or infinite value lets
  // ResolveSettings try its next source.
  if (!v || !v->isNumber()) return 0;
  double d = v->doubleValue();
  return std::isfinite(d) && d > 0 ? d : 0;
}

int orientationOf(const core::Value* v) {
  if (!v || !v->isNumber()) return 0;
  std::int64_t o = v->intValue();
  return o >= 1 && o <= 8 ? int(o) : 0;
}

}  // namespace

// Takes resolution and orientation from the top-level keys first and from the TIFF dictionary only
// where those gave nothing usable. Unusable values are dropped without an error.
WriteSettings ResolveSettings(const core::Dict& p) {
  WriteSettings s;
  const core::Value* tiffValue = p.find(kCGImagePropertyTIFFDictionary);
  const core::Dict* tiff = tiffValue ? tiffValue->dict() : nullptr;
  s.dpiX = positive(p.find(kCGImagePropertyDPIWidth));
  s.dpiY = positive(p.find(kCGImagePropertyDPIHeight));
  if (tiff && (s.dpiX == 0 || s.dpiY == 0)) {
    // The TIFF dictionary's resolution, per inch (unit 2, the default) or per centimetre (3).
    const core::Value* unit = tiff->find(kCGImagePropertyTIFFResolutionUnit);
    // A value per centimetre becomes one per inch: 118.11 with unit 3 gives about 300 dpi.
    const double scale = unit && unit->isNumber() && unit->intValue() == 3 ? 2.54 : 1.0;
    if (s.dpiX == 0) s.dpiX = positive(tiff->find(kCGImagePropertyTIFFXResolution)) * scale;
    if (s.dpiY == 0) s.dpiY = positive(tiff->find(kCGImagePropertyTIFFYResolution)) * scale;
  }
  // One known axis serves for both, so a width of 300 alone gives 300 by 300. Afterwards either
  // both are positive or both are 0, which lets a writer test dpiX alone.
  if (s.dpiX == 0) s.dpiX = s.dpiY;
  if (s.dpiY == 0) s.dpiY = s.dpiX;
  s.orientation = orientationOf(p.find(kCGImagePropertyOrientation));
  if (s.orientation == 0 && tiff) s.orientation = orientationOf(tiff->find(kCGImagePropertyTIFFOrientation));
  if (const core::Value* q = p.find(kCGImageDestinationLossyCompressionQuality); q && q->isNumber()) {
    double d = q->doubleValue();
    // Quality becomes a whole percentage from 1 to 100: 0.8 gives 80, 0.0 gives 1 and 1.5 gives
    // 100. NaN or infinity leaves the default.
    if (std::isfinite(d)) s.quality = int(std::lround(std::clamp(d, 0.01, 1.0) * 100));
  }
  if (tiff) {
    if (const core::Value* c = tiff->find("Compression"); c && c->isNumber()) {
      std::int64_t v = c->intValue();
      // Any other number is ignored and leaves the default compression in place.
      if (v == 1 || v == 5 || v == 8 || v == 32773) s.tiffCompression = int(v);
    }
    // Text tags by number, in tag order.
    static constexpr std::pair<int, std::string_view> kTexts[] = {
        {269, kCGImagePropertyTIFFDocumentName}, {270, kCGImagePropertyTIFFImageDescription},
        {271, kCGImagePropertyTIFFMake},         {272, kCGImagePropertyTIFFModel},
        {305, kCGImagePropertyTIFFSoftware},     {306, kCGImagePropertyTIFFDateTime},
        {315, kCGImagePropertyTIFFArtist},       {316, kCGImagePropertyTIFFHostComputer},
        {33432, kCGImagePropertyTIFFCopyright},
    };
    for (const auto& [tag, key] : kTexts) {
      const core::Value* v = tiff->find(key);
      // TIFF text values end at a NUL, so a string with one inside would be cut short; it is left
      // out, as is an empty one.
      if (v && v->isString() && !v->string()->empty() && v->string()->find('\0') == std::string::npos)
        s.texts.emplace_back(tag, *v->string());
    }
  }
  return s;
}

// Copies one row without its alpha or skipped byte and without row padding. The colour bytes are
// kept as stored, and out must have room for width times the colour components.
void PackRow(const Image& image, const std::uint8_t* row, std::uint8_t* out) {
  const std::size_t components = image.colorSpace()->numberOfComponents();
  const AlphaInfo a = image.alphaInfo();
  if (a == AlphaInfo::None) {
    std::memcpy(out, row, image.width() * components);
    return;
  }
  const bool first =
      a == AlphaInfo::PremultipliedFirst || a == AlphaInfo::First || a == AlphaInfo::NoneSkipFirst;
  // With the extra byte first, the copy starts one byte in. An RGB pixel stored as A R G B is read
  // from offset 1, and the next one from offset 5.
  const std::uint8_t* p = row + (first ? 1 : 0);
  for (std::size_t x = 0; x < image.width(); ++x, p += components + 1, out += components)
    std::memcpy(out, p, components);
}

namespace {
// Low byte first whatever the machine's byte order, to match the "II" header written by
// ExifWithOrientation.
void put16(std::vector<std::uint8_t>& v, unsigned x) {
  v.push_back(std::uint8_t(x)), v.push_back(std::uint8_t(x >> 8));
}
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) { put16(v, x & 0xffff), put16(v, x >> 16); }
}  // namespace

// Builds a 26-byte little-endian TIFF structure holding a single Orientation entry. The "Exif"
// signature that JPEG needs in front is left to the caller.
std::vector<std::uint8_t> ExifWithOrientation(int orientation) {
  std::vector<std::uint8_t> v{'I', 'I', 42, 0};
  put32(v, 8);       // IFD0 follows the header
  put16(v, 1);       // one entry
  put16(v, 0x0112);  // Orientation
  put16(v, 3);       // SHORT
  put32(v, 1);       // one value
  // The value field is four bytes wide; a SHORT fills the first two and the rest is padding.
  put16(v, unsigned(orientation)), put16(v, 0);
  put32(v, 0);  // no next IFD
  return v;
}

// Offsets count from the TIFF header at d, so the caller must have skipped any "Exif" signature.
// Returns 0 for malformed data, a missing entry or a value outside 1 to 8.
int OrientationInExif(const std::uint8_t* d, std::size_t n) {
  if (n < 8) return 0;
  const bool little = d[0] == 'I' && d[1] == 'I';
  if (!little && !(d[0] == 'M' && d[1] == 'M')) return 0;
  auto u16 = [&](std::size_t at) -> unsigned {
    return little ? unsigned(d[at] | d[at + 1] << 8) : unsigned(d[at] << 8 | d[at + 1]);
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    return little ? u16(at) | std::uint32_t(u16(at + 2)) << 16 : std::uint32_t(u16(at)) << 16 | u16(at + 2);
  };
  if (u16(2) != 42) return 0;
  std::uint32_t ifd = u32(4);
  // Leaves room for the two-byte entry count and keeps the directory clear of the 8-byte header. n
  // is at least 8 here, so n - 2 cannot wrap.
  if (ifd > n - 2 || ifd < 8) return 0;
  const unsigned entries = u16(ifd);
  for (unsigned i = 0; i < entries; ++i) {
    // Entries are 12 bytes each and follow the count. With the directory at 8, entry 0 starts at
    // 10 and its value at 18.
    const std::size_t e = std::size_t(ifd) + 2 + std::size_t(i) * 12;
    // The entry count comes from the file, so every entry is checked against the block's end
    // before it is read.
    if (e + 12 > n) return 0;
    if (u16(e) == 0x0112 && u16(e + 2) == 3) {
      unsigned o = u16(e + 8);
      return o >= 1 && o <= 8 ? int(o) : 0;
    }
  }
  return 0;
}

// The stream gets a duplicate descriptor, so the codec can fclose it while the destination's own
// descriptor stays open. Both share one file offset.
std::FILE* OpenWriteStream(int fd) {
  const int own = ::dup(fd);
  std::FILE* file = own < 0 ? nullptr : ::fdopen(own, "wb");
  // fdopen takes over the descriptor only when it succeeds, so the duplicate must be closed here
  // otherwise.
  if (!file && own >= 0) ::close(own);
  return file;
}

// Reads width, height and components from out, so the codec must set those first. Depth and alpha
// are passed in by the codec.
void SetBasicProperties(Decoded& out, std::size_t depth, bool alpha) {
  out.properties.set(std::string(kCGImagePropertyPixelWidth), core::Value(out.width));
  out.properties.set(std::string(kCGImagePropertyPixelHeight), core::Value(out.height));
  out.properties.set(std::string(kCGImagePropertyDepth), core::Value(depth));
  out.properties.set(
      std::string(kCGImagePropertyColorModel),
      core::Value(out.components == 1 ? kCGImagePropertyColorModelGray : kCGImagePropertyColorModelRGB));
  out.properties.set(std::string(kCGImagePropertyHasAlpha), core::Value(alpha));
}

}  // namespace detail

std::unique_ptr<ImageDestination> ImageDestination::createWithURL(const std::string& path,
                                                                  std::string_view type, std::size_t count,
                                                                  std::string* error) {
  // Type and count are checked before the open, because O_TRUNC would already have emptied an
  // existing file.
  if (!known(type)) return setError(error, "unknown document type " + std::string(type)), nullptr;
  if (count == 0 || (count > 1 && type != kUTTypeTIFF))
    return setError(error, "a " + std::string(type) + " file holds one image, not " + std::to_string(count)),
           nullptr;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return setError(error, "cannot create " + path + ": " + std::strerror(errno)), nullptr;
  std::unique_ptr<ImageDestination> d(new ImageDestination);
  d->m_fd = fd, d->m_ownsFd = true, d->m_path = path, d->m_type = type, d->m_count = count;
  return d;
}

std::unique_ptr<ImageDestination> ImageDestination::createWithFileDescriptor(int fd, const std::string& name,
                                                                             std::string_view type,
                                                                             std::size_t count,
                                                                             std::string* error) {
  if (fd < 0) return setError(error, "no file to write " + name + " into"), nullptr;
  if (!known(type)) return setError(error, "unknown document type " + std::string(type)), nullptr;
  if (count == 0 || (count > 1 && type != kUTTypeTIFF))
    return setError(error, "a " + std::string(type) + " file holds one image, not " + std::to_string(count)),
           nullptr;
  std::unique_ptr<ImageDestination> d(new ImageDestination);
  // m_ownsFd stays false, so neither finalize nor the destructor closes the descriptor or deletes
  // the file.
  d->m_fd = fd, d->m_path = name, d->m_type = type, d->m_count = count;
  return d;
}

// A successful finalize has given up ownership by now, so its file is kept.
ImageDestination::~ImageDestination() {
  if (!m_ownsFd) return;
  ::close(m_fd);
  // A file made here that was never completely written does not stay behind.
  if (!m_finalized) ::unlink(m_path.c_str());
}

void ImageDestination::setProperties(const core::Dict& properties) { m_properties = properties; }

// The defaults are copied when the image is added, so setProperties affects later images only. A
// given dictionary replaces the defaults as a whole, even when it is empty.
void ImageDestination::addImage(ImageRef image, const core::Dict* properties) {
  // Dropped without a message. A null image shows up in finalize as a missing one, but images
  // beyond the count do not.
  if (!image || m_items.size() >= m_count) return;
  m_items.push_back({std::move(image), properties ? *properties : m_properties});
}

bool ImageDestination::finalize(std::string* error) {
  if (m_finalized) return setError(error, m_path + " was already written"), false;
  if (m_items.size() != m_count)
    return setError(error, m_path + ": " + std::to_string(m_items.size()) + " of " + std::to_string(m_count) +
                               " images added"),
           false;
  std::vector<detail::Page> pages;
  // Pages borrow the image pointers from m_items, so the queue must stay intact until the writer
  // returns.
  for (const Item& item : m_items)
    pages.push_back({item.image.get(), detail::ResolveSettings(item.properties)});
  std::string why;
  bool ok = false;
  if (m_type == kUTTypeTIFF)
    ok = detail::WriteTIFF(m_fd, m_path, pages, &why);
  else if (m_type == kUTTypeJPEG)
    ok = detail::WriteJPEG(m_fd, pages[0], &why);
  else if (m_type == kUTTypePNG)
    ok = detail::WritePNG(m_fd, pages[0], &why);
  else if (m_type == kUTTypeBMP)
    ok = detail::WriteBMP(m_fd, pages[0], &why);
  // The queue is emptied on failure too, since sequential images may already be consumed. A second
  // finalize then fails on the count unless images are added again.
  m_items.clear();
  if (!ok) return setError(error, m_path + ": " + why), false;
  if (m_ownsFd) {
    int fd = m_fd;
    // Ownership is dropped before the close so that the destructor cannot close the same
    // descriptor number a second time.
    m_fd = -1, m_ownsFd = false;
    if (::close(fd) != 0) {
      ::unlink(m_path.c_str());
      return setError(error, "cannot close " + m_path + ": " + std::strerror(errno)), false;
    }
  }
  m_finalized = true;
  return true;
}

// Decides the type from at most eight leading bytes, ignoring the file name. Each test first
// checks that enough bytes were read, so short files and failed reads end in the error.
std::unique_ptr<ImageSource> ImageSource::createWithURL(const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return setError(error, "cannot open " + path + ": " + std::strerror(errno)), nullptr;
  std::uint8_t head[8] = {};
  ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  std::string type;
  if (n >= 4 && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                 (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42)))
    type = kUTTypeTIFF;
  else if (n >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff)
    type = kUTTypeJPEG;
  else if (n >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0)
    type = kUTTypePNG;
  else if (n >= 2 && head[0] == 'B' && head[1] == 'M')
    type = kUTTypeBMP;
  else if (n >= 6 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0 && (head[4] || head[5]))
    type = kUTTypeICO;
  else
    return setError(error, path + " is no known image file"), nullptr;
  std::unique_ptr<ImageSource> s(new ImageSource);
  s->m_path = path;
  s->m_type = type;
  return s;
}

namespace {
// BMP is the fallback, which holds because createWithURL assigns no type beyond the five handled
// here.
bool readAny(const std::string& type, const std::string& path, bool pixels, detail::Decoded& out,
             std::string* error) {
  if (type == kUTTypeTIFF) return detail::ReadTIFF(path, pixels, out, error);
  if (type == kUTTypeJPEG) return detail::ReadJPEG(path, pixels, out, error);
  if (type == kUTTypePNG) return detail::ReadPNG(path, pixels, out, error);
  if (type == kUTTypeICO) return detail::ReadICO(path, pixels, out, error);
  return detail::ReadBMP(path, pixels, out, error);
}
}  // namespace

std::optional<core::Dict> ImageSource::copyPropertiesAtIndex(std::size_t index) const {
  detail::Decoded d;
  // Asks for the header data without pixels, and any reader error is reduced to nullopt.
  if (index != 0 || !readAny(m_type, m_path, false, d, nullptr)) return std::nullopt;
  return d.properties;
}

ImageRef ImageSource::createImageAtIndex(std::size_t index, std::string* error) const {
  if (index != 0) return setError(error, "no image " + std::to_string(index) + " in " + m_path), nullptr;
  detail::Decoded d;
  if (!readAny(m_type, m_path, true, d, error)) return nullptr;
  // Decoded rows have no padding: 100 RGB pixels take 300 bytes.
  const std::size_t rowBytes = d.width * d.components;
  ColorSpaceRef space = d.components == 1 ? CreateDeviceGray() : CreateDeviceRGB();
  AlphaInfo alpha = d.components == 4 ? AlphaInfo::Last : AlphaInfo::None;
  return Image::create(d.width, d.height, 8, d.components * 8, rowBytes, std::move(space), alpha,
                       DataProvider::createWithData(std::move(d.pixels)), error);
}

}  // namespace imageio
