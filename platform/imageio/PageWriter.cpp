// The scanned-page writers: BMP by us, TIFF through libtiff (append mode), JPEG in memory, PDF by cairo.
#include "imageio/PageWriter.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>

namespace imageio {
namespace {

// Turns a PageBitmap into BMP, TIFF, JPEG or PDF output. The BMP, TIFF and JPEG functions are
// single calls that check the bitmap with Valid first. The PDF writer is an object that lives
// across pages: create, then addPage for each page, then finish, which gives up its cairo handles
// and so comes last. Row8 widens 1-bit rows for the two users that need whole bytes, JPEG and PDF.
// BMP and PDF bytes reach the descriptor through WriteAll, while TIFF goes through libtiff on a
// duplicate. A failed write or encode returns false, with text in error when the caller passed
// one.
void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Low byte first, as BMP fields are stored, whatever the host's byte order; bits above the low 16
// are dropped.
void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
// Low half first: 1078 (0x436) becomes 36 04 00 00.
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// Bytes of a row that hold pixels, without padding, rounded up to a whole byte: 301 pixels take 38
// bytes at 1 bit, 301 at 8 bits and 903 at 24.
std::size_t DataBytes(const PageBitmap& p) {
  return (static_cast<std::size_t>(p.bitsPerPixel) * p.width + 7) / 8;
}

// The precondition of the row loops below: once it holds, rowBytes * y plus DataBytes stays inside
// data for each y below height. It also turns away the empty data MakePageBitmap leaves when
// memory runs out.
bool Valid(const PageBitmap& p) {
  return p.width > 0 && p.height > 0 &&
         (p.bitsPerPixel == 1 || p.bitsPerPixel == 8 || p.bitsPerPixel == 24) && p.rowBytes >= DataBytes(p) &&
         p.data.size() >= p.rowBytes * p.height;
}

// One row as 8-bit grey or RGB: a 1 bit becomes 255 (white).
void Row8(const PageBitmap& p, std::uint32_t y, std::vector<std::uint8_t>& out) {
  const std::uint8_t* row = p.data.data() + p.rowBytes * y;
  if (p.bitsPerPixel == 1) {
    out.resize(p.width);
    // The leftmost pixel is the top bit: x = 10 reads byte 1 with mask 0x20.
    for (std::uint32_t x = 0; x < p.width; ++x) out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
  } else {
    // Copies DataBytes rather than rowBytes, so the row padding does not reach the encoder.
    out.assign(row, row + DataBytes(p));
  }
}

// The manager has to stay the first member: libjpeg hands back a pointer to it, and JpegFail casts
// that pointer to the whole struct.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error_exit, which would end the process. The text is formatted before
// the jump, while the compressor it describes still exists.
void JpegFail(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  info->err->format_message(info, e->message);
  std::longjmp(e->jump, 1);
}

}  // namespace

PageBitmap MakePageBitmap(std::uint32_t width, std::uint32_t height, int bitsPerPixel, double dpi) {
  PageBitmap p;
  p.width = width;
  p.height = height;
  p.bitsPerPixel = bitsPerPixel;
  p.dpi = dpi;
  // DataBytes reads width and bitsPerPixel, so both are set before this. Rounding up to a multiple
  // of four turns 903 bytes into 904.
  p.rowBytes = (DataBytes(p) + 3) & ~std::size_t(3);
  try {
    // Zero bytes make a new page black in all three depths.
    p.data.assign(p.rowBytes * height, 0);
  } catch (const std::bad_alloc&) {
    p.data.clear();
  }
  return p;
}

// A write may take just part of the data, so the loop advances by what was accepted and goes on; a
// call interrupted by a signal is simply repeated.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteBMPPage(int fd, const PageBitmap& p, std::string* error) {
  if (!Valid(p)) {
    SetError(error, "BMP: not a page of 1, 8 or 24 bits");
    return false;
  }
  // The palette size also fixes where the pixels start: 54 bytes in for 24 bits, 62 for 1 bit and
  // 1078 for 8 bits.
  const std::uint32_t colours = p.bitsPerPixel == 24 ? 0 : p.bitsPerPixel == 1 ? 2 : 256;
  // Computed afresh because the page's rowBytes may be larger than the tightest four-byte
  // multiple, which is what a BMP reader derives from the width.
  const std::size_t stride = (DataBytes(p) + 3) & ~std::size_t(3);
  // Held in 64 bits so that the size check sees the true total before it is cast into the header's
  // 32-bit fields.
  const std::uint64_t imageBytes = std::uint64_t(stride) * p.height;
  const std::uint32_t offset = 14 + 40 + 4 * colours;
  if (imageBytes + offset > 0xFFFFFFFFu) {
    SetError(error, "BMP: page too large");
    return false;
  }
  // Dots per inch to pixels per metre: 300 / 0.0254 rounds to 11811.
  const std::uint32_t ppm = static_cast<std::uint32_t>(std::lround(p.dpi / 0.0254));
  std::vector<std::uint8_t> head;
  head.push_back('B');
  head.push_back('M');
  Put32(head, static_cast<std::uint32_t>(offset + imageBytes));
  Put32(head, 0);
  Put32(head, offset);
  Put32(head, 40);
  Put32(head, p.width);
  Put32(head, p.height);  // bottom-up rows
  Put16(head, 1);
  Put16(head, static_cast<std::uint32_t>(p.bitsPerPixel));
  Put32(head, 0);
  Put32(head, static_cast<std::uint32_t>(imageBytes));
  Put32(head, ppm);
  Put32(head, ppm);
  Put32(head, colours);
  Put32(head, colours);
  for (std::uint32_t i = 0; i < colours; ++i) {
    // Palette index 0 black, the last white: a set bit of a 1-bit page is white.
    const std::uint8_t v = colours == 2 ? static_cast<std::uint8_t>(i * 255) : static_cast<std::uint8_t>(i);
    head.insert(head.end(), {v, v, v, 0});
  }
  if (!WriteAll(fd, head.data(), head.size())) {
    SetError(error, std::string("BMP: write failed: ") + std::strerror(errno));
    return false;
  }
  // One buffer serves all rows; the loop overwrites just the pixel bytes, so the padding stays
  // zero.
  std::vector<std::uint8_t> row(stride, 0);
  // Counts down from the last row because a positive height means bottom-up storage. The test
  // comes before the decrement takes effect, so the unsigned y still visits row 0 and then stops.
  for (std::uint32_t y = p.height; y-- > 0;) {
    const std::uint8_t* src = p.data.data() + p.rowBytes * y;
    if (p.bitsPerPixel == 24) {
      for (std::uint32_t x = 0; x < p.width; ++x) {
        // BMP stores blue, green, red; the page holds red, green, blue.
        row[3 * x] = src[3 * x + 2];
        row[3 * x + 1] = src[3 * x + 1];
        row[3 * x + 2] = src[3 * x];
      }
    } else {
      std::memcpy(row.data(), src, DataBytes(p));
    }
    if (!WriteAll(fd, row.data(), row.size())) {
      SetError(error, std::string("BMP: write failed: ") + std::strerror(errno));
      return false;
    }
  }
  return true;
}

bool WriteTIFFPage(int fd, const PageBitmap& p, int compression, bool append, std::string* error) {
  if (!Valid(p)) {
    SetError(error, "TIFF: not a page of 1, 8 or 24 bits");
    return false;
  }
  // A compression code other than these three falls back to uncompressed instead of failing.
  if (compression != COMPRESSION_NONE && compression != COMPRESSION_LZW &&
      compression != COMPRESSION_PACKBITS)
    compression = COMPRESSION_NONE;
  // libtiff closes what it was given: a duplicate keeps the caller's descriptor open.
  const int own = ::dup(fd);
  if (own < 0) {
    SetError(error, "TIFF: no descriptor");
    return false;
  }
  // The duplicate shares the offset: libtiff reads the header of an appended file where it stands.
  ::lseek(own, 0, SEEK_SET);
  // Mode "a" adds a directory after the existing ones, "w" starts the file anew. The descriptor is
  // still ours if this fails, hence the close below.
  TIFF* tif = TIFFFdOpen(own, "page", append ? "a" : "w");
  if (!tif) {
    ::close(own);
    SetError(error, "TIFF: cannot open the file for writing");
    return false;
  }
  const int samples = p.bitsPerPixel == 24 ? 3 : 1;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bitsPerPixel == 1 ? 1 : 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  // Asked for after the width, depth and compression are set, since libtiff derives its suggestion
  // from them.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  if (p.dpi > 0) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(p.dpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(p.dpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  bool ok = true;
  std::vector<std::uint8_t> row(p.rowBytes);
  for (std::uint32_t y = 0; y < p.height && ok; ++y) {
    // libtiff takes a writable buffer, so it gets a copy and the const page stays untouched.
    // Padding is copied too, but libtiff reads just the scanline size it worked out from the tags.
    std::memcpy(row.data(), p.data.data() + p.rowBytes * y, p.rowBytes);
    ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
  }
  // Written explicitly so that a failure shows up in ok; TIFFClose returns nothing.
  ok = ok && TIFFWriteDirectory(tif) == 1;
  TIFFClose(tif);
  if (!ok) SetError(error, "TIFF: write failed");
  return ok;
}

bool EncodeJPEGPage(const PageBitmap& p, int quality, std::vector<std::uint8_t>& out, std::string* error) {
  if (!Valid(p)) {
    SetError(error, "JPEG: not a page of 1, 8 or 24 bits");
    return false;
  }
  jpeg_compress_struct info{};
  JpegError failure{};
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = JpegFail;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Everything the jump may skip lives outside this frame's automatic variables that change after it.
  std::vector<std::uint8_t> row;
  // Returns 0 when armed and nonzero when JpegFail jumps back. It has to come before the first
  // libjpeg call that can raise an error, and row is declared above it so that its destructor
  // still runs on both paths.
  if (setjmp(failure.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    SetError(error, std::string("JPEG: ") + failure.message);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = p.width;
  info.image_height = p.height;
  info.input_components = p.bitsPerPixel == 24 ? 3 : 1;
  info.in_color_space = p.bitsPerPixel == 24 ? JCS_RGB : JCS_GRAYSCALE;
  // The defaults depend on in_color_space, so that is set first, and quality and density
  // afterwards, or they would be reset.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
  if (p.dpi > 0) {
    info.density_unit = 1;
    // Unit 1 is dots per inch. JFIF stores the density in 16 bits, so larger values are capped at
    // 65535.
    info.X_density = info.Y_density = static_cast<UINT16>(std::lround(std::min(p.dpi, 65535.0)));
  }
  jpeg_start_compress(&info, TRUE);
  for (std::uint32_t y = 0; y < p.height; ++y) {
    Row8(p, y, row);
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  // The caller's vector is replaced here and nowhere earlier, so a failed encode leaves it as it
  // was.
  out.assign(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return true;
}

// Kept on the heap because cairo holds the address of fd as its stream closure; that address must
// stay put until the surface is destroyed.
struct PdfPageWriter::State {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  int fd = -1;
  double width = 0, height = 0;
  // Runs for a writer dropped without finish. Destroying the surface can still send bytes through
  // WriteToFd, which works because fd is alive until this body ends.
  ~State() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
};

namespace {

// Cairo's stream callback: a failed write becomes a surface error, which finish picks up through
// the surface status.
cairo_status_t WriteToFd(void* closure, const unsigned char* data, unsigned int length) {
  const int* fd = static_cast<const int*>(closure);
  return WriteAll(*fd, data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

std::unique_ptr<PdfPageWriter> PdfPageWriter::create(int fd, double widthPoints, double heightPoints) {
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (fd < 0 || !(widthPoints > 0) || !(heightPoints > 0)) return nullptr;
  std::unique_ptr<PdfPageWriter> w(new PdfPageWriter);
  w->m_fd = fd;
  w->m_state = std::make_unique<State>();
  w->m_state->fd = fd;
  w->m_state->width = widthPoints;
  w->m_state->height = heightPoints;
  w->m_state->surface =
      cairo_pdf_surface_create_for_stream(WriteToFd, &w->m_state->fd, widthPoints, heightPoints);
  if (cairo_surface_status(w->m_state->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  w->m_state->cr = cairo_create(w->m_state->surface);
  return w;
}

PdfPageWriter::~PdfPageWriter() = default;

bool PdfPageWriter::addPage(const PageBitmap& p, const std::vector<std::uint8_t>& jpeg, std::string* error) {
  // Once cairo has reported an error, m_failed makes later pages fail here without touching the
  // context.
  if (m_failed || !Valid(p) || jpeg.empty()) {
    SetError(error, "PDF: no page to add");
    return false;
  }
  cairo_surface_t* image =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(p.width), static_cast<int>(p.height));
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    SetError(error, "PDF: no memory for the page image");
    return false;
  }
  // Cairo wants a flush before its pixel memory is written directly and mark_dirty afterwards.
  cairo_surface_flush(image);
  unsigned char* pixels = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  std::vector<std::uint8_t> row;
  for (std::uint32_t y = 0; y < p.height; ++y) {
    Row8(p, y, row);
    auto* out = reinterpret_cast<std::uint32_t*>(pixels + std::size_t(stride) * y);
    for (std::uint32_t x = 0; x < p.width; ++x) {
      const std::uint32_t r = p.bitsPerPixel == 24 ? row[3 * x] : row[x];
      const std::uint32_t g = p.bitsPerPixel == 24 ? row[3 * x + 1] : row[x];
      const std::uint32_t b = p.bitsPerPixel == 24 ? row[3 * x + 2] : row[x];
      // RGB24 is one native-endian 32-bit word a pixel with the top byte unused; a grey value is
      // repeated in the three channels.
      out[x] = (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(image);
  // The JPEG goes into the file as it is (a DCTDecode image); the pixels are only cairo's fallback.
  auto* copy = static_cast<unsigned char*>(std::malloc(jpeg.size()));
  if (!copy) {
    cairo_surface_destroy(image);
    SetError(error, "PDF: no memory for the page's JPEG");
    return false;
  }
  // Cairo may keep the JPEG longer than the caller's vector lives, so it gets its own block and
  // frees it through the callback.
  std::memcpy(copy, jpeg.data(), jpeg.size());
  cairo_surface_set_mime_data(image, CAIRO_MIME_TYPE_JPEG, copy, jpeg.size(), std::free, copy);
  cairo_t* cr = m_state->cr;
  cairo_save(cr);
  // Maps pixels to points: 2480 pixels across a 595.2-point page scale by 0.24. The save and
  // restore around it keep the scale from piling up over pages.
  cairo_scale(cr, m_state->width / p.width, m_state->height / p.height);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(image);
  cairo_show_page(cr);
  // Checked once at the end because a cairo context keeps its first error and ignores the drawing
  // that follows.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    m_failed = true;
    SetError(error, std::string("PDF: ") + cairo_status_to_string(cairo_status(cr)));
    return false;
  }
  ++m_pages;
  return true;
}

bool PdfPageWriter::finish(std::string* error) {
  // The context goes first, then finish flushes the rest of the document; the status has to be
  // read before the surface is released.
  cairo_destroy(m_state->cr);
  m_state->cr = nullptr;
  cairo_surface_finish(m_state->surface);
  const cairo_status_t status = cairo_surface_status(m_state->surface);
  cairo_surface_destroy(m_state->surface);
  m_state->surface = nullptr;
  if (status != CAIRO_STATUS_SUCCESS || m_failed) {
    SetError(error, std::string("PDF: ") + cairo_status_to_string(status));
    return false;
  }
  // cairo writes "%PDF-1.5", eight bytes like the version the file declares instead.
  static const char kVersion[] = "%PDF-1.7";
  // Offset 0 is absolute, so the document must begin at the start of a seekable file. pwrite
  // leaves the descriptor's position alone.
  if (::pwrite(m_fd, kVersion, 8, 0) != 8) {
    SetError(error, std::string("PDF: cannot write its version: ") + std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace imageio
