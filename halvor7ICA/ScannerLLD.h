// The scanner driver wrapper of Image Capture scans: spacing between scans, parameters, opens, bands.
#pragma once

#include <devlib/ScannerDriver.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvor7ica {

// One band of a page as the scan hands it to the client: packed rows, 8 bits per component.
struct BandImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitsPerPixel = 8;  // 8 grey or black and white, 24 colour
  std::uint32_t rowBytes = 0;
  std::vector<std::uint8_t> data;
};

// The machine's one scan-time file: the end of the last page, so that scans start 12 s apart.
inline constexpr const char* kScanTimeFile = "/tmp/ICAOldTime.dat";
// Shortest time between the end of a page and the next scan's open, in seconds.
inline constexpr double kScanSpacing = 12.0;

// The end time in the scan-time file; 0 when it is missing, not a regular 8-byte file, or not finite.
double ReadOldTime(const std::string& path);
// Writes the end time through a temporary file renamed over the scan-time file: true when written.
bool WriteOldTime(const std::string& path, double seconds);
// The driver's record for an area (pixels), pixel type, resolutions and method, clamped to the glass
// (8.5 x 11.7 in) or the feeder (8.5 x 17 in).
_ScanParameter FillScanParameter(double x, double y, double width, double height, int pixelType,
                                 double xResolution, double yResolution, int scanMethod);
// Widens a 1-bit row (MSB first, set = white) in place to one byte a pixel (255 / 0).
void ExpandBlackAndWhite(std::uint8_t* row, std::uint32_t pixels);

// The module's one driver wrapper (`g_pScannerLLD`).
class ScannerLLD {
 public:
  ScannerLLD();

  // Loads the driver and the colour library from the main bundle and clears the scan state: 0 / -1.
  int initInsterface();
  // Keeps the spacing, sends the parameters, opens (with retries for a USB flatbed) and starts
  // the first page and its colour job: 0 / -1.
  int startScan(double x, double y, double width, double height, int colorMode, double xResolution,
                double yResolution, int scanMethod, std::uint32_t localID, const char* ipAddress,
                const char* ipAddress6);
  // Reads `rows` rows of the running page; none when a read fails (the device is then closed).
  std::optional<BandImage> getImageFromScannerByBand(std::uint32_t width, std::uint32_t rows, int colorMode,
                                                     bool lastBand);
  // Stops the page with cancel and closes the driver.
  void cancelScan();
  // Closes the driver.
  void closeScan();
  // Starts the next feeder page and its colour job: the job number, or -1.
  int CheckADFStatus();
  // The bridge's kept scanner error code.
  int GetErrorCode() const;
  // Starts the colour job of the page: its number, or -1.
  int ColorAdjustStart();
  // One listen period on the scan button at a location (0: a network scanner's, the first scanner
  // found): a press latched before or during it is handed to the button scan. 0.
  int startListen(std::uint32_t locationID);

  // Where the end time is kept, the clock and the pause (tests use a virtual clock).
  std::string m_timeFilePath = kScanTimeFile;
  std::function<double()> m_now;
  std::function<void(double)> m_sleep;

  std::int32_t _width = 0;
  std::int32_t _height = 0;
  double _secs = 0;
  std::int32_t _ScanMethod = 0;
  std::int32_t _nColorMode = 0;

 private:
  void RecordPageEnd();
  void WaitForSpacing();
};

// The module's wrapper, made by the module's start.
extern std::unique_ptr<ScannerLLD> g_pScannerLLD;

}  // namespace halvor7ica
