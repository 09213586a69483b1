// PNG pages (libpng) and the text report of a received fax job.
#include "FaxPages.h"

#include <png.h>

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace mfd {

namespace {

// Writes decoded fax pages as PNG files and a job's settings as a text report. Both file writers
// take the same path: open a TempFile beside the target, write to its stream, then let commit()
// rename it into place. A return before commit() leaves the target untouched, and the destructor
// removes the temporary file. Pages are encoded one row at a time, colour dot by dot through inkAt
// and grey as whole bytes.
struct FileClose {
  void operator()(FILE* f) const {
    if (f) fclose(f);
  }
};

// A temporary file beside `path`, renamed over it by commit() and removed otherwise.
class TempFile {
 public:
  // mkstemp puts the name it picked into m_temp and creates the file with mode 0600, which the
  // rename keeps. If it or fdopen fails, file() is null, so callers test that first.
  explicit TempFile(const std::string& path) : m_path(path), m_temp(path + ".XXXXXX") {
    int fd = mkstemp(m_temp.data());
    if (fd >= 0) m_file = fdopen(fd, "wb");
  }
  ~TempFile() {
    if (m_file) fclose(m_file);
    if (!m_committed) unlink(m_temp.c_str());
  }
  FILE* file() const { return m_file; }
  bool commit(std::string& error) {
    FILE* f = m_file;
    m_file = nullptr;
    // Buffered data may fail only on its way to disk, so flush, error flag and close are all
    // checked before the rename can replace an existing file.
    if (!f || fflush(f) != 0 || ferror(f) || fclose(f) != 0) {
      error = "cannot write " + m_path + ": " + std::strerror(errno);
      return false;
    }
    if (rename(m_temp.c_str(), m_path.c_str()) != 0) {
      error = "cannot rename to " + m_path + ": " + std::strerror(errno);
      return false;
    }
    m_committed = true;
    return true;
  }

 private:
  std::string m_path;
  std::string m_temp;
  FILE* m_file = nullptr;
  bool m_committed = false;
};

// Rows are packed without padding, so width must be a multiple of 8 and x and y inside the plane.
// With width 1728, pixel (10, 1) is in byte 216 + 1 = 217 under mask 0x80 >> 2 = 0x20.
bool inkAt(const FaxPlane& plane, uint32_t x, uint32_t y) {
  return plane.bits[size_t(y) * (plane.width / 8) + x / 8] & (0x80 >> (x & 7));
}

}  // namespace

namespace {

// Runs libpng over the page; kept free of C++ objects because libpng reports errors by longjmp.
bool encodePng(FILE* file, const FaxPageIn& page, uint8_t* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // An error in a libpng call below lands here. png and info do not change after setjmp, so both
  // can still be freed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  const uint32_t w = page.width, h = page.lines;
  png_set_IHDR(png, info, w, h, page.colour ? 8 : 1, page.colour ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t rowBytes = w / 8;
  for (uint32_t y = 0; y < h; ++y) {
    if (page.colour) {
      // The planes come as Y, M, C, K; each dot of ink takes its share of white away.
      const FaxPlane &Y = page.planes[0], &M = page.planes[1], &C = page.planes[2], &K = page.planes[3];
      for (uint32_t x = 0; x < w; ++x) {
        bool k = inkAt(K, x, y);
        row[3 * x] = (k || inkAt(C, x, y)) ? 0 : 255;
        row[3 * x + 1] = (k || inkAt(M, x, y)) ? 0 : 255;
        row[3 * x + 2] = (k || inkAt(Y, x, y)) ? 0 : 255;
      }
    } else {
      const uint8_t* bits = page.planes[0].bits.data() + size_t(y) * rowBytes;
      for (size_t i = 0; i < rowBytes; ++i) row[i] = uint8_t(~bits[i]);  // PNG grey: 1 is white
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool writePagePng(const FaxPageIn& page, const std::string& path, std::string& error) {
  TempFile out(path);
  if (!out.file()) {
    error = "cannot create a file beside " + path + ": " + std::strerror(errno);
    return false;
  }
  // Sized for a colour row; a grey row uses only the first width / 8 bytes. It lives here, outside
  // the function libpng jumps within, so it is freed on failure too.
  std::vector<uint8_t> row(size_t(page.width) * 3);
  if (!encodePng(out.file(), page, row.data())) {
    error = "libpng failed writing " + path;
    return false;
  }
  return out.commit(error);
}

std::string faxJobReport(const FaxJobIn& job) {
  std::string text;
  std::string recipients;
  std::string pendingName;
  // A name waits in pendingName for its number: RCPT=Ann, then PHON=0123, gives "recipient: Ann
  // <0123>". A second PHON reuses the last name, and a RCPT with no PHON after it is not listed.
  for (const auto& [key, value] : job.attributes) {
    if (key == "RCPT") {
      pendingName = value;
    } else if (key == "PHON") {
      recipients += "  recipient: " + pendingName + " <" + value + ">\n";
    } else if (key == "PASS") {
      text += "password: set\n";
    } else {
      text += key + ": " + value + "\n";
    }
  }
  for (const auto& [key, value] : job.settings) text += key + ": " + value + "\n";
  text += "copies in job record: " + std::to_string(job.copies) + "\n";
  text += "recipients:\n" + recipients;
  int n = 0;
  for (const auto& page : job.pages) {
    ++n;
    text += "page " + std::to_string(n) + ": " + std::to_string(page.width) + " x " +
            std::to_string(page.lines) + (page.colour ? " colour" : " grey") + ", paper code " +
            std::to_string(page.paperCode) + ", resolution code " + std::to_string(page.resolutionCode) +
            (page.aborted ? ", aborted" : "") + "\n";
  }
  return text;
}

bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error) {
  TempFile out(path);
  if (!out.file()) {
    error = "cannot create a file beside " + path + ": " + std::strerror(errno);
    return false;
  }
  // A failed write sets the stream's error flag, which commit() tests.
  fwrite(text.data(), 1, text.size(), out.file());
  return out.commit(error);
}

}  // namespace mfd
