// The simulated scanner: finds, feeder sheets, parameter checks, pages and the deterministic chart.
#include "SimScanner.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace dxlld {
namespace {

// Plays one scanner as a chain of states: a find, InitializeDriver, InitializeScanner,
// SetScanParameter, StartScan, one ReadScan per line, then StopScan. The flags set by earlier
// calls decide whether a later one is accepted, and Fail keeps the reason for a refusal in
// m_status, where GetScannerStatus finds it. No page is stored: FillLine computes each pixel from
// its position and the page number, so a test can predict every byte. The class does no locking
// and relies on its caller for that.
constexpr std::size_t kMaxAddressBytes = 256;

// Scan areas in hundredths of an inch; the bridge asks for one pixel more than the area.
constexpr long kAreaWidth = 850;
// 11.7 inches, which is 3510 lines at 300 dpi.
constexpr long kGlassLength = 1170;
constexpr long kFeederLength = 1400;

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

std::string Bounded(const char* text) {
  if (!text) return "(null)";
  // Reads at most 256 bytes, so a text without its terminator cannot run on without end.
  return std::string(text, strnlen(text, kMaxAddressBytes));
}

bool IsLinkLocalIPv6(std::string_view address) {
  // Takes a colon as the sign of IPv6 and treats each such address as link-local unless it begins
  // with 2.
  return address.find(':') != std::string_view::npos && !address.empty() && address[0] != '2';
}

}  // namespace

void SimScanner::Refresh() {
  const char* text = std::getenv(kConfigVariable);
  // The limit lies above the parser's own 4096 bytes, so an overlong text still arrives too long
  // and is refused there, not quietly cut to fit.
  std::string now = text ? std::string(text, strnlen(text, 8192)) : std::string();
  // An unchanged text keeps the session and the counters. Finding the scanner again therefore does
  // not refill the feeder; that takes a different text.
  if (m_configRead && now == m_configText) return;
  m_configRead = true;
  m_configText = now;
  std::string error;
  if (!ParseSimConfig(now, m_config, error)) {
    // A configuration that cannot be read leaves a scanner that is never found.
    std::fprintf(stderr, "DXLLD: %s\n", error.c_str());
    // The failed parse may have filled some fields already, so they are thrown away. The log path
    // goes with them, and nothing is logged until a good text comes.
    m_config = SimConfig{};
    m_config.usbPresent = false;
  }
  Reset();
  // These two counters are not part of Reset, because TerminateDriver calls it as well and sheets
  // already fed must stay fed across sessions.
  m_pagesFed = 0;
  m_setCalls = 0;
}

void SimScanner::Reset() {
  m_found = m_driver = m_scanner = m_parameters = m_scanning = false;
  m_param = _ScanParameter{};
  m_pagesStarted = 0;
  m_linesRead = 0;
  m_status = SCAN_SUCCESS;
}

void SimScanner::Log(std::string_view line) const {
  if (m_config.logPath.empty()) return;
  // Opening the file for each line with O_APPEND adds to the end and creates the file again if a
  // test removed it. If it cannot be opened, the line is dropped and the call goes on.
  int fd = ::open(m_config.logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  std::string text(line);
  text += '\n';
  // Text and newline go out in a single write, so a line is not split into two calls.
  ssize_t written = ::write(fd, text.data(), text.size());
  (void)written;  // the log is a test aid; a short write only shortens it
  ::close(fd);
}

// Returns false so that a caller can record the code and refuse in one statement.
bool SimScanner::Fail(std::uint8_t code) {
  m_status = code;
  return false;
}

bool SimScanner::FindUSB(const USBDeviceID* table) {
  bool listed = false;
  std::string ids;
  for (std::size_t i = 0; table && i < kUSBIDTableEntries; ++i) {
    // An all-zero entry ends the table early. A match does not end the loop, so the log shows the
    // full list the caller passed.
    if (table[i].VendorID == 0 && table[i].ProductID == 0) break;
    char id[16];
    std::snprintf(id, sizeof id, "%s%04x:%04x", ids.empty() ? "" : ",", table[i].VendorID,
                  table[i].ProductID);
    ids += id;
    listed = listed || (table[i].VendorID == kDeviceVendorID && table[i].ProductID == kDeviceProductID);
  }
  m_found = m_config.usbPresent && listed;
  // Remembered for ReadScan, which reports a broken connection with a different code for USB and
  // network.
  m_network = false;
  Log("FindScannerEx usb table=" + ids + " -> " + (m_found ? "1" : "0"));
  // A failed find also clears an earlier success, so InitializeDriver is refused until a find
  // succeeds again.
  return m_found ? true : Fail(SCAN_NOT_FOUND_MFP);
}

bool SimScanner::FindNetwork(const char* address) {
  std::string text = Bounded(address);
  m_found = address && Listed(m_config.addresses, text);
  m_network = true;
  Log("FindScannerEx net address=" + text + " -> " + (m_found ? "1" : "0"));
  return m_found ? true : Fail(SCAN_NOT_FOUND_MFP);
}

bool SimScanner::FindNetworkScoped(int network, const char* address, int scopeID) {
  std::string text = Bounded(address);
  bool scopeOK = true;
  // Only addresses with a colon have their scope checked. A global one must come with
  // kGlobalScopeID, a link-local one with the configured scope, or with any scope if none is
  // configured.
  if (text.find(':') != std::string::npos) {
    if (!IsLinkLocalIPv6(text))
      scopeOK = scopeID == kGlobalScopeID;
    else if (m_config.scopeID)
      scopeOK = scopeID == *m_config.scopeID;
  }
  m_found = network == 1 && address && scopeOK && Listed(m_config.addresses, text);
  m_network = true;
  Log("FindScannerEx_Scopeid network=" + std::to_string(network) + " address=" + text +
      " scope=" + std::to_string(scopeID) + " -> " + (m_found ? "1" : "0"));
  return m_found ? true : Fail(SCAN_NOT_FOUND_MFP);
}

bool SimScanner::FindByLocation(std::uint32_t locationID) {
  // 0 stands for "no location", so asking for 0 finds nothing even when none is configured.
  m_found = m_config.usbPresent && m_config.locationID != 0 && locationID == m_config.locationID;
  m_network = false;
  Log("FindScannerByLocation location=" + Hex(locationID) + " -> " + (m_found ? "1" : "0"));
  return m_found ? true : Fail(SCAN_NOT_FOUND_MFP);
}

bool SimScanner::InitializeDriver() {
  bool ok = m_found;
  if (ok) {
    m_driver = true;
    // Page numbers start again for each driver session, and with them the page shift in the chart.
    // The sheets used up in the feeder are not given back.
    m_pagesStarted = 0;
  }
  Log(std::string("InitializeDriver -> ") + (ok ? "1" : "0"));
  return ok ? true : Fail(SCAN_OPEN_DEVICE_FAIL);
}

bool SimScanner::InitializeScanner() {
  bool ok = m_driver;
  if (ok) m_scanner = true;
  Log(std::string("InitializeScanner -> ") + (ok ? "1" : "0"));
  return ok ? true : Fail(SCAN_OPEN_DEVICE_FAIL);
}

bool SimScanner::TerminateDriver() {
  bool ok = m_driver;
  // Reset clears the status, so it is saved around the call. A caller can still ask why a scan
  // failed after closing the driver.
  std::uint8_t status = m_status;
  Reset();
  m_status = status;
  Log(std::string("TerminateDriver -> ") + (ok ? "1" : "0"));
  return ok;
}

std::uint8_t SimScanner::FeederStatus() const {
  // Tested before the jam, so a jam set beyond the last sheet never happens.
  if (!m_config.feeder || m_pagesFed >= m_config.pages) return kADFNoPaper;
  // The next sheet is m_pagesFed + 1. With pages=3 and jam=2 the first sheet feeds, the count
  // becomes 1, and the second reports the jam. A jammed sheet is not counted, so the jam stays.
  if (m_config.jamPage != 0 && m_pagesFed + 1 == m_config.jamPage) return kADFPaperJam;
  return 1;
}

bool SimScanner::GetADFMode(ADFParam* adf) {
  bool ok = m_scanner && adf;
  if (ok) {
    adf->Connect = m_config.feeder ? 1 : 0;
    adf->Status = FeederStatus();
  }
  Log("GetADFMode connect=" + std::to_string(ok ? adf->Connect : 0) +
      " status=" + std::to_string(ok ? adf->Status : 0) + " -> " + (ok ? "1" : "0"));
  return ok ? true : Fail(SCAN_DRIVER_ERROR);
}

bool SimScanner::SetScanParameter(_ScanParameter* p) {
  if (!p) return Fail(SCAN_DRIVER_ERROR);
  // Counts refused calls too, so refuse=2 hits the second call whatever became of the first. A
  // null pointer is not counted.
  ++m_setCalls;
  bool resolution =
      (p->XResolution == 300 || p->XResolution == 600) && (p->YResolution == 300 || p->YResolution == 600);
  bool format = (p->ColorCode == kScanColorGray && p->BitsPerPixel == 8) ||
                (p->ColorCode == kScanColorRGB && p->BitsPerPixel == 24);
  bool source = p->ScanFrom == 0 || p->ScanFrom == 1;
  long length = p->ScanFrom == 1 ? kFeederLength : kGlassLength;
  // The glass is 8.5 in and one native pixel wide; the whole width and up to 2 pixels more (the 638
  // pixels a 75-dpi preview asks are 2553 of 300) is taken and cut to the glass.
  const long glassWidth = kAreaWidth * p->XResolution / 100 + 1;
  bool area = resolution && p->Width > 0 && p->Length > 0 &&
              long(p->Left) + p->Width <= glassWidth + (p->Left == 0 ? 2 : 0) &&
              long(p->Top) + p->Length <= length * p->YResolution / 100;
  bool refused = m_config.refuseCall == -1 || m_config.refuseCall == m_setCalls;
  bool ok = m_scanner && !m_scanning && resolution && format && source && area && !refused;
  char line[200];
  std::snprintf(line, sizeof line,
                "SetScanParameter xres=%u yres=%u left=%u top=%u width=%u length=%u color=%u from=%u "
                "bits=%u -> %d",
                p->XResolution, p->YResolution, p->Left, p->Top, p->Width, p->Length, p->ColorCode,
                p->ScanFrom, p->BitsPerPixel, ok ? 1 : 0);
  Log(line);
  // A refusal leaves the parameters of the last accepted call in force.
  if (!ok) return Fail(m_scanner ? SCAN_GENERAL_ERROR : SCAN_DRIVER_ERROR);
  m_param = *p;
  // Can be less than the width asked for: 2553 at 300 dpi becomes 2551. Line sizes follow
  // PixelNum, so callers should get it through GetScanParameter before they size a buffer.
  m_param.PixelNum = static_cast<std::uint16_t>(std::min<long>(p->Width, glassWidth - p->Left));
  m_param.LineNum = p->Length;
  m_parameters = true;
  return true;
}

bool SimScanner::GetScanParameter(_ScanParameter* p) {
  // A refusal here does not touch the status code.
  bool ok = m_parameters && p;
  if (ok) {
    p->PixelNum = m_param.PixelNum;
    p->LineNum = m_param.LineNum;
  }
  Log("GetScanParameter pixels=" + std::to_string(ok ? m_param.PixelNum : 0) +
      " lines=" + std::to_string(ok ? m_param.LineNum : 0) + " -> " + (ok ? "1" : "0"));
  return ok;
}

bool SimScanner::StartScan() {
  std::uint8_t refusal = SCAN_SUCCESS;
  // The parameters outlive StopScan, so the next sheet can start without setting them again.
  if (!m_parameters || m_scanning)
    refusal = SCAN_DRIVER_ERROR;
  else if (m_param.ScanFrom == 1) {
    // The sheet counts as used once the scan starts, so a cancelled page does not return to the
    // feeder. Glass scans skip this check.
    std::uint8_t feeder = FeederStatus();
    if (feeder == kADFNoPaper)
      refusal = SCAN_PAPER_EMPTY;
    else if (feeder == kADFPaperJam)
      refusal = SCAN_PAPER_JAM;
    else
      ++m_pagesFed;
  }
  bool ok = refusal == SCAN_SUCCESS;
  if (ok) {
    m_scanning = true;
    m_linesRead = 0;
    ++m_pagesStarted;
  }
  // The page number counts from 0. After a refusal it is the last page started, or -1 when there
  // was none.
  Log("StartScan page=" + std::to_string(m_pagesStarted - 1) + " from=" + std::to_string(m_param.ScanFrom) +
      " -> " + (ok ? "1" : "0"));
  return ok ? true : Fail(refusal);
}

void SimScanner::FillLine(std::uint8_t* line) const {
  // Coordinates are those of the whole bed, so a cropped scan shows the same pixels as a full one
  // at the same place.
  const long y = long(m_param.Top) + m_linesRead;
  const long page = m_pagesStarted - 1;
  const bool colour = m_param.ColorCode == kScanColorRGB;
  for (long i = 0; i < m_param.PixelNum; ++i) {
    const long x = long(m_param.Left) + i;
    if (m_config.checker) {
      // Squares are 8 native pixels wide. The one at the origin is black and its neighbour from x
      // = 8 is white, because the sum of the square numbers is odd there.
      std::uint8_t v = ((x / 8 + y / 8) & 1) ? 0xFF : 0x00;
      if (colour)
        std::memset(line + 3 * i, v, 3);
      else
        line[i] = v;
    } else if (colour) {
      line[3 * i] = static_cast<std::uint8_t>(x % 256);
      line[3 * i + 1] = static_cast<std::uint8_t>(y % 256);
      // Red and green repeat every 256 pixels, so blue carries the higher part of the position and
      // the page. For x = 300, y = 520 on page 1 the pixel is 44, 8 and 16 + 2 + 64 = 82.
      line[3 * i + 2] = static_cast<std::uint8_t>((16 * (x / 256) + y / 256 + 64 * page) % 256);
    } else {
      // For x = 10, y = 20 on page 1 this is 10 + 40 + 64 = 114.
      line[i] = static_cast<std::uint8_t>((x + 2 * y + 64 * page) % 256);
    }
  }
}

bool SimScanner::ReadScan(std::uint8_t* flag, std::uint8_t* buffer, std::uint32_t bytes,
                          std::uint32_t* bytesRead) {
  // Cleared before any check, so a refused call cannot leave the count of an earlier line behind.
  if (bytesRead) *bytesRead = 0;
  const std::size_t lineBytes = ScanNativeLineBytes(m_param.ColorCode, m_param.PixelNum);
  std::uint8_t refusal = SCAN_SUCCESS;
  if (!m_scanning || !buffer || !bytesRead)
    refusal = SCAN_DRIVER_ERROR;
  else if (bytes < lineBytes)
    refusal = SCAN_DRIVER_ERROR;
  else if (m_linesRead >= m_param.LineNum)
    refusal = SCAN_DRIVER_ERROR;
  else if (m_linesRead == m_config.failLine)
    refusal = m_network ? SCAN_NET_INTRP : SCAN_USB_INTRP;
  // failline counts from 0, so failline=0 breaks the first line. The line counter does not move on
  // a refusal, so trying again fails at the same line.
  if (refusal != SCAN_SUCCESS) {
    // Only refused reads are logged; a line for each good one would swamp the log.
    Log("ReadScan bytes=" + std::to_string(bytes) + " line=" + std::to_string(m_linesRead) + " -> 0");
    return Fail(refusal);
  }
  // A slow scanner, so that a person (or a robot) can press Cancel mid-page.
  if (m_config.lineDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_config.lineDelayMs));
  FillLine(buffer);
  // Comes after FillLine, which takes its vertical position from this counter, and before the
  // flag, which compares it with the page length.
  ++m_linesRead;
  *bytesRead = static_cast<std::uint32_t>(lineBytes);
  // Set together with the last line. The scan stays open after that, and StartScan is refused
  // until StopScan has run.
  if (flag) *flag = m_linesRead == m_param.LineNum ? 1 : 0;
  return true;
}

bool SimScanner::StopScan(bool cancel) {
  // Stopping when no scan runs returns false but records no status code.
  bool ok = m_scanning;
  m_scanning = false;
  Log(std::string(cancel ? "CancelScan" : "StopScan") + " lines=" + std::to_string(m_linesRead) + " -> " +
      (ok ? "1" : "0"));
  return ok;
}

bool SimScanner::GetScannerStatus(std::uint8_t* code) {
  // A configured status hides the real one for good. Reading the code does not clear it, so asking
  // twice gives the same answer.
  std::uint8_t value = m_config.status ? static_cast<std::uint8_t>(*m_config.status) : m_status;
  if (code) *code = value;
  Log("GetScannerStatus code=" + std::to_string(value) + " -> 1");
  return code != nullptr;
}

}  // namespace dxlld
