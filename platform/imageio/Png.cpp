// PNG files through libpng: pHYs resolution, eXIf orientation, written a row at a time.
#include "Codecs.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>

#include <png.h>

namespace imageio::detail {
namespace {

// libpng's errors jump back through png_jmpbuf; the message is kept for the caller.
void onError(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  // Just the first message is kept, as it is nearest to the cause.
  if (text && text->empty()) *text = message;
  // An error handler must not return to libpng, so control goes to the setjmp in encode or decode,
  // which then returns false.
  png_longjmp(png, 1);
}
// Warnings are dropped so that they neither reach stderr nor end up in the message, where they
// would hide a later error.
void onWarning(png_structp, png_const_charp) {}

constexpr double kMetresPerInch = 0.0254;

// What encode needs, passed by pointer. The buffers and the reader belong to WritePNG's frame,
// which a jump into encode does not unwind, so their destructors still run.
struct EncodeJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  FILE* file = nullptr;
  const Page* page = nullptr;
  RowReader* rows = nullptr;
  std::uint8_t* packed = nullptr;
  std::vector<std::uint8_t>* exif = nullptr;
  bool shortRows = false;
};

bool encode(EncodeJob* job) {
  // Has to be armed in a frame that is still active when libpng fails, which is why the libpng
  // calls sit in this function.
  if (setjmp(png_jmpbuf(job->png))) return false;
  const Image& image = *job->page->image;
  png_init_io(job->png, job->file);
  const bool grey = PackedComponents(image) == 1;
  png_set_IHDR(job->png, job->info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
               grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const WriteSettings& s = job->page->settings;
  // dpiX alone decides whether a resolution is written. PNG counts pixels per metre in whole
  // numbers, so 300 dpi becomes 11811.
  if (s.dpiX > 0)
    png_set_pHYs(job->png, job->info, png_uint_32(std::lround(s.dpiX / kMetresPerInch)),
                 png_uint_32(std::lround(s.dpiY / kMetresPerInch)), PNG_RESOLUTION_METER);
  if (job->exif) png_set_eXIf_1(job->png, job->info, png_uint_32(job->exif->size()), job->exif->data());
  // IHDR, pHYs and eXIf are set before this call because it writes the chunks that precede the
  // pixels.
  png_write_info(job->png, job->info);
  for (std::size_t y = 0; y < image.height(); ++y) {
    const std::uint8_t* row = job->rows->next();
    if (!row) {
      // libpng has reported nothing in this case, so the flag lets WritePNG name the cause.
      job->shortRows = true;
      return false;
    }
    PackRow(image, row, job->packed);
    png_write_row(job->png, job->packed);
  }
  png_write_end(job->png, nullptr);
  return true;
}

struct DecodeJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  FILE* file = nullptr;
  bool pixels = false;
  Decoded* out = nullptr;
  std::vector<png_bytep> rows;  // outside the jump's frame, so a jump leaks nothing
  bool tooLarge = false;
};

bool decode(DecodeJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_init_io(job->png, job->file);
  png_read_info(job->png, job->info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0;
  png_get_IHDR(job->png, job->info, &w, &h, &depth, &colour, nullptr, nullptr, nullptr);
  // A tRNS chunk counts as alpha too, because the expansion below turns it into an alpha channel.
  const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(job->png, job->info, PNG_INFO_tRNS);
  const bool grey = !(colour & PNG_COLOR_MASK_COLOR);
  Decoded& out = *job->out;
  out.width = w, out.height = h;
  // Grey with alpha is reported as four components, matching the grey-to-RGB step below. A palette
  // image has the colour bit set and so counts as RGB.
  out.components = alpha ? 4 : grey ? 1 : 3;
  SetBasicProperties(out, std::size_t(depth), alpha);
  png_uint_32 xppm = 0, yppm = 0;
  int unit = 0;
  // A pHYs without the metre unit gives just an aspect ratio, so it sets no resolution. 11811
  // pixels per metre read back as 299.9994 dpi.
  if (png_get_pHYs(job->png, job->info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER && xppm &&
      yppm) {
    out.properties.set(std::string(kCGImagePropertyDPIWidth), core::Value(xppm * kMetresPerInch));
    out.properties.set(std::string(kCGImagePropertyDPIHeight), core::Value(yppm * kMetresPerInch));
  }
  png_bytep exif = nullptr;
  png_uint_32 exifSize = 0;
  if (png_get_eXIf_1(job->png, job->info, &exifSize, &exif) && exif) {
    // A result of 0 means no orientation, and the property is then left unset.
    if (int o = OrientationInExif(exif, exifSize))
      out.properties.set(std::string(kCGImagePropertyOrientation), core::Value(o));
  }
  // A caller that wants just the properties stops here, before pixel memory is claimed.
  if (!job->pixels) return true;
  // Divides the limit by four, the largest component count, instead of multiplying the pixel
  // count. Size and properties are already in out when this fails.
  if (std::size_t(w) * h > kMaxDecodedBytes / 4) {
    job->tooLarge = true;
    return false;
  }
  // Everything to 8-bit grey, RGB or RGBA.
  png_set_expand(job->png);
  // Set before png_read_update_info, which applies the transformations to the row size read next.
  png_set_strip_16(job->png);
  if (alpha && grey) png_set_gray_to_rgb(job->png);
  png_set_interlace_handling(job->png);
  png_read_update_info(job->png, job->info);
  const std::size_t rowBytes = png_get_rowbytes(job->png, job->info);
  // A row of another size than the buffer layout assumes would make the row pointers below overlap
  // or overrun, so it is refused.
  if (rowBytes != std::size_t(w) * out.components) return false;
  out.pixels.resize(rowBytes * h);
  job->rows.resize(h);
  // Pointers into one packed block, taken after the resize because resizing may move it.
  // png_read_image needs the whole image at hand to merge interlaced passes.
  for (png_uint_32 y = 0; y < h; ++y) job->rows[y] = out.pixels.data() + y * rowBytes;
  png_read_image(job->png, job->rows.data());
  png_read_end(job->png, nullptr);
  return true;
}

}  // namespace

// Sets up the stream, the libpng structs and the buffers, lets encode do the work, then tears down
// in one place whether it succeeded or jumped.
bool WritePNG(int fd, const Page& page, std::string* error) {
  const Image& image = *page.image;
  FILE* file = OpenWriteStream(fd);
  if (!file) return setError(error, "cannot open the file for writing"), false;
  std::string message;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, onError, onWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<std::uint8_t> packed(image.width() * PackedComponents(image));
  std::vector<std::uint8_t> exif;
  if (page.settings.orientation) exif = ExifWithOrientation(page.settings.orientation);
  RowReader rows(image);
  EncodeJob job;
  job.png = png, job.info = info, job.file = file, job.page = &page, job.rows = &rows,
  job.packed = packed.data();
  job.exif = exif.empty() ? nullptr : &exif;
  const bool ok = png && info && encode(&job);
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // Both checks are needed: ferror shows earlier failed writes, and fclose can fail while flushing
  // the last buffered bytes.
  const bool written = std::ferror(file) == 0;
  const bool closed = std::fclose(file) == 0;
  if (!ok)
    return setError(error, job.shortRows     ? "image rows ran short"
                           : message.empty() ? "PNG error"
                                             : message),
           false;
  if (!written || !closed) return setError(error, "write failed"), false;
  return true;
}

// Opens and closes the file around ReadPNGStream, which leaves the stream open for its caller and
// starts at its current position.
bool ReadPNG(const std::string& path, bool pixels, Decoded& out, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) return setError(error, "cannot open " + path), false;
  const bool ok = ReadPNGStream(file, path, pixels, out, error);
  std::fclose(file);
  return ok;
}

bool ReadPNGStream(FILE* file, const std::string& path, bool pixels, Decoded& out, std::string* error) {
  std::string message;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, onError, onWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Limits width and height to 1048576 each; libpng raises an error for a larger header before
  // rows are read.
  if (png) png_set_user_limits(png, 1u << 20, 1u << 20);
  DecodeJob job;
  job.png = png, job.info = info, job.file = file, job.pixels = pixels, job.out = &out;
  const bool ok = png && info && decode(&job);
  png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
  if (!ok)
    return setError(error, path + ": " +
                               (job.tooLarge      ? "image too large"
                                : message.empty() ? "unreadable"
                                                  : message)),
           false;
  return true;
}

}  // namespace imageio::detail
