// The scan pipeline: the driver's scan parameters from the settings and layout, whole-image scans,
// rows enlarged from a 600-dpi image, and edge erasing.
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "halvor7twn/NetworkRediscovery.h"
#include "halvor7twn/ScanSettingCore.h"
#include "halvor7twn/TwainColour.h"
#include "halvor7twn/TwainContainer.h"
#include "halvor7twn/TwainDS.h"
#include "halvor7twn/TwainTransfer.h"
#include "scanner/HostQuirks.h"
#include "scanner/LLDOperator.h"
#include "scanner/ScanGlobals.h"

namespace halvor7twn {

using namespace scanner;

namespace {

// The largest image that may be scanned above 2000 dpi (hosts other than "Photoshop").
constexpr double kMostPixels = 218'000'000.0;
// Like the pixel total, this counts only above 2000 dpi: 8.5 inches at 4800 dpi is 40,800 pixels
// and too wide.
constexpr double kMostPixelsPerAxis = 30000.0;

// Feeder paper sizes by settings index, for the scan-button agent: width and height in inches.
struct Paper {
  double width, height;
};
constexpr Paper kFeederPapers[8] = {{210 / 25.4, 297 / 25.4},
                                    {148 / 25.4, 210 / 25.4},
                                    {182 / 25.4, 257 / 25.4},
                                    {8.5, 11.0},
                                    {7.25, 10.5},
                                    {8.5, 13.0},
                                    {8.5, 14.0},
                                    {8.5, 11.69}};

// Rounds up to a multiple of 4: 7650 becomes 7652, and 7652 stays.
std::size_t RoundUp4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

// Bytes of a transfer row of w pixels for an image type (0 1-bit, 1 grey, 2 colour).
std::size_t OutputRowBytes(int imageType, std::size_t w) {
  if (imageType == 0) return (w + 7) / 8;
  return imageType == 1 ? w : 3 * w;
}

// Bytes of a scanned row as the colour library queues it.
std::size_t ScannedRowBytes(int imageType, std::size_t w) { return RoundUp4(imageType == 2 ? 3 * w : w); }

// rows x rowBytes plus `spare`, or 0 when it overflows.
std::size_t ImageBytes(std::size_t rows, std::size_t rowBytes, std::size_t spare) {
  // Dividing before multiplying finds the overflow without causing it. The 0 makes Allocate return
  // null, so an impossible size is reported as lack of memory.
  if (rowBytes != 0 && rows > (std::numeric_limits<std::size_t>::max() - spare) / rowBytes) return 0;
  return rows * rowBytes + spare;
}

std::unique_ptr<std::uint8_t[]> Allocate(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]);
}

// Whitens pixels [from, to) of a row of `pixels` pixels (1-bit rows are most significant bit first).
void Whiten(std::uint8_t* row, int bits, long pixels, long from, long to) {
  // Both ends are trimmed to the row, so callers may pass margins that reach past it; an empty
  // range writes nothing.
  if (from < 0) from = 0;
  if (to > pixels) to = pixels;
  if (from >= to) return;
  if (bits == 8) {
    std::memset(row + from, 0xFF, static_cast<std::size_t>(to - from));
  } else if (bits == 24) {
    std::memset(row + 3 * from, 0xFF, static_cast<std::size_t>(3 * (to - from)));
  } else {
    // White is a set bit. For pixels 5 to 18 the first byte gets 0x07 bit by bit, the second is
    // set whole to 0xFF, and the third gets 0xC0.
    for (long i = from; i < to;) {
      if (i % 8 == 0 && to - i >= 8) {
        row[i / 8] = 0xFF;
        i += 8;
      } else {
        row[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
        ++i;
      }
    }
  }
}

// Rounds to the nearest pixel: 5 mm at 300 dpi is 59.06 and gives 59.
int Margin(int millimetres, int dpi) { return static_cast<int>(millimetres / 25.4 * dpi + 0.5); }

}  // namespace

int MainScanSettingCore::ImageColorAdjustStart(bool byLines, float scale) {
  return ColourJobStart(m_MainSettings, m_ScanParameter, byLines, scale);
}

// Turns the settings and layout into m_ScanParameter, opens the device and starts the scan. It
// must succeed before ScanToImageBuf or Scan600DPIToImageBuf, which take their size from the
// PixelNum and LineNum left in that record. Returns 0 to go on, -1 when nothing was started.
int MainScanSettingCore::StartScan() {
  std::uint32_t locationID = 0;
  g_bStartScan = false;
  g_bImageCaptureFail = false;
  SetColourPushScan(false);
  m_ScanParameter = _ScanParameter{};
  _BasicScanning& basic = m_MainSettings.basicScanning;
  _ImageOptions& options = m_MainSettings.imageOptions;
  // The switches are cleared in the settings themselves, so EdgesErase leaves the rows of a scan
  // without the window untouched.
  if (m_bNoUI) options.bEraseTopBottom = options.bEraseLeftRight = options.bEraseBinding = 0;

  const HostQuirks host = CurrentHostQuirks();
  const bool pushScan = host.takesAgentParameters;
  if (pushScan) {
    // The scan-button agent hands the scan over through its preferences.
    SetColourPushScan(true);
    g_LLD.DevMon_GetScanAgentParameter(&m_MainSettings, &m_ScanParameter, locationID);
    // Read after the agent call, which is handed the settings record. An index past the table uses
    // entry 0, 210 x 297 mm.
    const Paper& paper = kFeederPapers[basic.nScanSize < 8 ? basic.nScanSize : 0];
    // Feeder paper is centred on the 8.5-inch width: 7.25 inches wide lies from 0.625 to 7.875. On
    // the glass it starts at 0.
    double left = basic.nScanSource == 1 ? (8.5 - paper.width) * 0.5 : 0.0;
    ImageLayout.Frame.Left = FloatToFIX32(static_cast<float>(left));
    ImageLayout.Frame.Top = FloatToFIX32(0.0f);
    ImageLayout.Frame.Right = FloatToFIX32(static_cast<float>(left + paper.width));
    ImageLayout.Frame.Bottom = FloatToFIX32(static_cast<float>(paper.height));
  }

  float L = FIX32ToFloat(ImageLayout.Frame.Left), T = FIX32ToFloat(ImageLayout.Frame.Top);
  float R = FIX32ToFloat(ImageLayout.Frame.Right), B = FIX32ToFloat(ImageLayout.Frame.Bottom);
  float width = R - L, length = B - T;
  // The least size of 0.4 inch also catches a frame whose right or bottom edge lies before its
  // left or top.
  if (width < 0.4f) width = 0.4f;
  if (length < 0.4f) length = 0.4f;
  const float maxLength = pushScan || basic.nScanSource == 1 ? 14.0f : 11.7f;

  // Any type above 2 is treated as colour.
  const int type = basic.nImageType <= 2 ? basic.nImageType : 2;
  m_ScanParameter.ScanFrom = basic.nScanSource == 1 ? 1 : 0;
  // Black and white is scanned as 8-bit grey; m_nBitDepth below keeps the 1 bit of the finished
  // rows, which EdgesErase goes by.
  m_ScanParameter.BitsPerPixel = type == 2 ? 24 : 8;
  m_ScanParameter.ColorCode = type == 2 ? kScanColorRGB : kScanColorGray;
  m_nPixelType = type;
  m_nBitDepth = type == 0 ? 1 : type == 1 ? 8 : 24;

  // In 64 bits first: a value that does not fit the record's 16-bit fields is an image too large.
  const double xres = g_xResolution, yres = g_yResolution;
  long long left = static_cast<long long>(L * g_xResolution), top = static_cast<long long>(T * g_yResolution);
  // The tenth of a pixel makes up for what the fixed-point and float conversions lose before the
  // cut to a whole number: 2549.95 becomes 2550. Hosts that need exact counts get the plain
  // product.
  long long w = static_cast<long long>(width * g_xResolution + (host.exactPixelCounts ? 0.0f : 0.1f));
  long long h = static_cast<long long>(length * g_yResolution + (host.exactPixelCounts ? 0.0f : 0.1f));
  // The page's far edges in pixels: at 300 dpi 2550 across, and 4200 down for the feeder.
  const double X = g_xResolution * 8.5f, Y = maxLength * g_yResolution;  // in float, as the limits are
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  // A frame that starts at (or past) the page's far edge still keeps its least 4 pixels on the page.
  if (left > X - 4) left = static_cast<long long>(X - 4);
  if (top > Y - 4) top = static_cast<long long>(Y - 4);
  if (w < 4) w = 4;
  // With 2550 pixels across and left at 1500, a width of 1200 is cut to 1050. Left was limited
  // before this, so at least 4 pixels remain.
  if (w + left > X) w = static_cast<long long>(X - left);
  if (h < 4) h = 4;
  if (top + h > Y) h = static_cast<long long>(Y - top);
  const bool exempt = host.skipsImageSizeCheck;
  // These limits hold for every host, because the casts to 16 bits below would otherwise wrap;
  // only the pixel limits that follow can be skipped.
  bool tooLarge = xres < 1 || xres > 0xFFFF || yres < 1 || yres > 0xFFFF || left > 0xFFFF || top > 0xFFFF ||
                  w > 0xFFFF || h > 0xFFFF;
  if (!exempt && xres > 2000 &&
      (static_cast<double>(w) * static_cast<double>(h) > kMostPixels || w > kMostPixelsPerAxis ||
       h > kMostPixelsPerAxis))
    tooLarge = true;
  if (tooLarge) {
    // The device is not open yet, so there is nothing to close.
    g_LLD.ShowMessage(SCAN_IMAGE_TOO_LARGE);
    return -1;
  }
  m_ScanParameter.XResolution = static_cast<std::uint16_t>(xres);
  m_ScanParameter.YResolution = static_cast<std::uint16_t>(yres);
  m_ScanParameter.Left = static_cast<std::uint16_t>(left);
  m_ScanParameter.Top = static_cast<std::uint16_t>(top);
  m_ScanParameter.Width = static_cast<std::uint16_t>(w);
  m_ScanParameter.Length = static_cast<std::uint16_t>(h);

  // USB, or the network address of the settings (in mode 2 the device of the saved name, found again).
  char address[kAddressTextBytes] = {};
  bool network = false;
  const _PortSetting& port = basic.portSetting;
  // When any of these conditions fails, network stays false and the address empty, and the device
  // is opened locally.
  if (!host.opensByUsbOnly && (port.nDeviceMode == 1 || port.nDeviceMode == 2) && CheckPortSetting(port)) {
    network = true;
    if (port.nDeviceMode == 2) {
      FindNetworkDeviceAgain(port, address);
    } else {
      std::memcpy(address, port.szMachineIP, sizeof address);
      // Ends the text whatever the saved address holds in its last byte.
      address[sizeof address - 1] = '\0';
    }
  }
  if (g_LLD.DevMon_Open(network, address, locationID) == -1) return -1;
  if (g_LLD.DevMon_SetScanParameter(&m_ScanParameter) == -1) {
    if (host.deliversFailedScan) {
      // Image Capture's bridge expects an image all the same: one white pixel, marked failed.
      m_ScanParameter.PixelNum = 1;
      m_ScanParameter.LineNum = 1;
      g_bImageCaptureFail = true;
      g_LLD.DevMon_Close();
      DS_StartScan();
      // Answers success although the parameters were refused, so the host goes on to fetch the
      // single pixel.
      return 0;
    }
    g_LLD.DevMon_Close();
    return -1;
  }
  // Reached only with accepted parameters; the device is still open when 0 is returned from here.
  DS_StartScan();
  return 0;
}

// Reads the whole scan into one buffer that the caller owns. On null, status tells why: -1 for
// lack of memory or a failed read, -2 for a cancel.
std::unique_ptr<std::uint8_t[]> MainScanSettingCore::ScanToImageBuf(int& status) {
  status = 0;
  const int type = m_nPixelType;
  const std::size_t W = m_ScanParameter.PixelNum, H = m_ScanParameter.LineNum;
  // A black and white row of 2550 pixels takes 319 bytes in the image but is sized at 2552 when
  // scanned, since the colour library queues one byte per pixel there. A colour row takes 7650 and
  // 7652.
  const std::size_t rowBytes = OutputRowBytes(type, W), S = ScannedRowBytes(type, W);
  // Rows packed in transfer format; the last one may be followed by a scanned row's spare bytes.
  std::unique_ptr<std::uint8_t[]> image = Allocate(ImageBytes(H, rowBytes, S));
  // Rows are read here and not into the image, because a scanned row can be longer than its packed
  // place.
  std::unique_ptr<std::uint8_t[]> scratch = Allocate(2 * S);
  if (!image || !scratch || H == 0) {
    g_LLD.ShowMessage(SCAN_OUT_OF_MEMERY);
    status = -1;
    return nullptr;
  }
  ShowProgressDlg();
  // Started after the buffers are had, so each way out from here on ends the job with
  // ColourEndJob.
  ImageColorAdjustStart(false, g_LLD.m_fXScale);
  for (std::size_t r = 0; r < H; ++r) {
    // The percentage counts the row about to be read, so the last row shows 100. A true answer
    // means the user cancelled.
    if (SetProgressDlg(static_cast<int>((r + 1) * 100 / H))) {
      DestroyProgressDlg();
      g_LLD.DevMon_StopScan(true);
      g_LLD.DevMon_Close();
      ColourEndJob();
      status = -2;
      return nullptr;
    }
    std::uint32_t count = 0;
    if (g_LLD.DevMon_ReadDataScale(scratch.get(), static_cast<std::uint32_t>(S), &count) == -1) {
      DestroyProgressDlg();
      g_LLD.DevMon_StopScan(true);
      g_LLD.DevMon_Close();
      ColourEndJob();
      g_LLD.DevMon_GetScannerStatus(false, true);
      status = -1;
      return nullptr;
    }
    std::uint8_t* row = image.get() + r * rowBytes;
    std::memcpy(row, scratch.get(), rowBytes);
    // EdgesErase counts rows from 1, hence r + 1.
    EdgesErase(row, rowBytes, static_cast<int>(r + 1), false, false, false);
  }
  ColourEndJob();
  g_LLD.DevMon_StopScan(false);
  return image;
}

// Reads the page at 600 dpi for ReadDataFromImage to resample later. No colour job runs here,
// since that method passes each resampled row through one.
std::unique_ptr<std::uint8_t[]> MainScanSettingCore::Scan600DPIToImageBuf(int& status) {
  status = 0;
  // A resolution of 0 becomes 1 to keep the divisions below defined.
  const std::size_t xres = m_ScanParameter.XResolution ? m_ScanParameter.XResolution : 1;
  const std::size_t yres = m_ScanParameter.YResolution ? m_ScanParameter.YResolution : 1;
  // The same area in 600-dpi pixels: 2550 at 300 dpi becomes 5100.
  const std::size_t W600 = m_ScanParameter.PixelNum * 600 / xres, H600 = m_ScanParameter.LineNum * 600 / yres;
  const std::size_t rowBytes = m_nPixelType == 2 ? 3 * W600 : W600;
  // Each native line is read in its row's place and may run into the next; the last one has room.
  std::size_t line = g_LLD.NativeLineBytes();
  std::size_t spare = RoundUp4(line > rowBytes ? line : rowBytes);
  // The last row gets the spare size in place of its own. No rows gives 0 bytes, and so a null
  // image, before H600 - 1 could wrap round.
  std::size_t bytes = H600 == 0 ? 0 : ImageBytes(H600 - 1, rowBytes, spare);
  std::unique_ptr<std::uint8_t[]> image = Allocate(bytes);
  if (!image) {
    g_LLD.ShowMessage(SCAN_OUT_OF_MEMERY);
    status = -1;
    return nullptr;
  }
  ShowProgressDlg();
  for (std::size_t r = 0; r < H600; ++r) {
    if (SetProgressDlg(static_cast<int>((r + 1) * 100 / H600))) {
      DestroyProgressDlg();
      g_LLD.DevMon_StopScan(true);
      g_LLD.DevMon_Close();
      status = -2;
      return nullptr;
    }
    std::uint32_t count = 0;
    std::size_t at = r * rowBytes;
    // The driver is told all the space left, not one row's. Bytes running into the next row are
    // overwritten by the next read, so rows must be read from top to bottom.
    if (g_LLD.DevMon_ReadData600DPI(image.get() + at, static_cast<std::uint32_t>(bytes - at), &count) == -1) {
      DestroyProgressDlg();
      g_LLD.DevMon_StopScan(true);
      g_LLD.DevMon_Close();
      g_LLD.DevMon_GetScannerStatus(false, true);
      status = -1;
      return nullptr;
    }
  }
  g_LLD.DevMon_StopScan(false);
  return image;
}

// Makes one output row per call from a 600-dpi image, taking the nearest pixel at or before each
// position. The caller passes row as 0 to begin and hands the same variable back each time; it
// counts the rows fed to the colour library.
int MainScanSettingCore::ReadDataFromImage(std::uint8_t* destination, int width, int& row, int height,
                                           int dpi, int imageType, const std::uint8_t* source,
                                           int sourceWidth, int sourceHeight, bool quarterTurn) {
  // Kept between calls, so only one image can be in progress at a time.
  static bool s_bJobRunning = false;
  if (row == 0) s_bJobRunning = ImageColorAdjustStart(quarterTurn, 1.0f) >= 0;
  if (width <= 0 || sourceWidth <= 0 || sourceHeight <= 0 || dpi <= 0) return -1;
  const std::size_t W = static_cast<std::size_t>(width);
  const std::size_t outBytes = OutputRowBytes(imageType, W), S = ScannedRowBytes(imageType, W);
  const std::size_t pixelBytes = imageType == 2 ? 3 : 1;
  const std::size_t stride = static_cast<std::size_t>(sourceWidth) * pixelBytes;
  std::unique_ptr<std::uint8_t[]> work = Allocate(S);
  if (!work) {
    g_LLD.ShowMessage(SCAN_OUT_OF_MEMERY);
    return -1;
  }
  // At 150 dpi every fourth source pixel is taken; at 1200 dpi the step is 0.5 and each pixel is
  // used twice.
  const float step = 600.0f / static_cast<float>(dpi);
  for (;;) {
    // Row 3 at 200 dpi reads source row 9. Rows past the end repeat the last one.
    long sourceRow = static_cast<long>(row) * 600 / dpi;
    if (sourceRow > sourceHeight - 1) sourceRow = sourceHeight - 1;
    std::memset(work.get(), 0, W * pixelBytes);
    row += 1;
    if (row > height) {
      // Input is used up: row is held at height so later calls come here again. The job is ended
      // on the first of them only, and each call takes one row still queued.
      row = height;
      if (s_bJobRunning) ColourEndJob();
      s_bJobRunning = false;
      ColourTakeRow(work.get(), static_cast<int>(S));
      break;
    }
    const std::uint8_t* src = source + static_cast<std::size_t>(sourceRow) * stride;
    float f = 0.0f;
    for (std::size_t i = 0; i < W; ++i, f += step) {
      auto x = static_cast<std::size_t>(f);
      if (x >= static_cast<std::size_t>(sourceWidth)) x = static_cast<std::size_t>(sourceWidth) - 1;
      std::memcpy(work.get() + i * pixelBytes, src + x * pixelBytes, pixelBytes);
    }
    ColourProcessLine(work.get());
    // The library may hold rows back, so the loop feeds it further rows until one comes out; row
    // can rise by more than one in a call.
    if (ColourTakeRow(work.get(), static_cast<int>(S))) break;
  }
  // Only the packed bytes are copied; the padding of the scanned row stays behind.
  std::memcpy(destination, work.get(), outBytes);
  EdgesErase(destination, outBytes, row, false, false, quarterTurn);
  return 0;
}

// Whitens the margins and the binding band in one finished row. n is its number counted from 1:
// down the page normally, across the page's width after a quarter turn, when the two pairs of
// margins change roles.
void MainScanSettingCore::EdgesErase(std::uint8_t* row, std::size_t length, int n, bool, bool,
                                     bool quarterTurn) const {
  const _ImageOptions& o = m_MainSettings.imageOptions;
  const long W = m_ScanParameter.PixelNum, L = m_ScanParameter.LineNum;
  const int dpi = GetResolution();
  const int bits = m_nBitDepth;
  // Pixels the row holds: the geometry's, never more than its bytes carry.
  long capacity = bits == 1   ? static_cast<long>(length) * 8
                  : bits == 8 ? static_cast<long>(length)
                              : static_cast<long>(length / 3);
  auto whiten = [&](long pixels, long from, long to) {
    // The limit to the row's capacity keeps the writes inside the buffer when the geometry names
    // more pixels than it holds.
    Whiten(row, bits, pixels < capacity ? pixels : capacity, from, to);
  };

  if (!quarterTurn) {
    if (o.bEraseTopBottom) {
      long p = Margin(o.nEraseTopBottom, dpi);
      if (p > L) p = L;
      // With 59 rows of margin and 3300 lines, rows 1 to 58 and 3242 to 3300 turn white. Nothing
      // is left to erase in them, so the method returns.
      if (n < p || n > L - p) return whiten(W, 0, W);
    }
    if (o.bEraseBinding) {
      long b = Margin(o.nEraseBinding, dpi);
      // The band lies about the middle of the length: 20 mm at 300 dpi is 236 rows, so of 3300
      // lines rows 1533 to 1767 are whitened. A band longer than the page covers it from the first
      // row.
      bool inside = L < b ? (n > 0 && n < L / 2 + L / 2) : (n > L / 2 - b / 2 && n < L / 2 + b / 2);
      if (inside) whiten(W, 0, W);
    }
    if (o.bEraseLeftRight) {
      long p = Margin(o.nEraseLeftRight, dpi);
      // A margin wider than the page is cut to it, so that W - p does not turn negative.
      if (p > W) p = W;
      whiten(W, 0, p);
      whiten(W, W - p, W);
    }
    return;
  }
  // After a quarter turn the row runs along the page's length.
  if (o.bEraseLeftRight && o.nEraseLeftRight != 0) {
    long p = Margin(o.nEraseLeftRight, dpi);
    if (p > W) p = W;
    // Here n runs across the page, so the left and right margins are whole rows.
    if (n < p || n > W - p) return whiten(L, 0, L);
  }
  if (o.bEraseBinding && o.nEraseBinding != 0) {
    long b = Margin(o.nEraseBinding, dpi), s;
    if (b > L) {
      s = 0;
      b = L;
    } else {
      // The band is now a stretch inside every row: for a length of 3300 and a band of 236, pixels
      // 1532 to 1767.
      s = L / 2 - b / 2;
    }
    whiten(L, s, s + b);
  }
  if (o.bEraseTopBottom && o.nEraseTopBottom != 0) {
    long p = Margin(o.nEraseTopBottom, dpi);
    if (p > L) p = L;
    // The top and bottom margins have become the two ends of each row.
    whiten(L, 0, p);
    whiten(L, L - p, L);
  }
}

}  // namespace halvor7twn
