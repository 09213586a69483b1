// The driver wrapper: the scan-time file, the 12-second spacing, clamps, opens with retries, bands.
#include "halvor7ICA/ScannerLLD.h"

#include "halvor7ICA/BridgeRevisions.h"
#include "halvor7ICA/ButtonListen.h"

#include <core/bundle.h>
#include <core/date.h>
#include <core/fd.h>
#include <core/runloop.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvor7ica {

using scanner::g_LLD;
using scanner::g_RvdCms;

// Carries a scan from the wait before opening the driver to the last band of a page, using the
// shared g_LLD and g_RvdCms tables that initInsterface must load first. startScan waits out the
// spacing, opens and configures the driver, and keeps the pixel and line counts it reports. The
// band reader and the colour job then size their work from those counts. Each completed band
// stores the current time in a file, which the next startScan reads back to decide how long to
// wait. The driver stays open after a page's last band, so a feeder scan can go on with
// CheckADFStatus until closeScan or a failure closes it.
std::unique_ptr<ScannerLLD> g_pScannerLLD;

namespace {

using core::Fd;

constexpr int kOpenTries = 30;
constexpr float kGlassLengthInches = 11.7f;  // held in single precision
constexpr double kFeederLengthInches = 17.0;
constexpr double kWidthInches = 8.5;

}  // namespace

// A result of 0 lies far from the present clock, so an unusable file means no wait in
// WaitForSpacing.
double ReadOldTime(const std::string& path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (file.fd < 0) return 0;
  struct stat st {};
  // Another user's file in the shared temporary folder could hold back or hurry our scans: ignore it.
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      st.st_size != sizeof(double))
    return 0;
  double value = 0;
  if (::read(file.fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) return 0;
  return std::isfinite(value) ? value : 0;
}

bool WriteOldTime(const std::string& path, double seconds) {
  const std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  // The temporary file sits in the target's own folder because rename replaces a file atomically
  // only within one file system; a reader finds the old eight bytes or the new ones, never a part.
  std::string temporary = folder + "/.ICAOldTime.XXXXXX";
  Fd file{::mkostemp(temporary.data(), O_CLOEXEC)};
  if (file.fd < 0) return false;
  // mkostemp made it 0600, the file's own mode: only its owner reads or writes it.
  bool ok = ::write(file.fd, &seconds, sizeof seconds) == static_cast<ssize_t>(sizeof seconds);
  // A write error may surface only at close, so its result counts before the rename.
  ok = ::close(file.fd) == 0 && ok;
  file.fd = -1;
  if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

_ScanParameter FillScanParameter(double x, double y, double width, double height, int pixelType,
                                 double xResolution, double yResolution, int scanMethod) {
  _ScanParameter p{};
  p.XResolution = static_cast<std::uint16_t>(xResolution);
  p.YResolution = static_cast<std::uint16_t>(yResolution);
  std::int64_t left = static_cast<std::int64_t>(x), top = static_cast<std::int64_t>(y);
  std::int64_t w = static_cast<std::uint16_t>(width), length = static_cast<std::uint16_t>(height);
  // Black and white is also requested as 8-bit grey; only the rows read back later are 1-bit.
  if (pixelType == 0 || pixelType == 1) {
    p.ColorCode = kScanColorGray;
    p.BitsPerPixel = 8;
  } else {
    p.ColorCode = kScanColorRGB;
    p.BitsPerPixel = 24;
  }
  p.ScanFrom = static_cast<std::uint8_t>(scanMethod);
  const double maxWidth = kWidthInches * xResolution;
  // The single-precision length falls just under 11.7, so at 300 dpi the limit is 3509.99994 and a
  // full 3510-line request from the top becomes 3509.
  const double maxLength =
      (scanMethod == 0 ? static_cast<double>(kGlassLengthInches) : kFeederLengthInches) * yResolution;
  // An origin past the edge is pulled back to leave four pixels: at 300 dpi the limit is 2550, so
  // left 2600 becomes 2546 and a width of 100 is then cut to 4.
  if (left > maxWidth) left = static_cast<std::int64_t>(maxWidth) - 4;
  if (top > maxLength) top = static_cast<std::int64_t>(maxLength) - 4;
  if (w <= 3) w = 4;
  if (w + left > maxWidth) w = static_cast<std::int64_t>(maxWidth - left);
  if (length <= 3) length = 4;
  if (length + top > maxLength) length = static_cast<std::int64_t>(maxLength - top);
  // Clamping before the narrowing keeps a negative origin at 0 instead of wrapping to a large
  // 16-bit value.
  auto field = [](std::int64_t v) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 0xFFFF));
  };
  p.Left = field(left);
  p.Top = field(top);
  p.Width = field(w);
  p.Length = field(length);
  return p;
}

// The buffer must hold one byte per pixel, not just the packed bits. Pixel 10, for example, is
// read from byte 1 with mask 0x20.
void ExpandBlackAndWhite(std::uint8_t* row, std::uint32_t pixels) {
  // Backwards, so that no packed byte is overwritten before it is read.
  for (std::uint32_t i = pixels; i-- > 0;) row[i] = (row[i / 8] & (0x80u >> (i % 8))) ? 255 : 0;
}

ScannerLLD::ScannerLLD() {
  m_now = [] { return core::Date::now().secondsSince1970; };
  m_sleep = [](double seconds) { core::RunLoop::pause(seconds); };
}

int ScannerLLD::initInsterface() {
  std::shared_ptr<core::Bundle> bundle = core::Bundle::main();
  if (!icabridge::InitInterface(g_LLD, bundle.get())) return -1;
  if (!icabridge::InitDllInterface(g_RvdCms, bundle.get())) return -1;
  _secs = 0;
  ClearButtonPress();
  return 0;
}

void ScannerLLD::WaitForSpacing() {
  _secs = ReadOldTime(m_timeFilePath);
  // Never longer than the spacing itself, also when the file's time lies in the future.
  double waited = 0;
  // With a page end 5 s ago this sleeps seven times; a stored time 12 s or more ahead causes no
  // wait.
  while (waited < kScanSpacing && std::fabs(m_now() - _secs) < kScanSpacing) {
    m_sleep(1.0);
    waited += 1.0;
  }
}

void ScannerLLD::RecordPageEnd() {
  _secs = m_now();
  WriteOldTime(m_timeFilePath, _secs);
}

int ScannerLLD::startScan(double x, double y, double width, double height, int colorMode, double xResolution,
                          double yResolution, int scanMethod, std::uint32_t localID, const char* ipAddress,
                          const char* ipAddress6) {
  _nColorMode = colorMode;
  _ScanMethod = scanMethod;
  WaitForSpacing();
  const _ScanParameter record =
      FillScanParameter(x, y, width, height, colorMode, xResolution, yResolution, scanMethod);
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    // Every attempt starts from a fresh copy, since the driver writes its counts into the record
    // it is given.
    _ScanParameter p = record;
    if (icabridge::DevMon_Open(g_LLD, localID == 0, ipAddress, ipAddress6, localID, false) == 0 &&
        icabridge::DevMon_SetScanParameter(g_LLD, &p) == 0 && icabridge::DevMon_StartScan(g_LLD, true) == 0) {
      _width = p.PixelNum;
      _height = p.LineNum;
      if (ColorAdjustStart() >= 0) return 0;
      g_LLD.DevMon_StopScan(true);
    }
    icabridge::DevMon_Close(g_LLD);
    // Only a USB flatbed is tried again, up to 30 times with a second between tries; a feeder or
    // network scan fails at once.
    if (scanMethod != 0 || localID == 0) return -1;
    if (attempt + 1 < kOpenTries) m_sleep(1.0);
  }
  return -1;
}

// Relies on _width and _nColorMode from startScan, so it also serves later feeder pages unchanged.
int ScannerLLD::ColorAdjustStart() {
  return icabridge::StartPlainColorJob(g_RvdCms, _width, _nColorMode, false);
}

std::optional<BandImage> ScannerLLD::getImageFromScannerByBand(std::uint32_t, std::uint32_t rows,
                                                               int colorMode, bool lastBand) {
  const std::uint32_t rowBytes = colorMode < 2 ? static_cast<std::uint32_t>(_width) : 3u * _width;
  // Rows arrive padded to four bytes: 2550 colour pixels take 7650 bytes and a stride of 7652. The
  // padding is dropped when the row is copied.
  const std::uint32_t stride = (rowBytes + 3) & ~3u;
  BandImage image;
  image.width = static_cast<std::uint32_t>(_width);
  image.height = rows;
  image.bitsPerPixel = colorMode < 2 ? 8 : 24;
  image.rowBytes = rowBytes;
  std::vector<std::uint8_t> line;
  try {
    // Reserving the whole band first makes a lack of memory show before any row is read, while the
    // scan can still be cancelled.
    image.data.reserve(std::size_t(rowBytes) * rows);
    line.assign(2 * std::size_t(stride), 0);
  } catch (...) {
    cancelScan();
    return std::nullopt;
  }
  for (std::uint32_t r = 0; r < rows; ++r) {
    std::uint32_t count = 0;
    if (icabridge::DevMon_ReadDataScale(g_LLD, line.data(), stride, &count) == -1) {
      g_LLD.DevMon_StopScan(true);
      icabridge::DevMon_Close(g_LLD);
      g_RvdCms.EndRVDCMS();
      icabridge::DevMon_GetScannerStatus(g_LLD, false, true);
      return std::nullopt;
    }
    if (colorMode == 0) ExpandBlackAndWhite(line.data(), static_cast<std::uint32_t>(_width));
    image.data.insert(image.data.end(), line.begin(), line.begin() + rowBytes);
  }
  // The page end is the time of its last rows: recorded once a band, before the last band stops the page.
  RecordPageEnd();
  // Stopping without cancel ends the page but leaves the driver open for the next one.
  if (lastBand) {
    g_LLD.DevMon_StopScan(false);
    g_RvdCms.EndRVDCMS();
  }
  return image;
}

void ScannerLLD::cancelScan() {
  g_LLD.DevMon_StopScan(true);
  icabridge::DevMon_Close(g_LLD);
}

void ScannerLLD::closeScan() { icabridge::DevMon_Close(g_LLD); }

// Returns -1 for a flatbed without touching the driver; when a feeder page cannot start, the
// driver is closed before returning.
int ScannerLLD::CheckADFStatus() {
  if (_ScanMethod == 0) return -1;
  if (icabridge::DevMon_StartScan(g_LLD, true) == 0) {
    int job = ColorAdjustStart();
    if (job >= 0) return job;
    g_LLD.DevMon_StopScan(true);
  }
  icabridge::DevMon_Close(g_LLD);
  return -1;
}

int ScannerLLD::GetErrorCode() const { return icabridge::DevMon_GetScannerErrorCode(g_LLD); }

}  // namespace halvor7ica
