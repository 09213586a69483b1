// Scanned pages in memory (1, 8 or 24 bits a pixel) written as BMP, TIFF (also appended), JPEG and PDF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace imageio {

// One scanned page: rows top to bottom, 1 bit (MSB first, a set bit white), 8-bit grey or 24-bit RGB.
struct PageBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitsPerPixel = 8;
  std::size_t rowBytes = 0;  // at least (bitsPerPixel x width + 7) / 8
  std::vector<std::uint8_t> data;
  double dpi = 0;
};

// A page of the given size with rows padded to four bytes; empty data when there is no memory for it.
PageBitmap MakePageBitmap(std::uint32_t width, std::uint32_t height, int bitsPerPixel, double dpi);

// Writes a BMP (1 bit with a black and white palette, 8 bits with a grey one, or 24 bits) to fd.
bool WriteBMPPage(int fd, const PageBitmap& page, std::string* error = nullptr);
// Writes (append: adds) one TIFF directory to the file open for reading and writing at fd (not closed):
// 1 bit and grey MinIsBlack, compression 1, 5 (LZW) or 32773 (PackBits).
bool WriteTIFFPage(int fd, const PageBitmap& page, int compression, bool append,
                   std::string* error = nullptr);
// Encodes the page as a JPEG in memory (1 and 8 bits as 8-bit grey, a 1 bit white); quality 1..100.
bool EncodeJPEGPage(const PageBitmap& page, int quality, std::vector<std::uint8_t>& out,
                    std::string* error = nullptr);
// Writes bytes to fd, all of them: false on a short or failed write.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size);

// A PDF being written to fd, one page per scanned page, each a JPEG image (DCTDecode) over the page box.
class PdfPageWriter {
 public:
  // Starts a document whose pages measure widthPoints x heightPoints; null when cairo cannot start one.
  static std::unique_ptr<PdfPageWriter> create(int fd, double widthPoints, double heightPoints);
  ~PdfPageWriter();
  PdfPageWriter(const PdfPageWriter&) = delete;
  PdfPageWriter& operator=(const PdfPageWriter&) = delete;

  // Adds one page: the page's pixels as the JPEG's fallback, drawn over the whole page box.
  bool addPage(const PageBitmap& page, const std::vector<std::uint8_t>& jpeg, std::string* error = nullptr);
  // Completes the file (the pages added so far) and writes "%PDF-1.7" over its first 8 bytes.
  bool finish(std::string* error = nullptr);
  int pages() const { return m_pages; }

 private:
  PdfPageWriter() = default;
  struct State;
  std::unique_ptr<State> m_state;
  int m_fd = -1;
  int m_pages = 0;
  bool m_failed = false;
};

}  // namespace imageio
