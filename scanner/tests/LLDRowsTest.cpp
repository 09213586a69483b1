// Rows read through the driver bridge and the colour library stand-ins equal the chart under its rule.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "scanner/BundleHelpers.h"
#include "scanner/CautionAlert.h"
#include "scanner/LLDOperator.h"
#include "scanner/MainSetting.h"
#include "scanner/RvdCms.h"

using namespace scanner;

namespace {

// DXLLD_LIBRARY_DIR must be set here; there is no fallback to the current directory.
std::string DriverPath() { return std::string(std::getenv("DXLLD_LIBRARY_DIR")) + "/DXLLD.dylib"; }

// The driver's chart at native coordinates on page 0.
void ChartPixel(bool colour, int x, int y, std::uint8_t* out) {
  if (colour) {
    out[0] = static_cast<std::uint8_t>(x % 256);
    out[1] = static_cast<std::uint8_t>(y % 256);
    // Red and green repeat every 256 pixels, so blue records which block the pixel is in. At x =
    // 300, y = 560 the pixel is 44, 48 and 16 * 1 + 2 = 18.
    out[2] = static_cast<std::uint8_t>((16 * (x / 256) + y / 256) % 256);
  } else {
    // One step down adds 2 and one step right adds 1, so a row that is off by one line does not
    // match. At x = 150, y = 140 the value is 430 % 256 = 174.
    out[0] = static_cast<std::uint8_t>((x + 2 * y) % 256);
  }
}

// Both libraries loaded the way the data source loads them, from its bundle's Resources folder.
class Rows : public ::testing::Test {
 protected:
  // Builds just enough of a bundle for the lookup, with a link to the colour library in Resources.
  // The link has to exist before InitDllInterface searches the bundle.
  void SetUp() override {
    const std::filesystem::path bundle = prefs.root() / "halvor7twn.ds";
    std::filesystem::create_directories(bundle / "Contents" / "Resources");
    std::filesystem::create_symlink(std::getenv("HALVOR7CL_LIBRARY"),
                                    bundle / "Contents" / "Resources" / "halvor7cl.dylib");
    m_bundle = core::Bundle::open(bundle.string());
    ASSERT_TRUE(g_RvdCms.InitDllInterface(m_bundle.get()));
    ASSERT_TRUE(op.InitInterface(DriverPath()));
    op.SetWaits({[] {}, [] {}});
  }
  void TearDown() override {
    // g_RvdCms is shared by the tests, and Scan can return early with its colour job started, so
    // the job is ended here as well.
    g_RvdCms.EndRVDCMS();
    op.DevMon_Close();
  }
  // Scans an area at a resolution; every row as read, in rows of the colour job's row size.
  std::vector<std::vector<std::uint8_t>> Scan(int res, int left, int top, int width, int length, bool colour,
                                              const std::string& colourKnobs = "") {
    // A log per scan: a new configuration text gives the scan a fresh simulated scanner.
    const std::string log = "dxlld-" + std::to_string(res) + (colour ? "c" : "g") + ".log";
    driverEnv.emplace("DXLLD_SIM", "usb=1;log=" + (prefs.root() / log).string());
    colourEnv.emplace("HALVOR7CL_SIM", colourKnobs);
    std::vector<std::vector<std::uint8_t>> rows;
    char none[kAddressTextBytes] = "";
    // Failures up to the start of the page return no rows, so callers check the row count before
    // they look at pixels.
    if (op.DevMon_Open(false, none, 0) != 0) return rows;
    _ScanParameter p{};
    p.XResolution = p.YResolution = static_cast<std::uint16_t>(res);
    p.Left = static_cast<std::uint16_t>(left);
    p.Top = static_cast<std::uint16_t>(top);
    p.Width = static_cast<std::uint16_t>(width);
    p.Length = static_cast<std::uint16_t>(length);
    p.ColorCode = colour ? kScanColorRGB : kScanColorGray;
    p.BitsPerPixel = colour ? 24 : 8;
    if (op.DevMon_SetScanParameter(&p) != 0) return rows;
    _MainSetting settings = MakeDefaultMainSettings();
    settings.basicScanning.nImageType = colour ? 2 : 1;
    // Has to follow DevMon_SetScanParameter, which works out m_fXScale, and come before the reads,
    // which need the job and its row size.
    if (ImageColorAdjustStart(settings, p, false, op.m_fXScale) < 0) return rows;
    if (op.DevMon_StartScan(true) != 0) return rows;
    const std::uint32_t rowBytes = static_cast<std::uint32_t>(g_RvdCms.RowBytes());
    for (int r = 0; r < length; ++r) {
      std::vector<std::uint8_t> row(rowBytes, 0xAB);  // stale bytes the read must not leave
      std::uint32_t count = 0;
      // A failed or short read ends the scan with fewer rows than requested, which the caller's
      // size check reports.
      if (op.DevMon_ReadDataScale(row.data(), rowBytes, &count) != 0 || count != rowBytes) break;
      rows.push_back(row);
    }
    op.DevMon_StopScan(false);
    g_RvdCms.EndRVDCMS();
    op.DevMon_Close();
    return rows;
  }

  lldtest::PreferencesFolder prefs;
  std::optional<lldtest::ScopedEnv> driverEnv, colourEnv;
  std::shared_ptr<core::Bundle> m_bundle;
  CRecordingCautionAlert alerts;
  CCautionAlertScope alertScope{alerts};
  CLLDOperator op;
};

TEST_F(Rows, EqualTheChartAtEveryResolution) {
  // The offsets move the area away from the chart's origin. At 75 dpi it starts at native 600,
  // 560, where blue is already 16 * 2 + 2 = 34, so a lost offset cannot go unnoticed.
  const int width = 41, length = 30, left = 150, top = 140;
  for (int res : {75, 100, 150, 200, 300, 301, 600}) {
    for (bool colour : {true, false}) {
      SCOPED_TRACE(std::to_string(res) + (colour ? " dpi colour" : " dpi grey"));
      const std::vector<std::vector<std::uint8_t>> rows = Scan(res, left, top, width, length, colour);
      ASSERT_EQ(rows.size(), static_cast<std::size_t>(length)) << "one row per requested line";
      // Scan has already ended the job, so this relies on the record staying readable after
      // EndRVDCMS. The driver's native record likewise outlasts the close.
      const RVDCOLOR& job = g_RvdCms.JobRecord();
      const int htWidth = job.HTWidth, scaleX = job.HTScaleX, scaleY = job.HTScaleY;
      // Scales are in ten-thousandths, and the last native pixel is left out. With 165 native
      // pixels and a scale of 2500 this gives 164 * 2500 / 10000 = 41. Bytes beyond this width are
      // not compared.
      const int outWidth = std::min(width, ((htWidth - 1) * scaleX) / 10000);
      ASSERT_GT(outWidth, 0);
      const int nativeLeft = op.m_ScanParameter.Left, nativeTop = op.m_ScanParameter.Top;
      const int bytes = colour ? 3 : 1;
      for (int r = 0; r < length; ++r) {
        const int line = static_cast<int>((static_cast<long>(r) * 10000) / scaleY);
        for (int c = 0; c < outWidth; ++c) {
          const int pixel = (c * 10000) / scaleX;
          std::uint8_t expected[3];
          ChartPixel(colour, nativeLeft + pixel, nativeTop + line, expected);
          ASSERT_EQ(0, std::memcmp(rows[r].data() + c * bytes, expected, bytes))
              << "row " << r << " pixel " << c << " (native line " << line << ", pixel " << pixel << ")";
        }
      }
    }
  }
  EXPECT_TRUE(alerts.m_shown.empty());
}

TEST_F(Rows, RowsTheLibraryHoldsBackAreWhiteNeverStale) {
  // The library keeps back its last three rows. The reads for them still succeed with a full
  // count, since Scan would otherwise have stopped at seven.
  const std::vector<std::vector<std::uint8_t>> rows = Scan(300, 0, 0, 16, 10, false, "hold=3");
  ASSERT_EQ(rows.size(), 10u);
  for (int r = 0; r < 7; ++r) {
    // At 300 dpi from the origin, rows and pixels match the native ones one to one, so the grey
    // chart formula applies directly.
    for (int c = 0; c < 16; ++c) ASSERT_EQ(rows[r][c], (c + 2 * r) % 256) << "row " << r << " pixel " << c;
  }
  for (int r = 7; r < 10; ++r)
    EXPECT_EQ(rows[r], std::vector<std::uint8_t>(rows[r].size(), 0xFF)) << "row " << r;
}

}  // namespace

namespace {

TEST_F(Rows, PreviewKeepsTheNativeLinesInTheirPlaces) {
  // The preview scans 75 dpi colour rows from 300 dpi lines: four lines a row, each kept at a stride
  // of four rows; the raw buffer is exactly that big, so a line written past its place is caught.
  const int width = 40, length = 5;
  driverEnv.emplace("DXLLD_SIM", "usb=1;log=" + (prefs.root() / "preview.log").string());
  colourEnv.emplace("HALVOR7CL_SIM", "");
  char none[kAddressTextBytes] = "";
  ASSERT_EQ(op.DevMon_Open(false, none, 0), 0);
  _ScanParameter p{};
  p.XResolution = p.YResolution = 75;
  p.Width = width;
  p.Length = length;
  p.ColorCode = kScanColorRGB;
  p.BitsPerPixel = 24;
  ASSERT_EQ(op.DevMon_SetScanParameter(&p), 0);
  _MainSetting settings = MakeDefaultMainSettings();
  ASSERT_GE(ImageColorAdjustStart(settings, p, false, op.m_fXScale), 0);
  ASSERT_EQ(op.DevMon_StartScan(true), 0);
  const std::uint32_t rowBytes = static_cast<std::uint32_t>(g_RvdCms.RowBytes());
  // With rows of 120 bytes a raw line takes 480, or 160 pixels. That is one fewer than the 4 * 40
  // + 1 = 161 in a native line, so the extra pixel must not spill into the next line's place.
  const std::size_t stride = 4 * rowBytes;
  std::vector<std::uint8_t> raw(4 * length * stride, 0xAB);
  std::size_t at = 0;
  for (int r = 0; r < length; ++r) {
    std::vector<std::uint8_t> row(rowBytes, 0xAB);
    std::uint32_t kept = 0;
    ASSERT_EQ(op.DevMon_ReadDataScalePreview(row.data(), raw.data() + at, rowBytes, &kept), 0) << r;
    ASSERT_LE(at + kept, raw.size());
    // Each call reports how many raw bytes it kept, and the caller moves its own write position by
    // that amount.
    at += kept;
    for (int c = 0; c < width; ++c) {
      std::uint8_t expected[3];
      ChartPixel(true, 4 * c, 4 * r, expected);
      ASSERT_EQ(0, std::memcmp(row.data() + 3 * c, expected, 3)) << "row " << r << " pixel " << c;
    }
  }
  EXPECT_EQ(at, raw.size()) << "four native lines a row";
  // Checked after the last read, so a later line that overwrote an earlier one would be found as
  // well.
  for (int line = 0; line < 4 * length; ++line) {
    for (std::size_t x = 0; x < stride / 3; ++x) {
      std::uint8_t expected[3];
      ChartPixel(true, static_cast<int>(x), line, expected);
      ASSERT_EQ(0, std::memcmp(raw.data() + line * stride + 3 * x, expected, 3)) << "line " << line;
    }
  }
  EXPECT_TRUE(alerts.m_shown.empty());
}

}  // namespace
