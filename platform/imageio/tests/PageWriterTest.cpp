// Checks the scanned-page writers against real tools: an existing TIFF extended in place, and a 1-bit
// page (a set bit white) as BMP, JPEG and PDF.
#include "imageio/PageWriter.h"

#include <testsupport/TestSupport.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace imageio {
namespace {

// A 1-bit page: the left half white, the right half black.
PageBitmap HalfWhite() {
  PageBitmap p = MakePageBitmap(64, 8, 1, 150);
  // Eight pixels share a byte, so 4 bytes of 0xFF set the first 32 of 64 pixels in each row.
  // Stepping by rowBytes keeps this right if rows are padded.
  for (std::uint32_t y = 0; y < p.height; ++y) std::fill_n(p.data.begin() + p.rowBytes * y, 4, 0xFF);
  return p;
}

// Counts the TIFF's pages by the "Directory " headings in tiffdump's output. Stepping one past
// each match keeps find from returning the same one forever.
std::size_t Directories(const std::string& path) {
  int status = -1;
  const std::string dump = testsupport::ProgramStdout({"tiffdump", path}, &status);
  EXPECT_EQ(status, 0);
  std::size_t n = 0;
  for (std::size_t at = 0; (at = dump.find("Directory ", at)) != std::string::npos; ++at) ++n;
  return n;
}

TEST(PageWriter, AnExistingTiffIsExtendedInPlace) {
  testsupport::TempFolder folder("page-writer");
  const std::string path = folder.file("pages.tiff");
  for (int round = 0; round < 2; ++round) {
    // There is no O_TRUNC, so the second round opens the file with the first round's pages still
    // in it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    for (int page = 0; page < 3; ++page) {
      // False only for the very first page, which starts the file; round 1 appends from its page 0
      // on.
      const bool append = round > 0 || page > 0;
      ASSERT_TRUE(WriteTIFFPage(fd, HalfWhite(), 5, append));
    }
    ::close(fd);
    // 3 directories after round 0 and 6 after round 1, so a round that overwrote earlier pages
    // would fail here.
    EXPECT_EQ(Directories(path), 3u * (round + 1));
  }
}

TEST(PageWriter, AOneBitPageIsWhiteWhereItsBitsAreSet) {
  testsupport::TempFolder folder("page-writer");
  const PageBitmap page = HalfWhite();
  const std::string bmp = folder.file("page.bmp"), jpeg = folder.file("page.jpg");
  int fd = ::open(bmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_TRUE(WriteBMPPage(fd, page));
  ::close(fd);
  std::vector<std::uint8_t> bytes;
  // These bytes are used twice: written out as the JPEG file, and later passed to the PDF writer.
  ASSERT_TRUE(EncodeJPEGPage(page, 90, bytes));
  fd = ::open(jpeg.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_TRUE(WriteAll(fd, bytes.data(), bytes.size()));
  ::close(fd);
  // netpbm reads a two-colour BMP as a bitmap (P4, a set bit black).
  int status = -1;
  const std::string pbm = testsupport::ProgramStdout({"bmptopnm", "-quiet", bmp}, &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(pbm.rfind("P4\n64 8\n", 0), 0u) << pbm.substr(0, 12);
  // The header "P4\n64 8\n" is 8 characters long; 8 rows of 8 packed bytes follow, 64 in all.
  const std::string bits = pbm.substr(8);
  ASSERT_EQ(bits.size(), 64u);
  // Row 3 starts at byte 24; its bytes 0 and 7 lie well inside the two halves.
  EXPECT_EQ(static_cast<unsigned char>(bits[3 * 8 + 0]), 0x00);  // left: white
  EXPECT_EQ(static_cast<unsigned char>(bits[3 * 8 + 7]), 0xFF);  // right: black
  testsupport::Pnm image;
  ASSERT_TRUE(testsupport::ParsePnm(testsupport::DecodeToPnm(jpeg, "public.jpeg", &status), image));
  ASSERT_EQ(image.width, 64u);
  // JPEG is lossy, so near-white and near-black are accepted, at columns 5 and 60, away from the
  // edge at 32.
  EXPECT_GT(image.samples[3 * 64 + 5], 240);
  EXPECT_LT(image.samples[3 * 64 + 60], 15);
  const std::string pdf = folder.file("page.pdf");
  fd = ::open(pdf.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
  std::unique_ptr<PdfPageWriter> writer = PdfPageWriter::create(fd, 612, 792);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->addPage(page, bytes));
  ASSERT_TRUE(writer->finish());
  ::close(fd);
  const std::string info = testsupport::ProgramStdout({"pdfinfo", pdf}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(info.find("PDF version:     1.7"), std::string::npos) << info;
}

}  // namespace
}  // namespace imageio
