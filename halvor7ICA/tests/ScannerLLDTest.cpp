// Tests of the driver wrapper's pure parts: the scan-time file, the spacing, clamps and 1-bit rows.
#include "halvor7ICA/ScannerLLD.h"

#include <gtest/gtest.h>

#include "testsupport/TestSupport.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace halvor7ica {

namespace {

namespace fs = std::filesystem;

class TimeFile : public ::testing::Test {
 protected:
  void WriteBytes(const std::string& bytes) { std::ofstream(m_path, std::ios::binary) << bytes; }
  testsupport::TempFolder m_temp{"icatime"};
  fs::path m_folder = m_temp.path;
  std::string m_path = (m_folder / "ICAOldTime.dat").string();
};

TEST_F(TimeFile, RoundTripsAndRefusesWhatIsNotOneFiniteValue) {
  EXPECT_EQ(ReadOldTime(m_path), 0);  // missing
  ASSERT_TRUE(WriteOldTime(m_path, 1234.5));
  EXPECT_EQ(ReadOldTime(m_path), 1234.5);

  double nan = std::numeric_limits<double>::quiet_NaN();
  WriteBytes(std::string(reinterpret_cast<const char*>(&nan), sizeof nan));
  EXPECT_EQ(ReadOldTime(m_path), 0);
  WriteBytes("123456789");  // nine bytes
  EXPECT_EQ(ReadOldTime(m_path), 0);

  std::string target = (m_folder / "elsewhere").string();
  double value = 99;
  std::ofstream(target, std::ios::binary).write(reinterpret_cast<const char*>(&value), sizeof value);
  fs::remove(m_path);
  fs::create_symlink(target, m_path);
  EXPECT_EQ(ReadOldTime(m_path), 0);  // never through a symbolic link
}

TEST_F(TimeFile, IsTheUsersOwnAndReadOnlyByIt) {
  ASSERT_TRUE(WriteOldTime(m_path, 1234.5));
  struct stat st {};
  ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  if (::geteuid() != 0) GTEST_SKIP() << "handing the file to another user needs root";
  ASSERT_EQ(::chown(m_path.c_str(), 65534, 65534), 0);
  EXPECT_EQ(ReadOldTime(m_path), 0) << "another user's file is ignored";
}

TEST_F(TimeFile, ScansKeepTwelveSecondsApartAndNeverWaitLonger) {
  struct Case {
    double lastEndAgo;  // seconds before now; negative: in the future
    double expectedWait;
  };
  const Case cases[] = {{5, 7}, {12, 0}, {100, 0}, {-5, 12}};
  for (const Case& c : cases) {
    double now = 10000;
    double slept = 0;
    ScannerLLD lld;
    lld.m_timeFilePath = m_path;
    lld.m_now = [&] { return now; };
    lld.m_sleep = [&](double s) {
      now += s;
      slept += s;
    };
    ASSERT_TRUE(WriteOldTime(m_path, now - c.lastEndAgo));
    // No driver is loaded: the open fails at once after the spacing (network flatbed: no retries).
    EXPECT_EQ(lld.startScan(0, 0, 100, 100, 1, 300, 300, 0, 0, "", ""), -1);
    EXPECT_EQ(slept, c.expectedWait) << "last end " << c.lastEndAgo << " s ago";
  }
}

TEST(ScanParameter, ClampsToTheGlassAndTheFeeder) {
  struct Case {
    double x, y, w, h;
    int method;
    int left, top, width, length;
  };
  const Case cases[] = {
      {3000, 0, 100, 100, 0, 2546, 0, 4, 100},  // left beyond 8.5 in: 8.5 in - 4, width to the edge
      {0, 0, 2550, 3510, 0, 0, 0, 2550, 3509},  // 11.7 in at 300 dpi is 3509 lines
      {0, 0, 2550, 6000, 1, 0, 0, 2550, 5100},  // the feeder's 17 in
      {0, 0, 3, 3, 0, 0, 0, 4, 4},              // degenerate sizes grow to 4
  };
  for (const Case& c : cases) {
    _ScanParameter p = FillScanParameter(c.x, c.y, c.w, c.h, 2, 300, 300, c.method);
    EXPECT_EQ(p.Left, c.left);
    EXPECT_EQ(p.Top, c.top);
    EXPECT_EQ(p.Width, c.width);
    EXPECT_EQ(p.Length, c.length);
    EXPECT_EQ(p.ScanFrom, c.method);
  }
  EXPECT_EQ(FillScanParameter(0, 0, 10, 10, 0, 300, 300, 0).ColorCode, kScanColorGray);
  EXPECT_EQ(FillScanParameter(0, 0, 10, 10, 2, 300, 300, 0).BitsPerPixel, 24);
}

TEST(BlackAndWhite, ExpandsMsbFirst) {
  std::uint8_t row[12] = {0x80, 0x40};
  ExpandBlackAndWhite(row, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(row[i], (i == 0 || i == 9) ? 255 : 0) << "pixel " << i;
}

}  // namespace

}  // namespace halvor7ica
