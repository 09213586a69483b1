// JPEG files through libjpeg-turbo: JFIF density, EXIF orientation, written a row at a time.
#include "Codecs.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace imageio::detail {
namespace {

// Encodes and decodes JPEG files through libjpeg, one scanline at a time. WriteJPEG and ReadJPEG
// own the stream, the buffers and a heap-allocated job, while encode and decode run the library
// calls on that job. A fatal libjpeg error lands in errorExit, which stores the message and jumps
// back to the setjmp point, where the codec object is destroyed and false returned. Keeping the
// owning objects in the outer functions means that the jump skips no destructors.
void errorExit(j_common_ptr cinfo);
// Replaces libjpeg's warning and trace output, so recoverable damage in a file neither prints nor
// stops decoding.
void quiet(j_common_ptr, int) {}

// libjpeg reports fatal errors by calling error_exit; we jump back with its message.
struct ErrorManager {
  // Must stay the first member, because errorExit casts the jpeg_error_mgr pointer back to the
  // whole ErrorManager.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];

  // Ready for one run, silent but for fatal errors; the caller sets the jump point.
  jpeg_error_mgr* install() {
    // Fills in the default handlers, so it has to run before the two overrides.
    jpeg_std_error(&pub);
    pub.error_exit = errorExit;
    pub.emit_message = quiet;
    message[0] = 0;
    return &pub;
  }
};

// libjpeg expects error_exit never to return, so this leaves by longjmp once the text is
// formatted.
void errorExit(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

constexpr unsigned kMaxJpegSide = 65500;

// Everything the encoder touches, kept outside the function that sets the jump point.
struct EncodeJob {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  FILE* file = nullptr;
  const Page* page = nullptr;
  RowReader* rows = nullptr;
  std::uint8_t* packed = nullptr;
  const std::vector<std::uint8_t>* exif = nullptr;  // the APP1 block, "Exif\0\0" first
  bool shortRows = false;
};

// Needs a job whose pointers are set, except exif, which may be null. On false, either shortRows
// is set or err.message holds libjpeg's text.
bool encode(EncodeJob* job) {
  const Image& image = *job->page->image;
  // The error manager and jump point must be ready before jpeg_create_compress, which can already
  // report an error.
  job->cinfo.err = job->err.install();
  if (setjmp(job->err.jump)) {
    jpeg_destroy_compress(&job->cinfo);
    return false;
  }
  jpeg_create_compress(&job->cinfo);
  jpeg_stdio_dest(&job->cinfo, job->file);
  job->cinfo.image_width = JDIMENSION(image.width());
  job->cinfo.image_height = JDIMENSION(image.height());
  const bool grey = PackedComponents(image) == 1;
  job->cinfo.input_components = grey ? 1 : 3;
  job->cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // Needs in_color_space to be set, and resets quality and density, so those are assigned after
  // it.
  jpeg_set_defaults(&job->cinfo);
  jpeg_set_quality(&job->cinfo, job->page->settings.quality, TRUE);
  if (job->page->settings.dpiX > 0) {
    job->cinfo.density_unit = 1;  // dots per inch
    // Adding 0.5 before truncation rounds to the nearest whole number, so 299.72 becomes 300. The
    // cap keeps the value within the 16-bit field.
    job->cinfo.X_density = UINT16(std::min(65535.0, job->page->settings.dpiX + 0.5));
    job->cinfo.Y_density = UINT16(std::min(65535.0, job->page->settings.dpiY + 0.5));
  }
  jpeg_start_compress(&job->cinfo, TRUE);
  if (job->exif) {
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline; here
    // the block follows the JFIF header.
    jpeg_write_marker(&job->cinfo, JPEG_APP0 + 1, job->exif->data(), unsigned(job->exif->size()));
  }
  while (job->cinfo.next_scanline < job->cinfo.image_height) {
    const std::uint8_t* row = job->rows->next();
    if (!row) {
      job->shortRows = true;
      // Destroyed without finishing, as jpeg_finish_compress treats missing scanlines as an error.
      jpeg_destroy_compress(&job->cinfo);
      return false;
    }
    PackRow(image, row, job->packed);
    JSAMPROW line = job->packed;
    // Advances next_scanline, which ends the loop.
    jpeg_write_scanlines(&job->cinfo, &line, 1);
  }
  jpeg_finish_compress(&job->cinfo);
  jpeg_destroy_compress(&job->cinfo);
  return true;
}

struct DecodeJob {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  FILE* file = nullptr;
  bool pixels = false;
  Decoded* out = nullptr;
  int orientation = 0;
  bool tooLarge = false;
};

// Fills size, components and density in out, and the pixels when asked. The orientation stays in
// the job for ReadJPEG to publish.
bool decode(DecodeJob* job) {
  job->cinfo.err = job->err.install();
  if (setjmp(job->err.jump)) {
    jpeg_destroy_decompress(&job->cinfo);
    return false;
  }
  jpeg_create_decompress(&job->cinfo);
  jpeg_stdio_src(&job->cinfo, job->file);
  // Has to come before jpeg_read_header, which otherwise discards APP1 data. The limit is large
  // enough for a whole marker.
  jpeg_save_markers(&job->cinfo, JPEG_APP0 + 1, 0xffff);
  jpeg_read_header(&job->cinfo, TRUE);
  // APP1 also carries other data such as XMP, so the signature is checked and its six bytes
  // skipped. With several EXIF blocks the last one decides.
  for (jpeg_saved_marker_ptr m = job->cinfo.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
      job->orientation = OrientationInExif(m->data + 6, m->data_length - 6);
  const bool grey = job->cinfo.jpeg_color_space == JCS_GRAYSCALE;
  job->cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  Decoded& out = *job->out;
  out.width = job->cinfo.image_width;
  out.height = job->cinfo.image_height;
  out.components = grey ? 1 : 3;
  // Other units give just a pixel aspect ratio, so no DPI is set. Per centimetre, 118 becomes
  // 299.72 dpi.
  if (job->cinfo.density_unit == 1 || job->cinfo.density_unit == 2) {
    const double scale = job->cinfo.density_unit == 2 ? 2.54 : 1.0;
    if (job->cinfo.X_density > 0 && job->cinfo.Y_density > 0) {
      out.properties.set(std::string(kCGImagePropertyDPIWidth), core::Value(job->cinfo.X_density * scale));
      out.properties.set(std::string(kCGImagePropertyDPIHeight), core::Value(job->cinfo.Y_density * scale));
    }
  }
  if (!job->pixels) {
    jpeg_destroy_decompress(&job->cinfo);
    return true;
  }
  // Compares the pixel count with a third of the limit, assuming three components even for grey,
  // before any pixel memory is allocated.
  if (out.width * out.height > kMaxDecodedBytes / 3) {
    job->tooLarge = true;
    jpeg_destroy_decompress(&job->cinfo);
    return false;
  }
  jpeg_start_decompress(&job->cinfo);
  out.pixels.resize(out.width * out.height * out.components);
  while (job->cinfo.output_scanline < job->cinfo.output_height) {
    // Each scanline is decoded straight into its place in the unpadded block.
    JSAMPROW line = out.pixels.data() + std::size_t(job->cinfo.output_scanline) * out.width * out.components;
    jpeg_read_scanlines(&job->cinfo, &line, 1);
  }
  jpeg_finish_decompress(&job->cinfo);
  jpeg_destroy_decompress(&job->cinfo);
  return true;
}

}  // namespace

bool WriteJPEG(int fd, const Page& page, std::string* error) {
  const Image& image = *page.image;
  // Checked before the stream is opened, so an oversized image writes nothing.
  if (image.width() > kMaxJpegSide || image.height() > kMaxJpegSide)
    return setError(error, "a JPEG image is at most 65500 pixels a side"), false;
  FILE* file = OpenWriteStream(fd);
  if (!file) return setError(error, "cannot open the file for writing"), false;
  std::vector<std::uint8_t> packed(image.width() * PackedComponents(image));
  std::vector<std::uint8_t> exif;
  if (page.settings.orientation) {
    // The six signature bytes plus the 26-byte block make a 32-byte APP1 payload.
    exif = {'E', 'x', 'i', 'f', 0, 0};
    std::vector<std::uint8_t> block = ExifWithOrientation(page.settings.orientation);
    exif.insert(exif.end(), block.begin(), block.end());
  }
  RowReader rows(image);
  auto job = std::make_unique<EncodeJob>();
  job->file = file, job->page = &page, job->rows = &rows, job->packed = packed.data();
  job->exif = exif.empty() ? nullptr : &exif;
  bool ok = encode(job.get());
  // The error flag must be read while the stream exists. fclose can fail as well, when it flushes
  // the last buffered bytes, so both results count.
  const bool written = std::ferror(file) == 0;
  const bool closed = std::fclose(file) == 0;
  if (!ok) return setError(error, job->shortRows ? "image rows ran short" : job->err.message), false;
  if (!written || !closed) return setError(error, "write failed"), false;
  return true;
}

bool ReadJPEG(const std::string& path, bool pixels, Decoded& out, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) return setError(error, "cannot open " + path), false;
  auto job = std::make_unique<DecodeJob>();
  job->file = file, job->pixels = pixels, job->out = &out;
  bool ok = decode(job.get());
  std::fclose(file);
  if (!ok)
    return setError(error, path + ": " + (job->tooLarge ? "image too large" : job->err.message)), false;
  // Runs after decode because it reads the size and components set there. The arguments state 8
  // bits a component and no alpha.
  SetBasicProperties(out, 8, false);
  if (job->orientation)
    out.properties.set(std::string(kCGImagePropertyOrientation), core::Value(job->orientation));
  return true;
}

}  // namespace imageio::detail
