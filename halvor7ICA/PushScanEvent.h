// The button-started scan: the press decoded, the destination chosen, the pages scanned and written.
#pragma once

#include <imageio/PageWriter.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace halvor7ica {

// The scan-button agent's preferences domain and keys.
inline constexpr const char* kScanButtonAgentDomain = "com.ZENTA Kestrelbox.Scanwick";
inline constexpr const char* kDestPathKey = "DestPath";
inline constexpr const char* kOpenImageKey = "OpenImage";
// Alert codes the scan itself raises.
inline constexpr int kAlertOutOfMemory = 16;
inline constexpr int kAlertPowerOff = 19;
inline constexpr int kAlertNoDestination = 23;
inline constexpr int kAlertDiskFull = 24;
inline constexpr int kAlertPathNotAvailable = 25;
// The highest name suffix ("-998").
inline constexpr int kMaxNameSuffix = 998;

// What the button scan shows: the progress window in a modal session and alert panels. The module's
// own shows them on a display, and without one keeps quiet and writes alerts to standard error.
class PushScanPresenter {
 public:
  virtual ~PushScanPresenter() = default;
  // Shows the progress window, centred, at 0 %.
  virtual void showProgress() = 0;
  // Shows a percentage (only a changed value is drawn again).
  virtual void setProgressValue(int percent) = 0;
  // Runs the modal session once: false when it no longer continues (Cancel was pressed).
  virtual bool runModalSessionOnce() = 0;
  // The window's "cancel" property.
  virtual bool cancelled() = 0;
  // Ends the session and closes the window.
  virtual void closeProgress() = 0;
  // An alert panel with one button; returns once it was answered.
  virtual void showAlert(const std::string& title, const std::string& message, const std::string& button) = 0;
};

// The presenter the button scan uses: the one set, else one that writes alerts to standard error.
std::shared_ptr<PushScanPresenter> CurrentPushScanPresenter();
// Sets the presenter (null: back to the default).
void SetPushScanPresenter(std::shared_ptr<PushScanPresenter> presenter);
// The string-table key of an alert code; none for 7 and for codes outside 1..25.
std::optional<std::string> AlertKeyForCode(int code);
// Shows the alert of a code through the presenter (nothing for a code without a key).
void showMessage(int code);

// What the scan needs of the machine; tests replace parts.
struct PushScanSystem {
  std::function<std::time_t()> now;                                   // the name's time
  std::function<std::uint64_t(const std::string& folder)> freeSpace;  // statvfs unless set
  std::function<void(const std::string& path)> open;                  // the suite's opener unless set
  // Whether the folder can be written: access(2) unless set.
  std::function<bool(const std::string& folder)> writable;
};
extern PushScanSystem g_pushScanSystem;

// One handled press.
class PushScanEvent {
 public:
  // Decodes the press and chooses the output path: false when the press is not a valid scan request
  // ('H', 'D', a resolution code 1..6, byte 11 = 1).
  bool GetEventData(std::uint32_t locationID, const std::uint8_t* bytes);
  // The destination folder and its state, and a free file name.
  void GetFilePath();
  // Fills and sends the driver's parameters: 0 / -1.
  int SetScanParameter();
  // Starts the colour job of a page: its number, or -1.
  int ColorAdjustStart(bool pushScan);
  // Scans every page with the progress window, writes the files and shows the alerts.
  void GetBitmapImage();

  double m_paperWidth = 0;  // hundredths of an inch
  double m_paperHeight = 0;
  double m_resolution = -1;  // dpi, -1 for an invalid code
  int m_quality = 0;
  int m_colorMode = 0;  // 0 black and white, 1 grey, 2 colour
  int m_fileType = 2;   // 0 BMP, 1 TIFF, 2 JPEG, 3 PDF, 4 multi-page TIFF
  int m_source = 0;     // 0 flatbed, 1 feeder
  std::uint32_t m_pixelWidth = 0;
  std::uint32_t m_pixelHeight = 0;
  std::string m_filePath;
  std::uint32_t m_locationID = 0;
  std::uint64_t m_diskSpace = 0;
  bool m_bPathIsValid = false;
  bool m_bPathIsWritable = false;
  std::string m_folder;
  bool m_bNameFree = false;  // a name among "-001" to "-998" was free
};

// Left edge of a feeder page: (resolution x 8.5 - width) x 0.5, truncated.
std::int64_t FeederLeftEdge(double resolution, std::uint32_t width);

// Runs a button scan of a handed-over press when it is valid and the driver wrapper exists.
void UsbEventHandle(std::uint32_t locationID, const std::uint8_t* bytes);

// Writes one page file of a type (0 BMP, 1 TIFF, else JPEG) to fd: true when written whole.
bool WriteImage(int fd, const imageio::PageBitmap& page, int fileType, int quality, std::string* error);
// JPEG quality of byte 9 (40, 50, 60) and TIFF compression (5, 32773, 1).
int JpegQualityOfCode(int code);
int TiffCompressionOfCode(int code);

}  // namespace halvor7ica
