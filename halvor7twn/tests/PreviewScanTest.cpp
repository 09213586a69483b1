// The preview scan against a fake bridge: buffer sizes, redraws, the failure table, bad row counts.
#include <gtest/gtest.h>

#include <cstring>

#include "halvor7twn/PreviewScan.h"

using namespace halvor7twn;

namespace {

// A driver that gives rows of a chart (row y, pixel x: R = x, G = y, B = 200) and can fail on cue.
struct FakeDevice : PreviewDevice {
  // Zero means success for the calls these feed. Rows count from 0, so -1 in failReadAt matches
  // none.
  int failOpen = 0, failParameters = 0, failStart = 0, failReadAt = -1, colorStart = 0;
  // At 16 the reported count equals what ReadRow writes to raw; 32 claims twice as much.
  std::uint32_t countFactor = 16;  // native bytes reported per row, in bytes per row
  std::uint32_t rows = 877, width = 638;
  std::vector<std::string> log;
  // Rows delivered so far, and also the index of the next one.
  std::uint32_t read = 0;
  // Logged before the result is given, so a failed open still shows "open" and the missing "close"
  // can be checked.
  int Open(bool, char*) override {
    log.push_back("open");
    return failOpen;
  }
  int SetScanParameter(_ScanParameter* p) override {
    p->PixelNum = static_cast<std::uint16_t>(width);
    p->LineNum = static_cast<std::uint16_t>(rows);
    return failParameters;
  }
  // Leaves no log entry: a start is seen through the "stop" that follows it.
  int StartScan() override { return failStart; }
  // The failure check comes before any write or count, so failing at row 100 leaves rows 0 to 99
  // delivered and read at 100. Values wrap at 256, as the chart is wider and longer than a byte
  // can count.
  int ReadRow(std::uint8_t* row, std::uint8_t* raw, std::uint32_t bpr, std::uint32_t* count) override {
    if (static_cast<int>(read) == failReadAt) return -1;
    for (std::uint32_t x = 0; x < width; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(x);
      row[3 * x + 1] = static_cast<std::uint8_t>(read);
      row[3 * x + 2] = 200;
    }
    std::memset(raw, 0x11, 16 * bpr);  // what a real driver writes: four native rows
    *count = countFactor * bpr;
    ++read;
    return 0;
  }
  void StopScan() override { log.push_back("stop"); }
  void Close() override { log.push_back("close"); }
  int ColorStart(const scanner::ADJUSTPARAMETER*, float) override { return colorStart; }
  void ColorEnd() override { log.push_back("end colour"); }
  int ColorRow(std::uint8_t*, int) override { return 0; }
  // Leaves the image as the rows were read, so tests can find the chart's values in the slot.
  int ColorForPreview(std::uint8_t*, std::uint8_t*, const scanner::ADJUSTPARAMETER*, float) override {
    log.push_back("neutral");
    return 0;
  }
  int ColorAdjust(std::uint8_t*, const scanner::ADJUSTPARAMETER*) override { return 0; }
  float HorizontalScale() override { return 0.25f; }
};

// 638 pixels of 3 bytes are 1914, padded to a multiple of four: 1916. Times 877 rows that is
// 1680332, and the native buffer is 16 times as large. The log fixes the order: colour ends and
// the neutral image is made before the scanner is stopped and closed.
TEST(PreviewScanTest, TheGlassAt75DpiFillsBuffersOfTheRightSizes) {
  FakeDevice device;
  PreviewSlot slot;
  int redraws = 0;
  PreviewHooks hooks;
  hooks.redraw = [&] { ++redraws; };
  char address[256] = {};
  const _ScanParameter p = PreviewScanParameter();
  EXPECT_EQ(p.XResolution, 75);
  EXPECT_EQ(p.Width, 638);
  EXPECT_EQ(p.Length, 877);
  ASSERT_TRUE(RunPreviewScan(device, p, false, address, slot, hooks));
  EXPECT_EQ(slot.bytesPerRow, 1916u);
  EXPECT_EQ(slot.imageSize, 1680332u);
  EXPECT_EQ(slot.sourceSize, 26885312u);
  EXPECT_EQ(redraws, 44);
  EXPECT_TRUE(slot.exists);
  EXPECT_EQ(device.read, 877u);
  EXPECT_EQ(device.log, (std::vector<std::string>{"open", "end colour", "neutral", "stop", "close"}));
  // The green byte of pixel 5 in the last row holds the row number, 876 - 3 x 256 = 108, which
  // shows rows land at multiples of the padded width.
  EXPECT_EQ(slot.image[876 * 1916 + 3 * 5 + 1], 876 % 256);
}

TEST(PreviewScanTest, RedrawsEveryTwentiethRowAndAfterTheLast) {
  // With 20 rows the twentieth is also the last and is drawn once. 21 rows add a redraw for the
  // last, and 877 give 43 full twenties and one more.
  for (auto [rows, expected] : {std::pair{20u, 1}, {21u, 2}, {40u, 2}, {877u, 44}}) {
    FakeDevice device;
    device.rows = rows;
    PreviewSlot slot;
    int redraws = 0;
    PreviewHooks hooks;
    hooks.redraw = [&] { ++redraws; };
    char address[256] = {};
    ASSERT_TRUE(RunPreviewScan(device, PreviewScanParameter(), false, address, slot, hooks));
    EXPECT_EQ(redraws, expected) << rows << " rows";
  }
}

TEST(PreviewScanTest, FailuresEndWithTheScannerClosed) {
  struct Case {
    const char* name;
    std::function<void(FakeDevice&, PreviewHooks&)> set;
    bool result;
    bool exists;
    // The calls that must follow each failure: "stop" once a start was tried, "close" once the
    // open succeeded, and nothing after a failed open.
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"open", [](FakeDevice& d, PreviewHooks&) { d.failOpen = -1; }, false, false, {"open"}},
      {"parameters",
       [](FakeDevice& d, PreviewHooks&) { d.failParameters = -1; },
       false,
       false,
       {"open", "close"}},
      // A refused start answers false: nothing was scanned.
      {"start",
       [](FakeDevice& d, PreviewHooks&) { d.failStart = -1; },
       false,
       false,
       {"open", "stop", "close"}},
      {"read at row 100",
       [](FakeDevice& d, PreviewHooks&) { d.failReadAt = 100; },
       true,
       true,
       {"open", "end colour", "neutral", "stop", "close"}},
      {"allocation",
       [](FakeDevice&, PreviewHooks& h) {
         // An empty pointer is how the hook reports that memory ran out; the scanner is open by
         // then and must still be closed.
         h.allocate = [](std::size_t) { return std::unique_ptr<std::uint8_t[]>(); };
       },
       false,
       false,
       {"open", "close"}},
      {"twice the row",
       [](FakeDevice& d, PreviewHooks&) { d.countFactor = 32; },
       true,
       true,
       {"open", "end colour", "neutral", "stop", "close"}},
  };
  for (const Case& c : cases) {
    FakeDevice device;
    PreviewHooks hooks;
    c.set(device, hooks);
    // A new slot for each case, so an image from one cannot make the next seem to have one.
    PreviewSlot slot;
    char address[256] = {};
    EXPECT_EQ(RunPreviewScan(device, PreviewScanParameter(), false, address, slot, hooks), c.result)
        << c.name;
    EXPECT_EQ(slot.exists, c.exists) << c.name;
    EXPECT_EQ(device.log, c.log) << c.name;
    if (std::string(c.name) == "read at row 100") {
      EXPECT_EQ(device.read, 100u);
      EXPECT_EQ(slot.image[99 * 1916 + 1], 99) << "the rows read stay";
      EXPECT_EQ(slot.image[100 * 1916 + 1], 0xFF) << "the rest stays white";
    }
    if (std::string(c.name) == "twice the row") {
      // At 32 x 1916 = 61312 bytes claimed per row, the 26885312 bytes of room are used up after
      // about 438 rows, half the page.
      EXPECT_LT(device.read, 877u) << "the loop ends before the room does";
    }
  }
}

TEST(PreviewScanTest, HistogramCountsLuminanceOrOneChannel) {
  PreviewSlot slot;
  slot.width = 3;
  slot.height = 1;
  slot.bytesPerRow = PreviewBytesPerRow(3);
  EXPECT_EQ(slot.bytesPerRow, 12u);
  // Three pixels, pure red, pure green and (10, 20, 30), then three bytes of padding to reach 12.
  slot.image.reset(new std::uint8_t[12]{255, 0, 0, 0, 255, 0, 10, 20, 30, 0, 0, 0});
  // The weighted sum is truncated, not rounded: green's 149.7 counts under 149.
  auto luminance = PreviewHistogram(slot, 2, 0);
  EXPECT_EQ(luminance[0], 0u);    // the row padding is not a pixel
  EXPECT_EQ(luminance[76], 1u);   // 0.299 x 255 = 76.2
  EXPECT_EQ(luminance[149], 1u);  // 0.587 x 255 = 149.7
  EXPECT_EQ(luminance[18], 1u);   // 2.99 + 11.74 + 3.42 = 18.15
  // Channel 2 of the three pixels holds 0, 255 and 20. Channel 3, used for the grey preview below,
  // is blue and finds the 30.
  auto green = PreviewHistogram(slot, 2, 2);
  EXPECT_EQ(green[0], 1u);
  EXPECT_EQ(green[255], 1u);
  EXPECT_EQ(green[20], 1u);
  EXPECT_EQ(PreviewHistogram(slot, 1, 3)[30], 1u) << "grey previews are RGB rows too";
  // A black and white preview yields 256 zero counts.
  auto bw = PreviewHistogram(slot, 0, 0);
  EXPECT_TRUE(std::all_of(bw.begin(), bw.end(), [](std::uint32_t n) { return n == 0; }));
}

}  // namespace
