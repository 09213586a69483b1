// The test host against a small data source, and the bitmap layout against netpbm's BMP reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/TestSupport.h"
#include "twain/host/host.h"
#include "twain/platform.h"

namespace {

using testsupport::RunProgram;

std::string FakeSource() { return std::string(FAKE_SOURCE_PATH); }

// Must stay the same formula as the fake source's Sample; rows count from the top and bytes run
// red, green, blue.
std::uint8_t Sample(std::uint32_t row, std::uint32_t byte) {
  return static_cast<std::uint8_t>(row * 40 + byte);
}

// Reads a plain (ASCII) PNM as netpbm writes it: magic, width, height, maxval, samples.
std::vector<int> ReadPlainPnm(const std::string& path, int& w, int& h) {
  std::ifstream in(path);
  std::string magic;
  int maxval = 0;
  in >> magic >> w >> h;
  // A P1 header has no maxval; reading one would swallow the first bits.
  if (magic != "P1") in >> maxval;
  std::vector<int> v;
  if (magic == "P1") {  // bits may follow each other without blanks
    char ch;
    while (in >> ch)
      if (ch == '0' || ch == '1') v.push_back(ch - '0');
    return v;
  }
  int x;
  while (in >> x) v.push_back(x);
  return v;
}

// Each test gets a fresh host with the fake source loaded and opened. A failed assertion in SetUp
// keeps the test's body from running.
class HostTest : public ::testing::Test {
 protected:
  twainhost::Host host{"host test"};
  void SetUp() override {
    ASSERT_TRUE(host.Load(FakeSource())) << host.error();
    ASSERT_EQ(host.OpenDS(), TWRC_SUCCESS);
  }
};

}  // namespace

TEST(ItemSize, EveryContainerItemTypeHasItsSize) {
  // The string types hold more than their names say: 32 + 2, 64 + 2 and 128 + 2 bytes, but 255 +
  // 1. The last two rows are type numbers without a size, for which the answer is 0.
  const struct {
    TW_UINT16 type;
    std::size_t bytes;
  } cases[] = {{TWTY_INT8, 1},   {TWTY_UINT8, 1},    {TWTY_INT16, 2},    {TWTY_UINT16, 2}, {TWTY_BOOL, 2},
               {TWTY_INT32, 4},  {TWTY_UINT32, 4},   {TWTY_FIX32, 4},    {TWTY_FRAME, 16}, {TWTY_STR32, 34},
               {TWTY_STR64, 66}, {TWTY_STR128, 130}, {TWTY_STR255, 256}, {0x000d, 0},      {0xFFFF, 0}};
  for (const auto& c : cases) EXPECT_EQ(twain::ItemSize(c.type), c.bytes) << "type " << c.type;
}

TEST(HostLoad, ReportsWhatFailed) {
  twainhost::Host host;
  EXPECT_FALSE(host.Load("/nonexistent/none.ds"));
  EXPECT_NE(host.error().find("/nonexistent/none.ds"), std::string::npos);
  EXPECT_FALSE(host.Load(TWAINHOST_LIBRARY_PATH));  // a library without DS_Entry
  EXPECT_NE(host.error().find("DS_Entry"), std::string::npos);
}

TEST_F(HostTest, ReadyNoticeComesFromTheSourcesAssignedIdToThisHost) {
  // Enabling without the source's window makes the fake source send its notice before the call
  // returns, so the test can look for it at once.
  ASSERT_EQ(host.Enable(false), TWRC_SUCCESS);
  ASSERT_EQ(host.notices.size(), 1u);
  EXPECT_EQ(host.notices[0].msg, MSG_XFERREADY);
  EXPECT_EQ(host.notices[0].originId, host.source().Id);
  EXPECT_EQ(host.notices[0].destId, host.app().Id);
  // Without this check, ids left at 0 on both sides would pass the comparison above.
  EXPECT_NE(host.source().Id, 0u);
}

TEST_F(HostTest, MemoryTransferReassemblesRowsWhateverTheBuffer) {
  // Against rows of 21 bytes: 5 splits each row, 21 fits one exactly, 22 leaves a byte over, 64
  // takes three rows and then two, and 1000 takes the page in one call.
  for (TW_UINT32 buffer : {5u, 21u, 22u, 64u, 1000u}) {
    for (bool asHandle : {false, true}) {
      SCOPED_TRACE("buffer " + std::to_string(buffer) + (asHandle ? " handle" : " pointer"));
      ASSERT_EQ(host.Enable(false), TWRC_SUCCESS);
      twainhost::Image image;
      ASSERT_EQ(host.MemoryTransfer(image, buffer, asHandle), TWRC_XFERDONE);
      ASSERT_EQ(image.width, 7);
      ASSERT_EQ(image.height, 5);
      for (std::uint32_t r = 0; r < 5; ++r)
        for (std::uint32_t i = 0; i < 21; ++i)
          ASSERT_EQ(image.pixels[r * 21 + i], Sample(r, i)) << r << "," << i;
      TW_UINT16 count;
      // Ending the transfer and disabling bring the source back to its opened state; the next
      // round's Enable starts the page from its first row.
      host.EndXfer(count);
      host.Disable();
    }
  }
}

TEST_F(HostTest, NativeTransferDecodesTheBitmap) {
  ASSERT_EQ(host.Enable(false), TWRC_SUCCESS);
  twainhost::Image image;
  ASSERT_EQ(host.NativeTransfer(image), TWRC_XFERDONE);
  ASSERT_EQ(image.width, 7);
  // The bitmap header stores whole pixels per metre: 100 dpi is about 3937.008, and 3937 comes
  // back as 99.9998.
  EXPECT_NEAR(image.xdpi, 100, 0.1);
  // The source wrote the rows bottom-up and blue first; the host must have undone both.
  for (std::uint32_t r = 0; r < 5; ++r)
    for (std::uint32_t i = 0; i < 21; ++i) ASSERT_EQ(image.pixels[r * 21 + i], Sample(r, i));
}

// The bitmap of a native transfer, in a BMP file, read by netpbm's own reader.
TEST(Dib, NetpbmReadsTheLayout) {
  struct Case {
    std::uint16_t bits;
    std::int32_t width;
  };
  // Each width leaves a row that needs padding: 13 bits take 2 bytes, 5 pixels take 5 and 3 colour
  // pixels take 9, which become 4, 8 and 12.
  for (Case c : {Case{1, 13}, Case{8, 5}, Case{24, 3}}) {
    SCOPED_TRACE(c.bits);
    twain::DibInfo info{c.width, 3, c.bits, 3937, 3937};
    std::size_t size = twain::DibSize(info);
    ASSERT_GT(size, 0u);
    std::vector<std::uint8_t> dib(size);
    twain::WriteDibHeader(dib.data(), info);
    std::size_t stride = twain::DibRowBytes(c.width, c.bits);
    // Counting back from the end skips the header and any colour table, whatever the table's size
    // at this depth.
    std::size_t pixelsAt = size - stride * 3;
    // Top row r holds value 10 * r + c in every sample (1 bit: pixel c white when c is odd).
    for (int r = 0; r < 3; ++r) {
      // The bottom row is stored first, so top row 0 lands at index 2.
      std::uint8_t* row = &dib[pixelsAt + (2 - r) * stride];
      for (int x = 0; x < c.width; ++x) {
        if (c.bits == 1) {
          // The leftmost pixel is the highest bit: x = 9 sets 0x40 in byte 1. The OR relies on the
          // vector starting out zeroed.
          if (x % 2) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        } else if (c.bits == 8)
          row[x] = static_cast<std::uint8_t>(10 * r + x);
        else
          for (int s = 0; s < 3; ++s) row[3 * x + s] = static_cast<std::uint8_t>(10 * r + x + s);
      }
    }
    twain::DibInfo back;
    ASSERT_TRUE(twain::ReadDibHeader(dib.data(), back));
    EXPECT_EQ(back.width, c.width);
    EXPECT_EQ(back.bitCount, c.bits);

    testsupport::TempFolder folder("twainhost");
    const std::string& dir = folder.path;
    std::string bmp = dir + "/image.bmp", out = dir + "/image.pnm";
    // The 14-byte BMP file header that a bare bitmap lacks: the magic, the file's size at byte 2
    // and the offset of the pixels at byte 10. The other bytes stay zero.
    std::vector<std::uint8_t> file(14, 0);
    std::uint32_t total = static_cast<std::uint32_t>(14 + size),
                  offset = static_cast<std::uint32_t>(14 + pixelsAt);
    file[0] = 'B';
    file[1] = 'M';
    std::memcpy(&file[2], &total, 4);
    std::memcpy(&file[10], &offset, 4);
    file.insert(file.end(), dib.begin(), dib.end());
    std::ofstream(bmp, std::ios::binary)
        .write(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
    std::string raw = dir + "/image.raw.pnm";
    ASSERT_EQ(RunProgram({"bmptopnm", bmp}, raw), 0);
    // The plain form is what ReadPlainPnm can parse; bmptopnm's output goes through this second
    // program to get it.
    ASSERT_EQ(RunProgram({"pnmtoplainpnm", raw}, out), 0);
    unlink(raw.c_str());
    int w = 0, h = 0;
    std::vector<int> v = ReadPlainPnm(out, w, h);
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, 3);
    // One sample per pixel at 8 bits also checks the colour table: netpbm writes a grey map only
    // when the table's colours are grey.
    ASSERT_EQ(v.size(), static_cast<std::size_t>(3 * c.width * (c.bits == 24 ? 3 : 1)));
    // In colour, (2 - s) turns blue-first bytes into red-first samples: pixel r = 1, x = 2 was
    // stored as 12, 13, 14 and reads back as 14, 13, 12.
    for (int r = 0; r < 3; ++r)
      for (int x = 0; x < c.width; ++x) {
        if (c.bits == 1)
          ASSERT_EQ(v[r * c.width + x], x % 2 ? 0 : 1);  // PBM: 1 = black
        else if (c.bits == 8)
          ASSERT_EQ(v[r * c.width + x], 10 * r + x);
        else
          for (int s = 0; s < 3; ++s) ASSERT_EQ(v[3 * (r * c.width + x) + s], 10 * r + x + (2 - s));
      }
    unlink(bmp.c_str());
    unlink(out.c_str());
    rmdir(dir.c_str());
  }
}

TEST(Dib, RefusesShapesThatDoNotFit) {
  // Refused in turn: a width of zero, a depth of 16 bits, and a size of 3 * 2^44 bytes, far beyond
  // a 32-bit count.
  EXPECT_EQ(twain::DibSize({0, 5, 24, 0, 0}), 0u);
  EXPECT_EQ(twain::DibSize({5, 5, 16, 0, 0}), 0u);
  EXPECT_EQ(twain::DibSize({1 << 24, 1 << 20, 24, 0, 0}), 0u);
  // 303 bytes round up to 304; 17 bits need 3 bytes, which round up to 4.
  EXPECT_EQ(twain::DibRowBytes(101, 24), 304u);
  EXPECT_EQ(twain::DibRowBytes(17, 1), 4u);
}

TEST(Pnm, NetpbmReadsWhatTheHostWrites) {
  testsupport::TempFolder folder("twainhost");
  const std::string& dir = folder.path;
  struct Case {
    std::uint16_t bits;
    const char* magic;
  };
  for (Case c : {Case{1, "P1"}, Case{8, "P2"}, Case{24, "P3"}}) {
    twainhost::Image image;
    image.width = 10;
    image.height = 2;
    image.bitsPerPixel = c.bits;
    image.pixels.assign(image.RowBytes() * 2, 0);
    // Colour has the most bytes, 10 * 2 * 3 = 60, so the counter fits a byte and each sample
    // equals its own index.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
      image.pixels[i] = static_cast<std::uint8_t>(c.bits == 1 ? 0xA5 : i);
    std::string path = dir + "/p.pnm", plain = dir + "/p.txt";
    ASSERT_TRUE(twainhost::WritePnm(path, image));
    ASSERT_EQ(RunProgram({"pnmtoplainpnm", path}, plain), 0);
    int w, h;
    std::vector<int> v = ReadPlainPnm(plain, w, h);
    ASSERT_EQ(w, 10);
    ASSERT_EQ(h, 2);
    // At 1 bit the buffer's size counts packed bytes, so the 20 pixels are given as a number.
    ASSERT_GE(v.size(), static_cast<std::size_t>(c.bits == 1 ? 20 : image.pixels.size()));
    if (c.bits == 1) {
      // 0xA5 is 10100101: pixel 0 is the top bit, 1, and so must read as 0. This looks at the
      // first byte of the top row.
      for (int x = 0; x < 8; ++x) EXPECT_EQ(v[x], (0xA5 >> (7 - x)) & 1 ? 0 : 1);  // 1 = white becomes PBM 0
    } else {
      for (std::size_t i = 0; i < image.pixels.size(); ++i) ASSERT_EQ(v[i], static_cast<int>(i));
    }
    unlink(path.c_str());
    unlink(plain.c_str());
  }
  // rmdir takes only an empty folder, so each round removes its files first.
  rmdir(dir.c_str());
}
