// TIFF files through libtiff: written a strip at a time, read by scanlines or as RGBA.
#include "Codecs.h"

#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>

namespace imageio::detail {
namespace {

// Keeps libtiff's first error message instead of printing it.
int keepError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* text = static_cast<std::string*>(user);
  // Later errors tend to follow from the first, so they do not overwrite it. Text beyond 511
  // characters is cut off by the buffer.
  if (text->empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    *text = std::string(module ? module : "libtiff") + ": " + buf;
  }
  // Nonzero tells libtiff the error is dealt with, so its global handler does not print it as
  // well.
  return 1;
}
int dropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Lets unique_ptr free the options on each return path of the two public functions.
struct OptionsDeleter {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
struct TiffDeleter {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffDeleter>;

// Builds the open options that route errors into message. The opened TIFF keeps that pointer, so
// message has to outlive the handle; both callers declare it first, so it is destroyed last.
std::unique_ptr<TIFFOpenOptions, OptionsDeleter> optionsFor(std::string* message) {
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> o(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(o.get(), keepError, message);
  TIFFOpenOptionsSetWarningHandlerExtR(o.get(), dropWarning, nullptr);
  // Caps a single libtiff allocation, so a file that claims enormous strips fails instead of
  // exhausting memory.
  TIFFOpenOptionsSetMaxSingleMemAlloc(o.get(), tmsize_t(kMaxDecodedBytes));
  return o;
}

// Writes one directory: the tags first, as they fix the scanline layout, then the rows, then the
// directory itself. False with an empty error message means the rows ran out.
bool writePage(TIFF* tif, const Page& page, std::size_t index, std::size_t count) {
  const Image& image = *page.image;
  const std::size_t components = PackedComponents(image);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(image.width()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(image.height()));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, int(components));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, components == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, page.settings.tiffCompression);
  // Follows the size, depth and compression tags because libtiff's suggestion depends on them.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  if (page.settings.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, page.settings.orientation);
  // dpiX alone decides whether resolution is written; dpiY is taken along with it.
  if (page.settings.dpiX > 0) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(page.settings.dpiX));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(page.settings.dpiY));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  for (const auto& [tag, text] : page.settings.texts) TIFFSetField(tif, ttag_t(tag), text.c_str());
  if (count > 1) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    // The index counts from zero, so the second of two pages is stored as 1 and 2.
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, std::uint16_t(index), std::uint16_t(count));
  }
  std::vector<std::uint8_t> packed(image.width() * components);
  RowReader rows(image);
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    const std::uint8_t* row = rows.next();
    // The provider gave fewer rows than the height promises; libtiff knows nothing of this, so the
    // caller supplies the text.
    if (!row) return false;
    PackRow(image, row, packed.data());
    if (TIFFWriteScanline(tif, packed.data(), y, 0) < 0) return false;
  }
  return TIFFWriteDirectory(tif) == 1;
}

}  // namespace

bool WriteTIFF(int fd, const std::string& name, const std::vector<Page>& pages, std::string* error) {
  std::string message;
  auto options = optionsFor(&message);
  // libtiff closes the descriptor it was given; the caller keeps its own.
  int own = ::dup(fd);
  if (own < 0) return setError(error, "cannot duplicate the file descriptor"), false;
  // On failure libtiff leaves the descriptor open, so it is closed by hand below; on success it
  // belongs to the TIFF handle.
  TIFF* tif = TIFFFdOpenExt(own, name.c_str(), "w", options.get());
  if (!tif) {
    ::close(own);
    return setError(error, message.empty() ? "cannot open for TIFF" : message), false;
  }
  // Closes the file on the early returns inside the loop.
  TiffPtr hold(tif);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (!writePage(tif, pages[i], i, pages.size())) {
      setError(error, message.empty() ? "image rows ran short" : message);
      return false;
    }
  }
  if (!message.empty()) return setError(error, message), false;
  // Closed by hand rather than by the holder because closing flushes and may itself report an
  // error; message is checked once more afterwards.
  TIFF* done = hold.release();
  TIFFClose(done);
  if (!message.empty()) return setError(error, message), false;
  return true;
}

bool ReadTIFF(const std::string& path, bool pixels, Decoded& out, std::string* error) {
  std::string message;
  auto options = optionsFor(&message);
  TiffPtr tif(TIFFOpenExt(path.c_str(), "r", options.get()));
  if (!tif) return setError(error, message.empty() ? "cannot open " + path : message), false;
  std::uint32_t w = 0, h = 0;
  // Starting values for tags the file may lack; photometric is read without libtiff's defaults, so
  // a missing tag leaves it at black-is-zero grey.
  std::uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
  std::uint16_t orientation = 0, unit = RESUNIT_INCH, extraCount = 0;
  std::uint16_t* extra = nullptr;
  float xres = 0, yres = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  if (w == 0 || h == 0) return setError(error, path + ": no image size"), false;
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool alpha = extraCount > 0;
  out.width = w, out.height = h;
  // Extra samples make it four components, even for grey. Palette and other colour models without
  // them become three.
  out.components = grey && !alpha ? 1 : alpha ? 4 : 3;
  SetBasicProperties(out, bps, alpha);
  // Values outside 1 to 8 are no orientation and are not reported.
  if (TIFFGetField(tif.get(), TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8)
    out.properties.set(std::string(kCGImagePropertyOrientation), core::Value(unsigned(orientation)));
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xres) &&
      TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yres) && std::isfinite(xres) && std::isfinite(yres) &&
      xres > 0 && yres > 0 && unit != RESUNIT_NONE) {
    // Dots per centimetre to dots per inch: 118.11 * 2.54 is about 300.
    const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    out.properties.set(std::string(kCGImagePropertyDPIWidth), core::Value(double(xres) * scale));
    out.properties.set(std::string(kCGImagePropertyDPIHeight), core::Value(double(yres) * scale));
  }
  if (!pixels) return true;
  // At most four bytes a pixel, so this bounds both the RGBA words and the output. Dividing the
  // limit keeps the comparison clear of overflow.
  if (std::size_t(w) * h > kMaxDecodedBytes / 4) return setError(error, path + ": image too large"), false;
  // Files whose scanlines already have the output's layout are read straight into it.
  // White-is-zero grey is not among them, because its values must be inverted, which the RGBA
  // reader does.
  const bool plain =
      bps == 8 && planar == PLANARCONFIG_CONTIG && !alpha &&
      ((photometric == PHOTOMETRIC_MINISBLACK && spp == 1) || (photometric == PHOTOMETRIC_RGB && spp == 3));
  if (plain) {
    out.pixels.resize(std::size_t(w) * h * out.components);
    // Checked before the first read, since libtiff writes a full scanline into the buffer and a
    // longer one would run past the row.
    if (TIFFScanlineSize(tif.get()) != tmsize_t(std::size_t(w) * out.components))
      return setError(error, path + ": unexpected scanline size"), false;
    for (std::uint32_t y = 0; y < h; ++y)
      if (TIFFReadScanline(tif.get(), out.pixels.data() + std::size_t(y) * w * out.components, y, 0) < 0)
        return setError(error, message.empty() ? path + ": unreadable row" : message), false;
    return true;
  }
  // Everything else through libtiff's RGBA reader (top row first).
  std::vector<std::uint32_t> rgba(std::size_t(w) * h);
  if (!TIFFReadRGBAImageOriented(tif.get(), w, h, rgba.data(), ORIENTATION_TOPLEFT, 0))
    return setError(error, message.empty() ? path + ": unreadable image" : message), false;
  out.pixels.resize(std::size_t(w) * h * out.components);
  std::uint8_t* p = out.pixels.data();
  for (std::uint32_t px : rgba) {
    // libtiff packs red in the low byte; its macros take the word apart without regard to the
    // host's byte order.
    const std::uint8_t r = TIFFGetR(px), g = TIFFGetG(px), b = TIFFGetB(px), a = TIFFGetA(px);
    // A grey image has equal red, green and blue here, so one of them is enough.
    if (out.components == 1) {
      *p++ = r;
    } else {
      *p++ = r, *p++ = g, *p++ = b;
      if (out.components == 4) *p++ = a;
    }
  }
  return true;
}

}  // namespace imageio::detail
