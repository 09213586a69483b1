// Whole-image transfers (rotation, above 600 dpi) and the Image Capture bridge's one-pixel fallback.
#include "TestSupport.h"
#include "TwainTestSupport.h"
#include "halvor7twn/TwainTransfer.h"
#include "scanner/AccessTocken.h"
#include "scanner/CautionAlert.h"
#include "scanner/LLDOperator.h"
#include "scanner/ScanGlobals.h"

using namespace halvor7twn;
using namespace scanner;

using namespace twaintest;

namespace {

// Runs complete memory transfers through the data source and checks the received bytes against
// formulas for the scanned chart, so a misplaced row, column or colour sample shows up. Start sets
// pixel type, resolution and frame and enables the source; Pull then joins the pieces it is handed
// into one tightly packed image. The tests cover a rotated image, an enlarged one, and the two
// ways a page ends under the Image Capture bridge. A static counter collects the pauses the source
// asks for.
std::uint8_t ChartRGB(long x, long y, int s) {
  if (s == 0) return static_cast<std::uint8_t>(x % 256);
  if (s == 1) return static_cast<std::uint8_t>(y % 256);
  return static_cast<std::uint8_t>((16 * (x / 256) + y / 256) % 256);
}
// Rows weigh twice as much as columns, so swapping the axes changes the value: (3, 1) gives 5 but
// (1, 3) gives 7.
std::uint8_t ChartGrey(long x, long y) { return static_cast<std::uint8_t>((x + 2 * y) % 256); }

class WholeImageTest : public ScanningTest {
 protected:
  void SetUp() override {
    ScanningTest::SetUp();
    // The hook only adds up the seconds and returns at once, so no test waits. It captures
    // nothing, which is why the count is a static member and has to be zeroed for each test.
    g_pfnTransferPause = [](unsigned seconds) { s_paused += seconds; };
    s_paused = 0;
  }
  // A failed ASSERT leaves only this helper, not the calling test, which then runs on with a
  // source that may not be enabled.
  void Start(int type, int dpi, float r, float b) {
    Reach(400);
    ASSERT_EQ(src.SetOne(ICAP_PIXELTYPE, TWTY_UINT16, static_cast<TW_UINT32>(type)), TWRC_SUCCESS);
    // Only the X resolution is set, yet the tests expect the length to follow it: 0.4 inch at 1200
    // dpi must give 480 rows.
    ASSERT_EQ(src.SetOne(ICAP_XRESOLUTION, TWTY_FIX32, FIX32ToItem(FloatToFIX32(static_cast<float>(dpi)))),
              TWRC_SUCCESS);
    ImageLayout.Frame.Right = FloatToFIX32(r);
    ImageLayout.Frame.Bottom = FloatToFIX32(b);
    ASSERT_EQ(src.Enable(false), TWRC_SUCCESS);
  }
  // One image in pieces of `buffer` bytes (7 rows by default); the rows packed in `rowBytes`.
  TW_UINT16 Pull(std::size_t rowBytes, std::size_t rows, std::vector<std::uint8_t>& image,
                 std::size_t buffer = 0) {
    image.assign(rowBytes * rows, 0);
    std::vector<std::uint8_t> mem(buffer ? buffer : rowBytes * 7);
    for (int guard = 0; guard < 100000; ++guard) {
      TW_IMAGEMEMXFER x{};
      x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
      x.Memory.Length = static_cast<TW_UINT32>(mem.size());
      x.Memory.TheMem = mem.data();
      TW_UINT16 rc = src.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
      if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) return rc;
      // A row longer than the buffer arrives in pieces, and XOffset is used as a byte position
      // within the row. A 225-byte row through a 100-byte buffer needs at least three calls. The
      // copy is clipped at the row's end.
      if (x.BytesPerRow > mem.size()) {
        if (x.YOffset < rows && x.XOffset < rowBytes)
          std::memcpy(&image[x.YOffset * rowBytes + x.XOffset], mem.data(),
                      std::min<std::size_t>(x.BytesWritten, rowBytes - x.XOffset));
      } else {
        // Whole rows are BytesPerRow apart in the buffer but are stored rowBytes apart, which
        // drops any padding at their ends.
        for (TW_UINT32 r = 0; r < x.Rows && x.YOffset + r < rows; ++r)
          std::memcpy(&image[(x.YOffset + r) * rowBytes], mem.data() + r * x.BytesPerRow, rowBytes);
      }
      // Checked after the copy, because the call that reports the end also carries image data.
      if (rc == TWRC_XFERDONE) return rc;
    }
    // Reached only when the source never reports an end; the guard turns an endless transfer into
    // a failed comparison.
    return 0xFFFF;
  }
  static inline unsigned s_paused = 0;
};

}  // namespace

// A frame of 1 by 0.5 inch at 150 dpi is 150 by 75 pixels, so the turned image must be 75 by 150.
// Its first pixel comes from scan row 74, column 0, where the chart gives red 0 and green 148.
TEST_F(WholeImageTest, AQuarterTurnSwapsTheImage) {
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string(""));
  Start(2, 150, 1, 0.5f);
  MainScanSettingCore::m_MainSettings.imageOptions.nRotation = 1;  // 90 degrees clockwise
  TW_IMAGEINFO info{};
  ASSERT_EQ(src.Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
  ASSERT_EQ(info.ImageWidth, 75);
  ASSERT_EQ(info.ImageLength, 150);
  std::vector<std::uint8_t> image;
  ASSERT_EQ(Pull(3 * 75, 150, image, 100), TWRC_XFERDONE);  // a buffer smaller than a row
  // Row R, column C of the turned image is the scan's row 74 - C, column R.
  for (long R = 0; R < 150; ++R)
    for (long C = 0; C < 75; ++C)
      for (int s = 0; s < 3; ++s)
        ASSERT_EQ(image[static_cast<std::size_t>(R * 225 + 3 * C + s)], ChartRGB(2 * R, 2 * (74 - C), s))
            << R << "," << C;
}

// Each scanned pixel must appear twice across and twice down. Row 3, column 5 comes from scan row
// 1, column 2, and has the grey value 4.
TEST_F(WholeImageTest, Above600DpiRowsAreEnlargedFromThe600DpiScan) {
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string(""));
  Start(1, 1200, 0.4f, 0.4f);
  TW_IMAGEINFO info{};
  ASSERT_EQ(src.Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
  ASSERT_EQ(info.ImageWidth, 480);
  ASSERT_EQ(info.ImageLength, 480);
  std::vector<std::uint8_t> image;
  ASSERT_EQ(Pull(480, 480, image), TWRC_XFERDONE);
  for (long r = 0; r < 480; ++r)
    for (long c = 0; c < 480; ++c)
      ASSERT_EQ(image[static_cast<std::size_t>(r * 480 + c)], ChartGrey(c / 2, r / 2)) << r << "," << c;
  TW_PENDINGXFERS p{};
  ASSERT_EQ(src.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
  // The same in pieces smaller than a row.
  ResetDataSourceForTests();
  Start(1, 1200, 0.4f, 0.4f);
  // Pull clears the image first, so bytes left from the first pass cannot satisfy this one. With
  // 200 bytes for a 480-byte row it takes the piecewise branch.
  ASSERT_EQ(Pull(480, 480, image, 200), TWRC_XFERDONE);
  for (long r = 0; r < 480; ++r)
    for (long c = 0; c < 480; ++c)
      ASSERT_EQ(image[static_cast<std::size_t>(r * 480 + c)], ChartGrey(c / 2, r / 2)) << r << "," << c;
}

TEST_F(WholeImageTest, ImageCaptureBridgeGetsOneWhitePixelWhenParametersAreRefused) {
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string("refuse=-1"));
  SetHostBundleIdentifier(std::string("com.apple.TWAINBridge"));
  Start(1, 300, 1, 1);
  EXPECT_EQ(gCurrentState, 600);
  TW_IMAGEINFO info{};
  ASSERT_EQ(src.Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
  EXPECT_EQ(info.ImageWidth, 1);
  EXPECT_EQ(info.ImageLength, 1);
  std::vector<std::uint8_t> mem(64, 0);
  TW_IMAGEMEMXFER x{};
  x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
  x.Memory.Length = 64;
  x.Memory.TheMem = mem.data();
  // The call reports a cancel although it delivers the pixel. The buffer started as zeros, so 0xFF
  // shows that the source wrote to it.
  EXPECT_EQ(src.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_CANCEL);
  EXPECT_EQ(mem[0], 0xFF);
  TW_PENDINGXFERS p{};
  ASSERT_EQ(src.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
  EXPECT_EQ(p.Count, 0);
  EXPECT_EQ(gCurrentState, 600);
  EXPECT_FALSE(g_LLD.m_bOpen);
  EXPECT_EQ(s_paused, 0u);  // a failed capture closes without the feeder's pause
}

TEST_F(WholeImageTest, ImageCaptureBridgePausesAfterTheLastPage) {
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string(""));
  SetHostBundleIdentifier(std::string("com.apple.TWAINBridge"));
  Start(1, 300, 1, 0.5f);
  std::vector<std::uint8_t> image;
  ASSERT_EQ(Pull(300, 150, image), TWRC_XFERDONE);
  TW_PENDINGXFERS p{};
  ASSERT_EQ(src.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
  EXPECT_EQ(p.Count, 0);
  EXPECT_EQ(s_paused, 3u);
}
