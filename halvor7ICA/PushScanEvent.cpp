// The button-started scan to a file: decoding, destination and names, pages, files, opening, alerts.
#include "halvor7ICA/PushScanEvent.h"

#include "halvor7ICA/BridgeRevisions.h"
#include "halvor7ICA/ScannerLLD.h"

#include <carbon/CarbonSystem.h>
#include <core/bundle.h>
#include <core/defaults.h>
#include <core/folders.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>

namespace halvor7ica {

using scanner::g_LLD;
using scanner::g_RvdCms;

// Turns one press of the scan button into image files. UsbEventHandle decodes the press into a
// PushScanEvent, which settles format, paper size and destination, and GetBitmapImage then drives
// the scanner row by row into a page bitmap and writes it out. BMP, TIFF and JPEG results get a
// file for each page, while types 3 and 4 collect the pages in one document named at the end.
// Output goes through a temporary file that takes its final name without replacing another.
// Progress and alerts go through a shared presenter, and the hooks in this object can stand in for
// the clock, disk and opener.
PushScanSystem g_pushScanSystem;

namespace {

constexpr const char* kStringTable = "Zenta_StringTable";
// The largest area a push scan may ask for; FillPushScanParameter multiplies these inches by the
// resolution to get its pixel limits.
constexpr double kFeederWidthInches = 8.5;
constexpr double kFeederLengthInches = 14.0;
constexpr double kGlassLengthInches = 11.7;
constexpr std::uint8_t kImageTypeGray = 2;
constexpr std::uint8_t kImageTypeColour = 4;

// Guards the presenter pointer, not the calls made on it. A running scan holds its own shared_ptr,
// so replacing the presenter does not destroy the one in use.
std::mutex g_presenterLock;
std::shared_ptr<PushScanPresenter> g_presenter;

// Without a display: no window, alerts on standard error, answered by their one button.
class QuietPresenter : public PushScanPresenter {
 public:
  void showProgress() override {}
  void setProgressValue(int) override {}
  // True means "go on": false here would end the scan as cancelled at its first row.
  bool runModalSessionOnce() override { return true; }
  bool cancelled() override { return false; }
  void closeProgress() override {}
  void showAlert(const std::string& title, const std::string& message, const std::string&) override {
    std::cerr << title << ": " << message << "\n";
  }
};

// Without a bundle the key itself is shown, so an alert still says something.
std::string Text(std::string_view key) {
  std::shared_ptr<core::Bundle> bundle = core::Bundle::main();
  return bundle ? bundle->localized(key, kStringTable) : std::string(key);
}

std::unique_ptr<core::PreferencesDomain> AgentPreferences() {
  return std::make_unique<core::PreferencesDomain>(kScanButtonAgentDomain, core::preferencesFolder());
}

// stat follows links, so a link to a folder is accepted as a destination.
bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow links, so even a link to nothing counts as a taken name, just as it does
// for the rename in publish.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A failed query counts as 0 bytes, which later ends the scan with the disk-full alert. Otherwise
// 1000 available blocks of 4096 bytes give 4,096,000.
std::uint64_t FreeSpace(const std::string& folder) {
  if (g_pushScanSystem.freeSpace) return g_pushScanSystem.freeSpace(folder);
  struct statvfs vfs;
  if (::statvfs(folder.c_str(), &vfs) != 0) return 0;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

const char* Extension(int fileType) {
  switch (fileType) {
    case 0:
      return ".bmp";
    case 1:
    case 4:
      return ".tiff";
    case 3:
      return ".pdf";
    default:
      return ".jpg";
  }
}

// Paper sizes of byte 4 in hundredths of an inch; any other value is A4.
void PaperOfCode(int code, double& width, double& height) {
  static constexpr double kSizes[][2] = {{827, 1169}, {583, 827},  {717, 1012}, {394, 583}, {850, 1100},
                                         {550, 850},  {725, 1050}, {850, 1300}, {850, 1400}};
  // The code is the index into the table: 4 gives 850 by 1100, which is 8.5 by 11 inches, while 0
  // and 9 both fall back to the first entry.
  const int i = code >= 1 && code <= 8 ? code : 0;
  width = kSizes[i][0];
  height = kSizes[i][1];
}

// Codes start at 1, so 3 gives 300 dpi; the -1 for codes outside the table makes GetEventData
// refuse the press.
double ResolutionOfCode(int code) {
  static constexpr double kDpi[] = {150, 200, 300, 400, 600, 1200};
  return code >= 1 && code <= 6 ? kDpi[code - 1] : -1;
}

// A file made with O_EXCL beside its final name, renamed over no existing file at the end, and removed
// on every path that does not get there.
class OutputFile {
 public:
  ~OutputFile() { discard(); }
  bool create(const std::string& folder) {
    // The temporary file lies in the destination folder because a rename cannot cross file
    // systems. mkostemp replaces the X characters in place, so m_temp then holds the real name.
    m_temp = core::joinPath(folder, ".img-XXXXXX");
    m_fd = ::mkostemp(m_temp.data(), O_CLOEXEC);
    if (m_fd < 0) m_temp.clear();
    return m_fd >= 0;
  }
  int fd() const { return m_fd; }
  // Gives the file its name without replacing another: false when the name is taken or the move failed.
  bool publish(const std::string& path) {
    if (m_fd < 0) return false;
    // The data is flushed before the file gets its name, so the final name does not appear ahead
    // of the contents. mkostemp creates files readable by the owner alone, hence the new mode.
    if (::fsync(m_fd) != 0 || ::fchmod(m_fd, 0644) != 0) return false;
    int moved = ::renameat2(AT_FDCWD, m_temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) {  // a file system without the flag: link never replaces either
      moved = ::link(m_temp.c_str(), path.c_str());
      if (moved == 0) ::unlink(m_temp.c_str());
    }
    // The descriptor and temporary file are kept, so the caller can try again with another name;
    // errno still tells it whether the name was taken (EEXIST).
    if (moved != 0) return false;
    // Forgetting the old name and descriptor turns the later discard in the destructor into a
    // no-op.
    m_temp.clear();
    ::close(m_fd);
    m_fd = -1;
    return true;
  }
  void discard() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_temp.empty()) ::unlink(m_temp.c_str());
    m_temp.clear();
  }

 private:
  std::string m_temp;
  int m_fd = -1;
};

// The page centred in 8.5 inches on the feeder; the clamps of the push scan.
_ScanParameter FillPushScanParameter(const PushScanEvent& e) {
  _ScanParameter p{};
  p.XResolution = p.YResolution = static_cast<std::uint16_t>(e.m_resolution);
  std::int64_t left = e.m_source == 1 ? FeederLeftEdge(e.m_resolution, e.m_pixelWidth) : 0;
  std::int64_t width = e.m_pixelWidth, length = e.m_pixelHeight;
  // Limits are in pixels: at 300 dpi the width may reach 2550. A 14 inch page is 4200 rows, which
  // fits the feeder but is cut to 11.7 inches on the glass.
  const double maxWidth = kFeederWidthInches * e.m_resolution;
  const double maxLength = (e.m_source == 1 ? kFeederLengthInches : kGlassLengthInches) * e.m_resolution;
  if (left < 0) left = 0;
  if (left > maxWidth) left = static_cast<std::int64_t>(maxWidth) - 4;
  if (width <= 3) width = 4;
  // The left margin is kept and the width gives way, so margin and width together stay within the
  // 8.5 inches.
  if (width + left > maxWidth) width = static_cast<std::int64_t>(maxWidth - left);
  if (length <= 3) length = 4;
  if (length > maxLength) length = static_cast<std::int64_t>(maxLength);
  auto field = [](std::int64_t v) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 0xFFFF));
  };
  p.Left = field(left);
  p.Top = 0;
  p.Width = field(width);
  p.Length = field(length);
  // Modes 0 and 1 both ask the scanner for 8-bit gray; they differ later, in the colour job and in
  // the depth of the page bitmap.
  p.ColorCode = e.m_colorMode > 1 ? kImageTypeColour : kImageTypeGray;
  p.BitsPerPixel = e.m_colorMode > 1 ? 24 : 8;
  p.ScanFrom = static_cast<std::uint8_t>(e.m_source);
  return p;
}

}  // namespace

// Picks the presenter set earlier, else the default one, else the quiet one, and keeps it for
// later calls. The lock is held while the default is made, so MakeDefaultPushScanPresenter must
// not call back into this pair of functions.
std::shared_ptr<PushScanPresenter> CurrentPushScanPresenter() {
  std::lock_guard hold(g_presenterLock);
  if (!g_presenter) g_presenter = MakeDefaultPushScanPresenter();
  if (!g_presenter) g_presenter = std::make_shared<QuietPresenter>();
  return g_presenter;
}

// Null makes the next CurrentPushScanPresenter choose afresh.
void SetPushScanPresenter(std::shared_ptr<PushScanPresenter> presenter) {
  std::lock_guard hold(g_presenterLock);
  g_presenter = std::move(presenter);
}

// Codes without an entry, such as 0 and 7, give nothing, and showMessage then stays silent. Codes
// 22 to 25 use whole English sentences as their keys.
std::optional<std::string> AlertKeyForCode(int code) {
  switch (code) {
    case 1:
      return "GENERAL_ERROR";
    case 2:
      return "WARMING_UP";
    case 3:
      return "MFP_IN_USE";
    case 4:
      return "SCANNER_IN_USE";
    case 5:
      return "OPEN_DEVICE_FAIL";
    case 6:
    case 17:
    case 19:
      return "POWER_OFF";
    case 8:
      return "PAPER_JAM";
    case 9:
      return "PAPER_EMPTY";
    case 10:
      return "NET_INTRP";
    case 11:
      return "USB_INTRP";
    case 12:
      return "TIMEOUT";
    case 13:
      return "ACCESS_ERROR";
    case 14:
      return "DRIVER_ERROR";
    case 15:
      return "BUTTON_SCAN";
    case 16:
      return "OUT_OF_MEMERY";
    case 18:
      return "COVEROPEN";
    case 20:
      return "IMAGE_TOO_LARGE";
    case 21:
      return "INCOMPL_FLASH";
    case 22:
      return "The IP Address are not correctly entered. Please input again.";
    case 23:
      return "The Output Destination was not found.";
    case 24:
      return "Insufficient memory or hard disk space. Free up disk space and try again.";
    case 25:
      return "The destination path is not available.";
    default:
      return std::nullopt;
  }
}

void showMessage(int code) {
  const std::optional<std::string> key = AlertKeyForCode(code);
  if (!key) return;
  CurrentPushScanPresenter()->showAlert(Text("MESSAGE_TITLE"), Text(*key), Text("OK"));
}

// Half of what the paper leaves free of 8.5 inches: at 300 dpi a 2481 pixel page leaves 69, so the
// edge is 34 after truncation. Paper wider than that gives a negative edge, which the caller
// raises to 0.
std::int64_t FeederLeftEdge(double resolution, std::uint32_t width) {
  return static_cast<std::int64_t>((resolution * kFeederWidthInches - width) * 0.5);
}

int JpegQualityOfCode(int code) { return code == 0 ? 40 : code == 1 ? 50 : 60; }

// These are TIFF's own compression numbers: 5 is LZW, 32773 PackBits and 1 none. The code is the
// same press byte that picks the JPEG quality.
int TiffCompressionOfCode(int code) { return code == 0 ? 5 : code == 1 ? 32773 : 1; }

// The caller must pass at least 12 bytes, as the marker in byte 11 is read. False means the press
// is not acted on, though m_resolution may already have changed.
bool PushScanEvent::GetEventData(std::uint32_t locationID, const std::uint8_t* b) {
  if (!b || b[0] != 'H' || b[1] != 'D' || b[11] != 1) return false;
  // A code outside the table would give a negative pixel size: such a press is ignored.
  m_resolution = ResolutionOfCode(b[2]);
  if (m_resolution < 0) return false;
  m_colorMode = b[3] > 2 ? 2 : b[3];
  PaperOfCode(b[4], m_paperWidth, m_paperHeight);
  // Types above 4 become 2, which is written as JPEG. This must be set before GetFilePath, which
  // takes the extension from it.
  m_fileType = b[5] <= 4 ? b[5] : 2;
  m_quality = b[9];
  m_source = b[10] == 1 ? 1 : 0;
  m_locationID = locationID;
  GetFilePath();
  // Paper sizes are in hundredths of an inch and the result is cut to whole pixels: 827 by 1169 at
  // 150 dpi gives 1240 by 1753.
  m_pixelWidth = static_cast<std::uint32_t>(m_paperWidth * m_resolution / 100.0);
  m_pixelHeight = static_cast<std::uint32_t>(m_paperHeight * m_resolution / 100.0);
  return true;
}

// Chooses folder and name afresh and measures the free space again. It runs for the press, for
// each further page that gets its own file, and whenever publish finds the name taken.
void PushScanEvent::GetFilePath() {
  m_diskSpace = 0;
  m_bPathIsValid = m_bPathIsWritable = false;
  const std::string dest = AgentPreferences()->stringForKey(kDestPathKey);
  // A destination that is unset or no longer a folder falls back to the Desktop, which is created
  // when absent.
  m_folder = IsFolder(dest) ? dest : core::joinPath(core::homeFolder(), "Desktop");
  if (!IsFolder(m_folder)) core::makeFolders(m_folder, 0755);
  m_bPathIsValid = true;
  m_bPathIsWritable =
      g_pushScanSystem.writable ? g_pushScanSystem.writable(m_folder) : ::access(m_folder.c_str(), W_OK) == 0;
  m_diskSpace = FreeSpace(m_folder);
  const std::time_t now = g_pushScanSystem.now ? g_pushScanSystem.now() : std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char base[64];
  // tm_year counts from 1900 and tm_mon from 0, so 124 prints as 24 and 0 as 01. The name is exact
  // to the second, so quick pages can collide and need the suffix below.
  std::snprintf(base, sizeof base, "img-%02d%02d%02d%02d%02d%02d", local.tm_year % 100, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const char* ext = Extension(m_fileType);
  m_filePath = core::joinPath(m_folder, std::string(base) + ext);
  m_bNameFree = true;
  // Tries the plain name, then -001, -002 and so on. This finds a likely free name; publish is
  // what prevents replacing a file that appears afterwards.
  for (int n = 1; Exists(m_filePath); ++n) {
    if (n > kMaxNameSuffix) {
      m_bNameFree = false;  // every name is taken: nothing is written (alert 23)
      return;
    }
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%03d", n);
    m_filePath = core::joinPath(m_folder, std::string(base) + suffix + ext);
  }
}

int PushScanEvent::SetScanParameter() {
  _ScanParameter p = FillPushScanParameter(*this);
  if (icabridge::DevMon_SetScanParameter(g_LLD, &p) != 0) return -1;
  // The driver may settle on another size than asked. The page bitmap, the line buffer and the
  // colour job are sized from these fields, so this has to come before them; 0 keeps the requested
  // value.
  if (p.PixelNum > 0) m_pixelWidth = p.PixelNum;
  if (p.LineNum > 0) m_pixelHeight = p.LineNum;
  return 0;
}

int PushScanEvent::ColorAdjustStart(bool pushScan) {
  return icabridge::StartPlainColorJob(g_RvdCms, static_cast<std::int32_t>(m_pixelWidth), m_colorMode,
                                       pushScan);
}

bool WriteImage(int fd, const imageio::PageBitmap& page, int fileType, int quality, std::string* error) {
  if (fileType == 0) return imageio::WriteBMPPage(fd, page, error);
  if (fileType == 1 || fileType == 4)
    return imageio::WriteTIFFPage(fd, page, TiffCompressionOfCode(quality), false, error);
  std::vector<std::uint8_t> jpeg;
  // JPEG is encoded in memory first, so a failed encoding writes nothing to the descriptor.
  return imageio::EncodeJPEGPage(page, JpegQualityOfCode(quality), jpeg, error) &&
         imageio::WriteAll(fd, jpeg.data(), jpeg.size());
}

namespace {

// Opens a written result when the agent asks for it ("OpenImage" non-zero).
void OpenImage(const std::string& path) {
  if (AgentPreferences()->integerForKey(kOpenImageKey) == 0) return;
  if (g_pushScanSystem.open)
    g_pushScanSystem.open(path);
  else
    carbon::OpenWithDefaultApplication(path);
}

// The device and colour job of one button scan, released on every path.
struct DriverSession {
  // Each flag marks something still to be undone. Code that finds the driver has already ended a
  // step clears its flag, so the destructor does not end it twice.
  bool open = false;
  bool colourJob = false;
  bool pageRunning = false;
  void stopPage(bool cancel) {
    if (pageRunning) g_LLD.DevMon_StopScan(cancel);
    pageRunning = false;
  }
  void endColourJob() {
    if (colourJob) g_RvdCms.EndRVDCMS();
    colourJob = false;
  }
  // Undoes the steps in reverse: the page is stopped as cancelled, then the colour job ends, and
  // the device closes last.
  ~DriverSession() {
    stopPage(true);
    endColourJob();
    if (open) icabridge::DevMon_Close(g_LLD);
  }
};

// A PDF or multi-page TIFF being filled page by page, named when the scan ends.
struct Document {
  // Declared before pdf and so destroyed after it: when a document is abandoned, the writer goes
  // before its descriptor is closed and the temporary file removed.
  OutputFile file;
  std::unique_ptr<imageio::PdfPageWriter> pdf;
  int pages = 0;
  bool failed = false;
};

}  // namespace

void PushScanEvent::GetBitmapImage() {
  std::shared_ptr<PushScanPresenter> ui = CurrentPushScanPresenter();
  int code = 0;
  DriverSession driver;
  if (icabridge::DevMon_Open(g_LLD, false, "", "", m_locationID, true) != 0) {
    showMessage(kAlertPowerOff);
    return;
  }
  driver.open = true;
  // The size must be settled before the page starts. When either step fails, the scanner's status
  // picks the alert.
  if (SetScanParameter() != 0 || icabridge::DevMon_StartScan(g_LLD, true) != 0) {
    code = icabridge::DevMon_GetScannerStatus(g_LLD, true, true);
    driver.open = false;  // the status query with keep closed the driver
    icabridge::DevMon_Close(g_LLD);
    if (code > 0) showMessage(code);
    return;
  }
  driver.pageRunning = true;
  // This exit shows no alert; the destructor of driver cancels the started page and closes the
  // device.
  if (ColorAdjustStart(true) < 0) return;
  driver.colourJob = true;

  const int bitsPerPixel = m_colorMode == 0 ? 1 : m_colorMode == 1 ? 8 : 24;
  imageio::PageBitmap page = imageio::MakePageBitmap(m_pixelWidth, m_pixelHeight, bitsPerPixel, m_resolution);
  const std::size_t samples = m_colorMode == 2 ? 3 : 1;
  // Rounds the line up to a multiple of 4 bytes: 2481 colour pixels need 7443 bytes and get 7444.
  const std::size_t lineBytes = (m_pixelWidth * samples + 3) & ~std::size_t(3);
  std::vector<std::uint8_t> line;
  if (page.data.empty()) {
    showMessage(kAlertOutOfMemory);
    return;
  }
  try {
    line.assign(lineBytes, 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  // The bytes of a row that hold pixels, without padding: 2481 pixels take 7443 bytes in colour,
  // 2481 in gray and 311 at one bit each.
  const std::size_t dataBytes = (static_cast<std::size_t>(bitsPerPixel) * m_pixelWidth + 7) / 8;

  Document document;
  ui->showProgress();
  ui->setProgressValue(0);
  // One turn for each page. The glass leaves after its first page; the feeder goes on until no
  // further page starts, the user cancels or something fails.
  for (;;) {
    bool cancelled = false;
    for (std::uint32_t row = 0; row < m_pixelHeight; ++row) {
      // A cancel leaves code at 0, so the scan ends without an alert.
      if (!ui->runModalSessionOnce()) {
        cancelled = true;
        break;
      }
      std::uint32_t count = 0;
      if (icabridge::DevMon_ReadDataScale(g_LLD, line.data(), static_cast<std::uint32_t>(lineBytes),
                                          &count) == -1) {
        code = icabridge::DevMon_GetScannerStatus(g_LLD, true, true);
        driver.open = driver.pageRunning = driver.colourJob = false;  // keep ended the page and the job
        cancelled = true;
        break;
      }
      // Source and target rows may be padded differently, so just the pixel bytes are copied.
      std::memcpy(page.data.data() + page.rowBytes * row, line.data(), std::min(dataBytes, lineBytes));
      // Of 3507 rows, row 1753 gives 1754 * 100 / 3507 = 50, and the last row gives 100.
      ui->setProgressValue(static_cast<int>(std::uint64_t(row + 1) * 100 / m_pixelHeight));
    }
    // The unfinished page is dropped, but earlier pages of a document are still finished and named
    // after the loop.
    if (cancelled) {
      driver.stopPage(true);
      break;
    }
    driver.stopPage(false);
    driver.endColourJob();

    // The room an uncompressed page would take, with a full byte for each pixel in black and white
    // too: 2481 by 3507 in colour needs 26,102,601 bytes.
    const std::uint64_t needed = std::uint64_t(m_pixelWidth) * m_pixelHeight * (m_colorMode == 2 ? 3 : 1);
    if (!m_bPathIsWritable) {
      code = kAlertPathNotAvailable;
      break;
    }
    if (m_diskSpace < needed) {
      code = kAlertDiskFull;
      break;
    }
    if (!m_bNameFree) {
      code = kAlertNoDestination;
      break;
    }
    std::string error;
    if (m_fileType == 3 || m_fileType == 4) {
      // The first page creates the temporary file, and later pages are added to the same one.
      if (document.pages == 0 && !document.file.create(m_folder)) document.failed = true;
      if (!document.failed && m_fileType == 3) {
        // PDF measures in points, 72 to the inch, so hundredths of an inch are multiplied by 0.72:
        // 827 by 1169 becomes 595.44 by 841.68.
        if (!document.pdf)
          document.pdf =
              imageio::PdfPageWriter::create(document.file.fd(), m_paperWidth * 0.72, m_paperHeight * 0.72);
        std::vector<std::uint8_t> jpeg;
        document.failed = !document.pdf ||
                          !imageio::EncodeJPEGPage(page, JpegQualityOfCode(m_quality), jpeg, &error) ||
                          !document.pdf->addPage(page, jpeg, &error);
      } else if (!document.failed) {
        // The flag is false for the first page and true for those added to the same file.
        document.failed = !imageio::WriteTIFFPage(document.file.fd(), page, TiffCompressionOfCode(m_quality),
                                                  document.pages > 0, &error);
      }
      if (document.failed) {
        code = kAlertNoDestination;
        break;
      }
      ++document.pages;
    } else {
      // Local to this page: on either failure below, its destructor removes the temporary file.
      OutputFile file;
      if (!file.create(m_folder) || !WriteImage(file.fd(), page, m_fileType, m_quality, &error)) {
        code = kAlertNoDestination;
        break;
      }
      // The name was free when chosen; one taken since then moves on to the next free one.
      bool named = false;
      while (m_bNameFree && !(named = file.publish(m_filePath)) && errno == EEXIST) GetFilePath();
      if (!named) {
        code = kAlertNoDestination;
        break;
      }
      OpenImage(m_filePath);
    }

    if (m_source == 0) break;
    if (ui->cancelled()) break;
    if (icabridge::DevMon_StartScan(g_LLD, true) != 0) break;  // no further page
    // Set at once, so that each exit below leaves a running page for the destructor to cancel.
    driver.pageRunning = true;
    // Each separate image needs a new name, while a document keeps the one chosen at the press.
    if (m_fileType != 3 && m_fileType != 4) GetFilePath();
    ui->setProgressValue(0);
    if (ui->cancelled()) break;
    if (ColorAdjustStart(true) < 0) break;
    driver.colourJob = true;
    std::fill(page.data.begin(), page.data.end(), 0);
  }
  // Comes before the final alert, so the progress window's modal session has ended when the alert
  // opens.
  ui->closeProgress();

  if (document.pages > 0 && !document.failed) {
    std::string error;
    // The PDF must be completed before publish, which closes the descriptor. A TIFF has no writer
    // to finish and starts out as true.
    bool named = !document.pdf || document.pdf->finish(&error);
    while (named && m_bNameFree && !(named = document.file.publish(m_filePath)) && errno == EEXIST) {
      GetFilePath();
      // Set back to true so that the loop tries the new name. If no name was free, m_bNameFree
      // ends the loop instead, which is why both are tested below.
      named = true;
    }
    if (named && m_bNameFree)
      OpenImage(m_filePath);
    else if (code == 0)
      code = kAlertNoDestination;
  }
  // Alert codes set inside the page loop are shown here, at most one for each press.
  if (code != 0) showMessage(code);
}

// Runs the whole scan before returning, so the calling thread is busy until the last page is done.
// Without the driver wrapper the press is dropped.
void UsbEventHandle(std::uint32_t locationID, const std::uint8_t* bytes) {
  if (!g_pScannerLLD) return;
  PushScanEvent event;
  if (!event.GetEventData(locationID, bytes)) return;
  event.GetBitmapImage();
}

}  // namespace halvor7ica
