// Tests of the device's fax side: streams built around planes that JBIG-KIT's pbmtojbg85 encoded.
#include "FaxJobReader.h"
#include "FaxPages.h"

#include <png.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "PrintJobs.h"

#include "testsupport/TestSupport.h"

#include <cstdlib>
#include <string>

namespace {

// Checks the fax reader, the PNG and report writers and the print job store against streams built
// in memory. pattern() makes plane bits, pbmtojbg85() encodes them, and StreamBuilder wraps them
// in PJL lines and 64-byte records, so decoded planes can be compared with the bits that went in.
// Pages must be added before finish(), which copies the stream and appends the closing lines. PNG
// output is read back through libpng and compared by pixel. SUITE_BUILD_DIR must be set, as the
// PNG test writes its files under it.
std::string buildPath(const std::string& relative) {
  return std::string(getenv("SUITE_BUILD_DIR")) + "/" + relative;
}

// Encodes a plane with JBIG-KIT's own command-line encoder.
std::vector<uint8_t> pbmtojbg85(const std::vector<uint8_t>& plane, uint32_t width, uint32_t lines) {
  std::vector<uint8_t> jbg = testsupport::Pbmtojbg85(plane, width, lines);
  EXPECT_FALSE(jbg.empty()) << "pbmtojbg85 failed";
  return jbg;
}

// Writes v low byte first: a width of 1728 (0x6C0) at offset 4 becomes C0 06 00 00. The four bytes
// must already exist in s.
void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}

// The tag must be exactly three characters, or the replace would change the record's length from
// 64 and shift what follows.
std::string record(const char* tag) {
  std::string r(64, '\0');
  r[0] = 0x1B;
  r.replace(1, 3, tag);
  return r;
}

// A fax stream: PJL header, job record, the pages (K, or Y M C K planes) and the job end.
struct StreamBuilder {
  std::string bytes =
      "\x1b%-12345X@PJL JOB NAME=FAX\r\n@PJL SET JOBATTR=\"RCPT=Ann\"\r\n"
      "@PJL SET JOBATTR=\"PHON=0123\"\r\n@PJL SET JOBATTR=\"PASS=c2VjcmV0\"\r\n"
      "@PJL SET QTY=2\r\n@PJL ENTER LANGUAGE=VGPL\r\n";
  StreamBuilder() {
    std::string job = record("JP<");
    job[4] = 2;
    job[7] = 1;
    bytes += job;
  }
  void page(uint32_t width, uint32_t lines, const std::vector<std::vector<uint8_t>>& planes,
            bool abort = false) {
    std::string r = record("PS<");
    const bool colour = planes.size() == 4;
    put32(r, 4, width);
    put32(r, 8, lines);
    // The size of the raw planes: 1728 x 40 grey gives 216 x 40 = 8640, and 3456 x 20 colour gives
    // 432 x 20 x 4 = 34560.
    put32(r, 12, width / 8 * lines * (colour ? 4 : 1));
    r[20] = 1;
    r[22] = colour ? 1 : 0;
    r[24] = 1;
    std::string data;
    if (colour) {
      for (int p = 0; p < 4; ++p) {
        // The sizes fall at offsets 26, 30, 34 and 38 in the order Y, M, C, K, and the planes'
        // data follows with no padding between them.
        put32(r, 26 + size_t(4 * p), uint32_t(planes[size_t(p)].size()));
        data.append(planes[size_t(p)].begin(), planes[size_t(p)].end());
      }
    } else {
      // Pads a grey plane to a multiple of 64: 130 bytes get 62 more, while the outer % 64 turns
      // 64 into 0 for a size that already fits. The padded size goes where a colour page has its K
      // size, the exact one after it.
      const uint32_t size = uint32_t(planes[0].size()), padding = (64 - size % 64) % 64;
      put32(r, 38, size + padding);
      put32(r, 42, size);
      data.append(planes[0].begin(), planes[0].end());
      data.append(padding, '\0');
    }
    // Set last because the padding counts too: this is the number of bytes between this record and
    // the page's end record.
    put32(r, 16, uint32_t(data.size()));
    bytes += r + data;
    std::string end = record("PE<");
    end[4] = abort ? 1 : 0;
    bytes += end;
  }
  std::vector<uint8_t> finish() const {
    std::string all = bytes + "\x1b%-12345X@PJL JOB NAME=FAX\r\n@PJL EOJ\r\n";
    return std::vector<uint8_t>(all.begin(), all.end());
  }
};

// Gives each seed its own bytes: seed 0 sets bytes 0, 5, 10 and so on to 0xF0, seed 1 sets bytes
// 1, 6, 11 and so on to 0x78. Swapped planes therefore do not compare equal.
std::vector<uint8_t> pattern(uint32_t width, uint32_t lines, int seed) {
  std::vector<uint8_t> plane(width / 8 * lines);
  for (size_t i = 0; i < plane.size(); ++i)
    plane[i] = uint8_t((i * 7 + size_t(seed) * 13) % 5 == 0 ? 0xF0 >> seed : 0);
  return plane;
}

// The pixels of a PNG file as libpng reads them (RGB, 8 bits).
std::vector<uint8_t> readPng(const std::string& path, uint32_t& width, uint32_t& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // EXPECT, not ASSERT, because a failing ASSERT returns without a value and this function must
  // return the pixels.
  EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  width = image.width;
  height = image.height;
  return pixels;
}

}  // namespace

// One stream carries both page kinds, and the second page is marked aborted to show that its
// planes are still decoded and kept.
TEST(FaxJobReader, GreyAndColourPagesDecodeToTheirPlanes) {
  const std::vector<uint8_t> k = pattern(1728, 40, 0);
  std::vector<std::vector<uint8_t>> ymck;
  for (int p = 0; p < 4; ++p) ymck.push_back(pattern(3456, 20, p));
  StreamBuilder stream;
  stream.page(1728, 40, {pbmtojbg85(k, 1728, 40)});
  std::vector<std::vector<uint8_t>> encoded;
  for (const auto& plane : ymck) encoded.push_back(pbmtojbg85(plane, 3456, 20));
  stream.page(3456, 20, encoded, true);

  mfd::FaxJobIn job;
  std::string error;
  ASSERT_TRUE(mfd::readFaxJob(stream.finish(), job, error)) << error;
  EXPECT_EQ(job.copies, 2);
  ASSERT_EQ(job.pages.size(), 2u);
  EXPECT_EQ(job.pages[0].planes[0].bits, k);
  EXPECT_FALSE(job.pages[0].aborted);
  EXPECT_TRUE(job.pages[1].colour);
  EXPECT_TRUE(job.pages[1].aborted);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(job.pages[1].planes[p].bits, ymck[size_t(p)]);
  std::string report = mfd::faxJobReport(job);
  EXPECT_NE(report.find("recipient: Ann <0123>"), std::string::npos);
  EXPECT_NE(report.find("password: set"), std::string::npos);
  // The password's text as sent must not reach the report, which says only that one is set.
  EXPECT_EQ(report.find("c2VjcmV0"), std::string::npos);
}

TEST(PrintJobs, EachJobInItsOwnFolderAFaxOneDecodedWithItsReportLast) {
  char folder[] = "/tmp/mfd-jobs-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  StreamBuilder fax;
  fax.page(1728, 40, {pbmtojbg85(pattern(1728, 40, 0), 1728, 40)});
  const std::vector<uint8_t> faxStream = fax.finish();
  const std::vector<uint8_t> plain{'%', 'P', 'D', 'F', '\n'};
  std::string error;
  const std::string first = mfd::storePrintJob(folder, faxStream, error);
  const std::string second = mfd::storePrintJob(folder, plain, error);
  EXPECT_EQ(first, std::string(folder) + "/job-001") << error;
  EXPECT_EQ(second, std::string(folder) + "/job-002") << error;
  struct stat info {};
  ASSERT_EQ(stat((first + "/stream").c_str(), &info), 0);
  // The 0600 comes from mkstemp, and the rename to the final name keeps it.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(static_cast<size_t>(info.st_size), faxStream.size());
  EXPECT_EQ(stat((first + "/page-001.png").c_str(), &info), 0);
  EXPECT_EQ(stat((first + "/fax-report.txt").c_str(), &info), 0);
  EXPECT_EQ(stat((second + "/stream").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 5);
  EXPECT_NE(stat((second + "/fax-report.txt").c_str(), &info), 0);  // not a fax
  // mkdir fails here with something other than EEXIST, so the store gives up at the first number
  // instead of trying the next; that is why the error names job-001.
  EXPECT_TRUE(mfd::storePrintJob(std::string(folder) + "/missing", plain, error).empty());
  EXPECT_NE(error.find("/missing/job-001"), std::string::npos) << error;
  std::filesystem::remove_all(folder);
}

TEST(FaxPages, PngShowsInkAsItsColour) {
  // Row 0: K ink at pixel 0; on the colour page C ink at pixel 8, Y ink at pixel 16.
  std::vector<uint8_t> k(216 * 2, 0);
  k[0] = 0x80;
  mfd::FaxPageIn grey;
  grey.width = 1728;
  grey.lines = 2;
  std::string decodeError;
  ASSERT_TRUE(mfd::decodeJbigPlane(pbmtojbg85(k, 1728, 2), 1728, 2, grey.planes[0], decodeError));
  // The copy brings the page size along. Its planes[0] holds K, but on a colour page that slot is
  // Y, so Y is decoded into it and K goes to planes[3].
  mfd::FaxPageIn colour = grey;
  colour.colour = true;
  std::vector<uint8_t> c(216 * 2, 0), y(216 * 2, 0), none(216 * 2, 0);
  c[1] = 0x80;
  y[2] = 0x80;
  std::string error;
  ASSERT_TRUE(mfd::decodeJbigPlane(pbmtojbg85(y, 1728, 2), 1728, 2, colour.planes[0], error));
  ASSERT_TRUE(mfd::decodeJbigPlane(pbmtojbg85(none, 1728, 2), 1728, 2, colour.planes[1], error));
  ASSERT_TRUE(mfd::decodeJbigPlane(pbmtojbg85(c, 1728, 2), 1728, 2, colour.planes[2], error));
  colour.planes[3] = grey.planes[0];

  const std::string greyPath = buildPath("devices/mfd/fax/tests-grey.png");
  const std::string colourPath = buildPath("devices/mfd/fax/tests-colour.png");
  ASSERT_TRUE(mfd::writePagePng(grey, greyPath, error)) << error;
  ASSERT_TRUE(mfd::writePagePng(colour, colourPath, error)) << error;
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> g = readPng(greyPath, w, h);
  EXPECT_EQ(w, 1728u);
  EXPECT_EQ(h, 2u);
  // Two pixels of three equal bytes: ink at pixel 0 is black, and pixel 1 is bare paper.
  EXPECT_EQ(std::vector<uint8_t>(g.begin(), g.begin() + 6), (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));
  std::vector<uint8_t> rgb = readPng(colourPath, w, h);
  auto pixel = [&](size_t x) {
    return std::vector<uint8_t>(rgb.begin() + long(3 * x), rgb.begin() + long(3 * x + 3));
  };
  EXPECT_EQ(pixel(0), (std::vector<uint8_t>{0, 0, 0}));
  // Cyan ink takes away only red; at pixel 16 yellow takes away only blue.
  EXPECT_EQ(pixel(8), (std::vector<uint8_t>{0, 255, 255}));
  EXPECT_EQ(pixel(16), (std::vector<uint8_t>{255, 255, 0}));
  EXPECT_EQ(pixel(24), (std::vector<uint8_t>{255, 255, 255}));
}

TEST(FaxJobReader, MalformedStreamsAreRefused) {
  StreamBuilder good;
  good.page(1728, 8, {pbmtojbg85(pattern(1728, 8, 1), 1728, 8)});
  const std::vector<uint8_t> whole = good.finish();
  const std::string text(whole.begin(), whole.end());
  // The edits below count from this record's ESC byte; the plane's data starts 64 bytes later.
  const size_t page = text.find("\x1bPS<");
  auto edited = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> copy = whole;
    copy[at] = value;
    return copy;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
  } cases[] = {
      {"empty", {}},
      {"no job line", std::vector<uint8_t>(whole.begin() + 1, whole.end())},
      {"cut inside the plane", std::vector<uint8_t>(whole.begin(), whole.begin() + long(page) + 80)},
      {"no job end", std::vector<uint8_t>(whole.begin(), whole.end() - 10)},
      {"width the device does not take", edited(page + 5, 0x07)},
      {"lines without their data", edited(page + 10, 0x7F)},
      {"grey sizes that disagree", edited(page + 43, 0x7F)},
      {"plane that is not JBIG", edited(page + 64 + 21, 0xFF)},
      {"unknown record", edited(page + 2, 'X')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh for each case, so an error left by one cannot satisfy the check of the next.
    mfd::FaxJobIn job;
    std::string error;
    EXPECT_FALSE(mfd::readFaxJob(c.stream, job, error));
    EXPECT_FALSE(error.empty());
  }
}
