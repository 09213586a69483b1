// The preview scan's rows, buffers, colour job and histogram.
#include "halvor7twn/PreviewScan.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace halvor7twn {

namespace {

// The bridges of the loaded data source.
class BridgePreviewDevice : public PreviewDevice {
 public:
  // Each override hands its call straight to g_LLD or g_RvdCms and keeps no state, so two of these
  // objects would drive the same device and the same colour job.
  int Open(bool network, char* address) override { return scanner::g_LLD.DevMon_Open(network, address, 0); }
  int SetScanParameter(_ScanParameter* p) override { return scanner::g_LLD.DevMon_SetScanParameter(p); }
  int StartScan() override { return scanner::g_LLD.DevMon_StartScan(true); }
  int ReadRow(std::uint8_t* row, std::uint8_t* raw, std::uint32_t bpr, std::uint32_t* count) override {
    return scanner::g_LLD.DevMon_ReadDataScalePreview(row, raw, bpr, count);
  }
  void StopScan() override { scanner::g_LLD.DevMon_StopScan(false); }
  void Close() override { scanner::g_LLD.DevMon_Close(); }
  int ColorStart(const scanner::ADJUSTPARAMETER* p, float scale) override {
    return scanner::g_RvdCms.ImageColorAdjustStart(p, scale);
  }
  void ColorEnd() override { scanner::g_RvdCms.EndRVDCMS(); }
  int ColorRow(std::uint8_t* row, int n) override { return scanner::g_RvdCms.GetRVDCMSData(row, n); }
  int ColorForPreview(std::uint8_t* d, std::uint8_t* s, const scanner::ADJUSTPARAMETER* p,
                      float scale) override {
    return scanner::g_RvdCms.ImageColorAdjustForPreview(d, s, p, scale);
  }
  int ColorAdjust(std::uint8_t* image, const scanner::ADJUSTPARAMETER* p) override {
    return scanner::g_RvdCms.ImageColorAdjust(image, p);
  }
  float HorizontalScale() override { return scanner::g_LLD.m_fXScale; }
};

// The nothrow form gives null instead of an exception, which is what lets RunPreviewScan close the
// device and clear the slot when memory runs out.
std::unique_ptr<std::uint8_t[]> Allocate(const PreviewHooks& hooks, std::size_t n) {
  if (hooks.allocate) return hooks.allocate(n);
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[n]);
}

}  // namespace

std::unique_ptr<PreviewDevice> MakeBridgePreviewDevice() { return std::make_unique<BridgePreviewDevice>(); }

// At 75 dpi, 638 x 877 pixels is about 8.5 x 11.7 inches. Fields not named here stay zero through
// the value initialisation.
_ScanParameter PreviewScanParameter() {
  _ScanParameter p{};
  p.XResolution = p.YResolution = 75;
  p.Width = 638;
  p.Length = 877;
  p.ColorCode = 4;
  p.ScanFrom = 0;
  p.BitsPerPixel = 24;
  return p;
}

// The parameters arrive by value, so what SetScanParameter writes into them stays in this call.
// The slot is cleared first, so a failed run never leaves an earlier preview behind.
bool RunPreviewScan(PreviewDevice& device, _ScanParameter parameters, bool network, char* address,
                    PreviewSlot& slot, const PreviewHooks& hooks) {
  slot.Clear();
  if (device.Open(network, address) == -1) return false;
  if (device.SetScanParameter(&parameters) == -1) {
    device.Close();
    return false;
  }
  // The size is read only after SetScanParameter has had the record. A width of 638 gives 1914
  // bytes, rounded up to 1916 per row; with 877 rows the image takes 1,680,332 bytes and the
  // source 26,885,312.
  const std::uint32_t w = parameters.PixelNum, h = parameters.LineNum, bpr = PreviewBytesPerRow(w);
  slot.width = w;
  slot.height = h;
  slot.bytesPerRow = bpr;
  slot.imageSize = static_cast<std::size_t>(bpr) * h;
  slot.sourceSize = 16 * slot.imageSize;
  slot.image = Allocate(hooks, slot.imageSize);
  // The large source buffer is not even asked for when the image buffer failed; both failures then
  // meet in the test below.
  slot.source = slot.image ? Allocate(hooks, slot.sourceSize) : nullptr;
  if (!slot.image || !slot.source) {
    device.Close();
    slot.Clear();
    return false;
  }
  // White filling makes rows that are never read look like blank paper, in the preview as well as
  // in the histogram.
  std::memset(slot.image.get(), 0xFF, slot.imageSize);
  std::memset(slot.source.get(), 0xFF, slot.sourceSize);
  scanner::ADJUSTPARAMETER adjust{};
  if (hooks.setAdjustParameter) hooks.setAdjustParameter(adjust);
  // These fields are set after the hook has run, so the window's settings cannot change the
  // geometry. The height is 1 because the job is fed row by row.
  adjust.nWidth = static_cast<std::int32_t>(w);
  adjust.nHeight = 1;
  adjust.nOutputFormat = 2;
  if (device.StartScan() == -1) {
    // Nothing was scanned: the slot keeps its white buffers and the window hears of the failure.
    device.StopScan();
    device.Close();
    return false;
  }
  const float scale = device.HorizontalScale();
  const int job = device.ColorStart(&adjust, scale);
  std::size_t sourcePos = 0, imagePos = 0;
  std::uint32_t row = 0;
  // One image row's share of the source buffer, 30,656 bytes for rows of 1916.
  const std::size_t rowRaw = 16 * static_cast<std::size_t>(bpr);
  for (; row < h && !(hooks.cancel && *hooks.cancel); ++row) {
    // The driver appends up to four native rows: only read while they fit, and end like a failed read
    // on a count the source buffer cannot hold.
    if (slot.sourceSize - sourcePos < rowRaw) break;
    std::uint32_t count = 0;
    if (device.ReadRow(slot.image.get() + imagePos, slot.source.get() + sourcePos, bpr, &count) == -1) break;
    if (count > slot.sourceSize - sourcePos) break;
    sourcePos += count;
    // The image position moves by one row whatever count was, so it stays equal to row * bpr and
    // the rows keep their places.
    imagePos += bpr;
    // For 877 rows this redraws after every twentieth row up to 860 and once more after the last.
    // The hook also drains events, so the cancel flag can change here and is seen before the next
    // row.
    if ((row + 1) % 20 == 0 || row + 1 == h)
      if (hooks.redraw) hooks.redraw();
  }
  // Ending the job lets the rows still queued in the colour library be taken. They continue at the
  // row where the reading loop stopped, and are put in both buffers. A job that did not start is
  // not ended.
  if (job >= 0) {
    device.ColorEnd();
    bool any = false;
    for (; row < h && slot.sourceSize - sourcePos >= bpr; ++row) {
      if (device.ColorRow(slot.image.get() + imagePos, static_cast<int>(bpr)) <= 0) break;
      std::memcpy(slot.source.get() + sourcePos, slot.image.get() + imagePos, bpr);
      sourcePos += bpr;
      imagePos += bpr;
      any = true;
    }
    if (any && hooks.redraw) hooks.redraw();
  }
  // The neutral source image: the raw rows reduced in place to the preview's size.
  scanner::ADJUSTPARAMETER neutral{};
  neutral.nWidth = static_cast<std::int32_t>(w);
  neutral.nHeight = static_cast<std::int32_t>(h);
  neutral.nOutputFormat = 2;
  neutral.nImageType = 2;
  device.ColorForPreview(slot.source.get(), slot.source.get(), &neutral, scale);
  // Set only here, so every earlier return leaves it false; a cancelled or broken-off read still
  // counts as a preview.
  slot.exists = true;
  device.StopScan();
  device.Close();
  return true;
}

// A channel outside 1 to 3 gives the luminance, cut to a whole number: the pixel (10, 20, 30)
// gives 18.15 and counts under 18.
std::array<std::uint32_t, 256> PreviewHistogram(const PreviewSlot& slot, int imageType, int channel) {
  std::array<std::uint32_t, 256> counts{};
  if (imageType == 0 || !slot.image) return counts;
  for (std::uint32_t y = 0; y < slot.height; ++y) {
    // Each row starts from its own offset, so the padding bytes after the last pixel are not
    // counted.
    const std::uint8_t* p = slot.image.get() + static_cast<std::size_t>(y) * slot.bytesPerRow;
    for (std::uint32_t x = 0; x < slot.width; ++x, p += 3) {
      int v = channel >= 1 && channel <= 3 ? p[channel - 1]
                                           : static_cast<int>(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
      ++counts[std::clamp(v, 0, 255)];
    }
  }
  return counts;
}

}  // namespace halvor7twn
