// The driver library bridge: loading, opening under the device token, parameters, pages and line reads.
#include "scanner/LLDOperator.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "scanner/AccessTocken.h"
#include "scanner/BundleHelpers.h"
#include "scanner/HostQuirks.h"
#include "scanner/LLDServices.h"
#include "scanner/ScanGlobals.h"

namespace scanner {

// Both tokens belong to the whole process, and -1 means not held. TakeTockens fills them and
// ReleaseTockens resets them; code that releases one elsewhere must also put -1 back, or
// DevMon_Open takes it for held.
int semDeviceTocken = -1;
int TWAINBridgesemDeviceTocken = -1;
// Second spelling of a link-local address, built by OpenDevice and tried by DevMon_FindScannerEx
// when the first search fails; empty when there is none.
char g_ipv6[kAddressTextBytes] = {};
ScopeIdIfsName g_scopeid_ifsName = {};
std::int32_t g_scope_id = 0;
char g_ifsName[kAddressTextBytes] = "%en0";

CLLDOperator g_LLD;

namespace {

// Rounds of the device token's bounded wait; each round is the token's own ten attempts.
constexpr int kOpenTockenRounds = 3;
// With this location the device is searched for by address or USB ID instead.
constexpr std::uint32_t kNoLocation = 0;

// Confirms a terminator within the buffer, so that later strlen and strchr calls cannot run past
// its end; null counts as unterminated.
bool Terminated(const char* text, std::size_t bytes) { return text && std::memchr(text, '\0', bytes); }

// Appends `suffix` to the zero-terminated text in a buffer of `bytes`; false when it does not fit.
bool AppendBounded(char* text, std::size_t bytes, const char* suffix) {
  std::size_t have = std::strlen(text);
  std::size_t add = std::strlen(suffix);
  // Equality is refused too, since the terminator needs a byte: 6 + 3 characters fit in 10 bytes,
  // 6 + 4 do not.
  if (have + add >= bytes) return false;
  std::memcpy(text + have, suffix, add + 1);
  return true;
}

bool IsGlobalIPv6(const char* address) { return std::strchr(address, ':') && address[0] == '2'; }

void Sleep(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

}  // namespace

// TakeTockens pauses through these two callbacks instead of sleeping directly, so the waits can be
// exchanged without touching its logic.
CLLDOperator::CLLDOperator() {
  m_waits.afterBusyTocken = [] { Sleep(std::chrono::seconds(1)); };
  m_waits.afterLateTocken = [] { Sleep(std::chrono::seconds(3)); };
}

// Unloads the library but neither ends a page nor shuts the driver down; DevMon_Close has to come
// first while a device is open.
CLLDOperator::~CLLDOperator() {
  if (m_hLibrary) dlclose(m_hLibrary);
}

bool CLLDOperator::InitInterface(const std::string& libraryPath) {
  // Once a library is loaded, later calls ignore the path and repeat the first outcome. A failed
  // dlopen leaves the handle null, so that case can be tried again.
  if (m_hLibrary) return m_bLoaded;
  // RTLD_LOCAL alone is no valid mode on Linux: the entry points are bound at once.
  m_hLibrary = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_hLibrary) {
    DS_LogText("driver library %s: %s", libraryPath.c_str(), dlerror());
    m_USBIDTable[0] = {kDeviceVendorID, kDeviceProductID};
    return false;
  }
  struct Entry {
    const char* name;
    void** slot;
    bool required;
  };
  // Addressing the slots as void** lets one loop fill function pointers of different types. The
  // two optional entries may stay null, and DevMon_FindScannerEx then picks another way to search.
  const Entry entries[] = {
      {"FindScannerEx", reinterpret_cast<void**>(&m_pFindScannerEx), true},
      {"FindScannerEx_Scopeid", reinterpret_cast<void**>(&m_pFindScannerEx_Scopeid), false},
      {"InitializeDriver", reinterpret_cast<void**>(&m_pInitializeDriver), true},
      {"InitializeScanner", reinterpret_cast<void**>(&m_pInitializeScanner), true},
      {"TerminateDriver", reinterpret_cast<void**>(&m_pTerminateDriver), true},
      {"GetADFMode", reinterpret_cast<void**>(&m_pGetADFMode), true},
      {"SetScanParameter", reinterpret_cast<void**>(&m_pSetScanParameter), true},
      {"GetScanParameter", reinterpret_cast<void**>(&m_pGetScanParameter), true},
      {"StartScan", reinterpret_cast<void**>(&m_pStartScan), true},
      {"ReadScan", reinterpret_cast<void**>(&m_pReadScan), true},
      {"StopScan", reinterpret_cast<void**>(&m_pStopScan), true},
      {"CancelScan", reinterpret_cast<void**>(&m_pCancelScan), true},
      {"GetScannerStatus", reinterpret_cast<void**>(&m_pGetScannerStatus), true},
      {"CheckScannerReady", reinterpret_cast<void**>(&m_pCheckScannerReady), true},
      {"FindSnmpAgent", reinterpret_cast<void**>(&m_pFindSnmpAgent), true},
      {"FindSnmpAgentCOMM", reinterpret_cast<void**>(&m_pFindSnmpAgentCOMM), true},
      {"FindScannerByLocation", reinterpret_cast<void**>(&m_pFindScannerByLocation), false},
  };
  for (const Entry& entry : entries) {
    *entry.slot = dlsym(m_hLibrary, entry.name);
    // The handle is kept although loading fails here, so further calls return false and the
    // destructor still unloads the library. Pointers found before this entry stay set.
    if (!*entry.slot && entry.required) {
      DS_LogText("driver library %s lacks %s", libraryPath.c_str(), entry.name);
      return false;
    }
  }
  m_USBIDTable[0] = {kDeviceVendorID, kDeviceProductID};
  m_bLoaded = true;
  return true;
}

// Takes all the tokens this host needs or keeps none. The bridge's own token comes first, and
// failing to get it ends the attempt before the common token is touched.
int CLLDOperator::TakeTockens() {
  TWAINBridgesemDeviceTocken = -1;
  const HostQuirks host = CurrentHostQuirks();
  if (host.secondDeviceToken) {
    std::optional<std::string> path = TockenFilePath(kTWAINBridgeTockenName);
    TWAINBridgesemDeviceTocken = path ? GetAccessTocken(*path, m_waits.afterBusyTocken) : -1;
    if (TWAINBridgesemDeviceTocken == -1) return -1;
  }
  std::optional<std::string> path = TockenFilePath(kDeviceAccessTockenName);
  bool failedOnce = false;
  // With the default pause, a token that stays busy costs 3 rounds of 10 one-second waits, about
  // 30 seconds. The callback doubles as the sign that the token was busy, which the -1 result
  // alone does not tell apart from other errors.
  for (int round = 0; path && round < kOpenTockenRounds; ++round) {
    bool busy = false;
    semDeviceTocken = GetAccessTocken(*path, [&] {
      busy = true;
      m_waits.afterBusyTocken();
    });
    if (semDeviceTocken != -1) break;
    failedOnce = true;
    // Only a busy token is worth another round; under Image Capture the open fails at once.
    if (!busy || host.noDeviceTokenWait) break;
  }
  if (semDeviceTocken == -1) {
    // Gives back the bridge's token, which may already be held at this point.
    ReleaseTockens();
    return -1;
  }
  // The extra pause applies when a whole round failed before a later one succeeded; a token won
  // on, say, the fourth attempt of the first round goes straight on.
  if (failedOnce) m_waits.afterLateTocken();
  return 0;
}

// Can be called repeatedly: ReleaseAccessTocken ignores a negative ID, and each variable becomes
// -1 after its release.
void CLLDOperator::ReleaseTockens() {
  ReleaseAccessTocken(semDeviceTocken);
  semDeviceTocken = -1;
  if (TWAINBridgesemDeviceTocken != -1) {
    ReleaseAccessTocken(TWAINBridgesemDeviceTocken);
    TWAINBridgesemDeviceTocken = -1;
  }
}

// Returns 0 with the tokens held and the driver ready, or -1. The address buffer must be writable
// over kAddressTextBytes, because OpenDevice may append an interface name to it.
int CLLDOperator::DevMon_Open(bool network, char* address, std::uint32_t locationID) {
  // Recorded before anything can fail, because ShowMessage reads it to choose the text for an
  // interrupted connection.
  m_bNetworkDevice = network ? 1 : 0;
  if (m_bOpen) {
    // A driver that refused to shut down still counts as open, but its token went at the close.
    if (semDeviceTocken == -1 && TakeTockens() == -1) return -1;
    return 0;
  }
  if (TakeTockens() == -1) return -1;
  try {
    if (OpenDevice(network, address, locationID) == 0) return 0;
  } catch (...) {
    DS_LogText("driver library threw while opening the device");
  }
  // Reached by a plain failure and by an exception alike. An alert on the way may already have
  // released the tokens through DevMon_Close, which makes this call a no-op.
  ReleaseTockens();
  return -1;
}

// Runs with the tokens already taken, and leaves their release on failure to DevMon_Open.
int CLLDOperator::OpenDevice(bool network, char* address, std::uint32_t locationID) {
  // Cleared so that a fallback address from an earlier open is not searched for again.
  g_ipv6[0] = '\0';
  // Has to come before the string functions below, which rely on a terminator.
  if (network && !Terminated(address, kAddressTextBytes)) return -1;
  // Needed just for libraries without the scope-aware search, which receives the interface as a
  // number instead of as text.
  if (network && !m_pFindScannerEx_Scopeid && std::strchr(address, ':') &&
      strnlen(g_ifsName, sizeof g_ifsName) > 1 && address[0] != '2') {
    // A link-local address is tried with the chosen interface first, then with "%en1".
    const char* suffix =
        Terminated(g_scopeid_ifsName.ifsName, kAddressTextBytes) ? g_scopeid_ifsName.ifsName : "";
    const std::size_t length = std::strlen(address);
    // The 4 is the length of "%en1". The longer of the two suffixes is measured because both
    // spellings must fit with their terminator.
    if (length + std::max<std::size_t>(std::strlen(suffix), 4) >= kAddressTextBytes) {
      // An address that cannot carry its interface cannot be found.
      ShowMessage(SCAN_NOT_FOUND_MFP);
      return -1;
    }
    // Copied while the address is still bare; after the last append below, the copy would carry
    // two interface names.
    std::memcpy(g_ipv6, address, length + 1);
    AppendBounded(g_ipv6, sizeof g_ipv6, "%en1");
    AppendBounded(address, kAddressTextBytes, suffix);
  }
  if (DevMon_FindScannerEx(network, address, locationID) == -1) return -1;
  if (!m_pInitializeDriver || !m_pInitializeDriver()) return -1;
  if (!m_pInitializeScanner || !m_pInitializeScanner()) {
    // Undoes the successful InitializeDriver, since m_bOpen is still false and DevMon_Close would
    // therefore skip it.
    if (m_pTerminateDriver) m_pTerminateDriver();
    return -1;
  }
  // Page state is reset here, so parameters must be set after opening. m_bOpen is set last, once
  // nothing more can fail.
  m_bNextPage = true;
  m_bSetParametered = false;
  m_bScanning = false;
  m_bOpen = true;
  return 0;
}

int CLLDOperator::DevMon_FindScannerEx(bool network, char* address, std::uint32_t locationID) {
  bool found = false;
  // A known location takes precedence over both network and USB, provided the library offers that
  // search; otherwise the location is ignored.
  if (locationID != kNoLocation && m_pFindScannerByLocation) {
    found = m_pFindScannerByLocation(locationID);
  } else if (!m_pFindScannerEx) {
    return -1;
  } else if (network) {
    if (!Terminated(address, kAddressTextBytes)) return -1;
    if (m_pFindScannerEx_Scopeid) {
      // Global addresses use a fixed scope, others the scope of the chosen interface.
      int scope = IsGlobalIPv6(address) ? kGlobalScopeID : g_scopeid_ifsName.scope_id;
      found = m_pFindScannerEx_Scopeid(1, address, scope);
    } else {
      found = m_pFindScannerEx(1, address);
      // Six characters are the shortest possible fallback, two of address plus "%en1"; an empty
      // g_ipv6 skips the second search.
      if (!found && std::strlen(g_ipv6) >= 6) found = m_pFindScannerEx(1, g_ipv6);
    }
  } else {
    found = m_pFindScannerEx(0, m_USBIDTable);
  }
  if (found) return 0;
  ShowMessage(SCAN_NOT_FOUND_MFP);
  return -1;
}

// A disconnected feeder is reported to the caller without an alert, while missing paper and a jam
// also show one. Any other status counts as ready.
bool CLLDOperator::FeederNotReady(const ADFParam& adf) {
  if (adf.Connect == 0) return true;
  if (adf.Status == kADFNoPaper || adf.Status == kADFPaperJam) {
    ShowMessage(adf.Status == kADFNoPaper ? SCAN_PAPER_EMPTY : SCAN_PAPER_JAM);
    return true;
  }
  return false;
}

// Converts the request to a native base of 300 or 600 dpi, sends that to the library, then
// restores the caller's resolution and area in the record. DevMon_StartScan and the line reads
// work from the members stored here.
int CLLDOperator::DevMon_SetScanParameter(_ScanParameter* record) {
  if (!record) return -1;
  try {
    if (record->ScanFrom == 1) {
      if (!m_pGetADFMode) return -1;
      ADFParam adf{};
      if (!m_pGetADFMode(&adf)) return DevMon_GetScannerStatus(true, true);
      if (FeederNotReady(adf)) return -1;
    }
    if (!m_pSetScanParameter) return -1;
    // Both resolutions are divisors below.
    if (record->XResolution == 0 || record->YResolution == 0) return -1;
    m_nXResolution = record->XResolution;
    m_nYResolution = record->YResolution;
    m_nColorCode = record->ColorCode;
    m_fXScale = m_fYScale = 1.0f;
    m_fLineAccumulator = m_fRowPosition = 0.0f;

    const std::uint32_t reqX = record->XResolution, reqY = record->YResolution;
    // 150 dpi scans at 300 with scale 0.5, 400 dpi at 600 with about 0.67, and 1200 dpi at 600
    // with scale 2, where each native line yields two rows.
    const std::uint32_t baseX = reqX <= 300 ? 300 : 600, baseY = reqY <= 300 ? 300 : 600;
    m_fXScale = static_cast<float>(reqX) / static_cast<float>(baseX);
    m_fYScale = static_cast<float>(reqY) / static_cast<float>(baseY);

    // Kept because the record is overwritten with native values and must get the caller's back, on
    // success and on refusal.
    const _ScanParameter caller = *record;
    const std::uint64_t left = std::uint64_t(caller.Left) * baseX / reqX;
    const std::uint64_t top = std::uint64_t(caller.Top) * baseY / reqY;
    // The added pixel makes the native line wider than the exact conversion: 1700 pixels at 200
    // dpi become 1700 * 300 / 200 + 1 = 2551.
    const std::uint64_t width = std::uint64_t(caller.Width) * baseX / reqX + 1;
    const float lengthF =
        static_cast<float>(caller.Length) * static_cast<float>(baseY) / static_cast<float>(reqY);
    const std::uint64_t length = static_cast<std::uint64_t>(std::trunc(lengthF));
    constexpr std::uint64_t kField = std::numeric_limits<std::uint16_t>::max();
    // The record's fields are 16 bits wide, so a larger value would wrap in the casts below: 50000
    // pixels at 100 dpi would need 150001.
    if (left > kField || top > kField || width > kField || length > kField) {
      // The record cannot carry the area at the native base: the image is too large.
      ShowMessage(SCAN_IMAGE_TOO_LARGE);
      return -1;
    }
    record->XResolution = static_cast<std::uint16_t>(baseX);
    record->YResolution = static_cast<std::uint16_t>(baseY);
    record->Left = static_cast<std::uint16_t>(left);
    record->Top = static_cast<std::uint16_t>(top);
    record->Width = static_cast<std::uint16_t>(width);
    record->Length = static_cast<std::uint16_t>(length);
    m_nNativeLines = static_cast<std::int32_t>(length);
    // Holds the native form, which DevMon_StartScan sends again for later pages.
    m_ScanParameter = *record;

    if (!m_pSetScanParameter(record)) {
      *record = caller;
      return DevMon_GetScannerStatus(true, true);
    }
    if (m_pGetScanParameter) m_pGetScanParameter(record);
    // Taken after the library has had its chance to update the record, as this count sizes the
    // native line buffers.
    m_nPixelNum = record->PixelNum;

    // From here the record speaks the caller's units again, with PixelNum and LineNum describing
    // the scaled output and not the native lines.
    record->XResolution = caller.XResolution;
    record->YResolution = caller.YResolution;
    record->Left = caller.Left;
    record->Top = caller.Top;
    record->Width = caller.Width;
    record->Length = caller.Length;
    record->PixelNum = caller.Width;
    record->LineNum = caller.Length;
    m_nScanFrom = record->ScanFrom;
    m_bSetParametered = true;
    return 0;
  } catch (...) {
    DS_LogText("driver library threw while taking scan parameters");
    return -1;
  }
}

// Returns 0 when a page is running, or when start is false and the feeder is ready; -1 means no
// page. An empty feeder gives -1 without an alert, so a page loop can end quietly.
int CLLDOperator::DevMon_StartScan(bool start) {
  if (m_bScanning) return 0;
  m_fLineAccumulator = m_fRowPosition = 0.0f;
  if (!m_bNextPage) return -1;
  try {
    if (m_nScanFrom == 1) {
      if (!m_pGetADFMode) return -1;
      ADFParam adf{};
      if (!m_pGetADFMode(&adf)) return DevMon_GetScannerStatus(true, true);
      if (adf.Connect == 0) return -1;
      if (adf.Status == kADFNoPaper) return -1;  // the end of the feeder's pages, not an error
      if (adf.Status == kADFPaperJam) {
        ShowMessage(SCAN_PAPER_JAM);
        return -1;
      }
      // Asks about the feeder without starting: m_bScanning and the stored parameters stay as they
      // were.
      if (!start) return 0;
    } else {
      // The flatbed holds one page, so the next start fails at the m_bNextPage test.
      m_bNextPage = false;
    }
    if (m_bSetParametered) {
      // The parameters just sent by DevMon_SetScanParameter serve the first page; clearing the
      // flag makes the next page send them again.
      m_bSetParametered = false;
    } else if (m_pSetScanParameter) {
      // A copy goes to the library, which gets a writable pointer, so the stored parameters stay
      // intact for further pages.
      _ScanParameter again = m_ScanParameter;
      if (!m_pSetScanParameter(&again)) return DevMon_GetScannerStatus(true, true);
    }
    if (!m_pStartScan || !m_pStartScan()) return -1;
  } catch (...) {
    // A page whose start threw is taken as started; its line reads tell the truth.
    DS_LogText("driver library threw while starting a page");
  }
  m_nLinesRead = 0;
  m_bScanning = true;
  return 0;
}

// Zero means no usable pixel count, which the callers treat as a failure.
std::size_t CLLDOperator::NativeLineBytes() const {
  if (m_nPixelNum <= 0) return 0;
  return ScanNativeLineBytes(m_nColorCode, static_cast<std::size_t>(m_nPixelNum));
}

// For a host with whiteRowsOnReadError a failed read becomes a white row and success, and the flag
// makes DevMon_ReadDataScale answer white from then on. Other hosts get -1, with an alert during a
// preview.
int CLLDOperator::ReadFailure(std::uint8_t* row, std::uint32_t rowBytes, bool preview) {
  if (!preview && CurrentHostQuirks().whiteRowsOnReadError) {
    std::memset(row, 0xFF, rowBytes);
    g_bImageCaptureFail = true;
    return 0;
  }
  return DevMon_GetScannerStatus(true, preview);
}

// Builds one output row by feeding native lines to the colour job until it hands a row out. A
// non-null raw marks a preview and also collects the native lines. The accumulator and row
// position persist between calls, so rows must be read in order.
int CLLDOperator::ReadScaledRow(std::uint8_t* row, std::uint32_t rowBytes, std::size_t lineBytes,
                                RawLines* raw) {
  const bool preview = raw != nullptr;
  std::vector<std::uint8_t> scratch;
  try {
    scratch.resize(2 * std::max<std::size_t>(lineBytes, rowBytes));
  } catch (...) {
    return -1;
  }
  try {
    for (;;) {
      // Reads until the scaled lines cover the next row. At scale 0.5 the accumulator goes 0.5,
      // 1.0, so two lines make a row; at scale 2 one line covers two rows, and the second row
      // needs no read.
      while (m_fRowPosition + 1.0f > m_fLineAccumulator) {
        // Leaves just the inner loop, so the colour job can still hand out a row it has pending.
        if (++m_nLinesRead > m_nNativeLines) break;
        // Checked before the read, so the 32-bit byte count cannot wrap.
        if (raw && std::uint64_t(*raw->bytes) + raw->stride > UINT32_MAX) return -1;
        std::uint8_t flag = 0;
        std::uint32_t got = 0;
        if (!m_pReadScan(&flag, scratch.data(), static_cast<std::uint32_t>(lineBytes), &got))
          return ReadFailure(row, rowBytes, preview);
        if (raw) {
          std::memcpy(raw->lines + *raw->bytes, scratch.data(), raw->keep);
          *raw->bytes += static_cast<std::uint32_t>(raw->stride);
        }
        LLDColourProcessLine(scratch.data());
        m_fLineAccumulator += m_fYScale;
      }
      m_fRowPosition += 1.0f;
      // When no row is ready yet, the outer loop feeds more lines until the page runs out.
      if (LLDColourTakeRow(row, rowBytes)) return 0;
      if (m_nLinesRead >= m_nNativeLines) break;
    }
  } catch (...) {
    DS_LogText("driver library threw while reading a %s", preview ? "preview line" : "line");
    return -1;
  }
  // No line is left for this row: it is white, never what the buffer held before.
  std::memset(row, 0xFF, rowBytes);
  return 0;
}

int CLLDOperator::DevMon_ReadDataScale(std::uint8_t* row, std::uint32_t rowBytes, std::uint32_t* count) {
  if (!row || !count) return -1;
  // After a failed scan the rest of the image is filled with white, without calling the library.
  if (g_bImageCaptureFail) {
    std::memset(row, 0xFF, rowBytes);
    *count = rowBytes;
    return 0;
  }
  if (!m_pReadScan) return -1;
  *count = rowBytes;
  const std::size_t lineBytes = NativeLineBytes();
  // The library takes the line size as a 32-bit number.
  if (lineBytes == 0 || lineBytes > std::numeric_limits<std::uint32_t>::max()) return -1;
  return ReadScaledRow(row, rowBytes, lineBytes, nullptr);
}

// Delivers a scaled row and, in raw, the native lines read for it. The count in rawBytes may be
// several strides or zero, depending on the scale, and raw must have room for all of them.
int CLLDOperator::DevMon_ReadDataScalePreview(std::uint8_t* row, std::uint8_t* raw, std::uint32_t rowBytes,
                                              std::uint32_t* rawBytes) {
  if (!row || !raw || !rawBytes) return -1;
  *rawBytes = 0;
  if (!m_pReadScan) return -1;
  // Preview lines are sized as RGB whatever colour code was set.
  const std::size_t lineBytes =
      m_nPixelNum > 0 ? ScanNativeLineBytes(kScanColorRGB, std::size_t(m_nPixelNum)) : 0;
  // Each native line occupies four times the row size in raw: a row of 300 bytes gives places of
  // 1200. A shorter line leaves the end of its place unwritten.
  const std::uint64_t stride = 4 * std::uint64_t(rowBytes);
  if (lineBytes == 0 || lineBytes > std::numeric_limits<std::uint32_t>::max() || stride > UINT32_MAX)
    return -1;
  // The native line is one pixel wider than its place in the raw buffer (the base adds one):
  // it is read whole into a scratch line, and only what its place holds is kept.
  RawLines lines{raw, rawBytes, std::min<std::size_t>(lineBytes, stride), stride};
  return ReadScaledRow(row, rowBytes, lineBytes, &lines);
}

// Reads one native line straight into the caller's buffer, bypassing scaling and the colour job.
int CLLDOperator::DevMon_ReadData600DPI(std::uint8_t* line, std::uint32_t size, std::uint32_t* count) {
  if (!line || !count) return -1;
  *count = 0;
  if (!m_pReadScan) return -1;
  const std::size_t lineBytes = NativeLineBytes();
  // The caller's buffer must hold a whole native line: the library writes one line whole.
  if (lineBytes == 0 || size < lineBytes) return -1;
  // Past the last line this is success with a count of 0, which tells the caller the page is
  // finished.
  if (++m_nLinesRead > m_nNativeLines) return 0;
  try {
    std::uint8_t flag = 0;
    if (m_pReadScan(&flag, line, static_cast<std::uint32_t>(lineBytes), count)) return 0;
  } catch (...) {
    DS_LogText("driver library threw while reading a native line");
    return -1;
  }
  return DevMon_GetScannerStatus(true, false);
}

int CLLDOperator::DevMon_StopScan(bool cancel) {
  if (!m_bScanning) return 0;
  // Cleared before the library call, so a page whose ending fails or throws is not ended a second
  // time.
  m_bScanning = false;
  auto stop = cancel ? m_pCancelScan : m_pStopScan;
  if (!stop) return -1;
  try {
    // 1 means the library confirmed the end; 0 means it did not, or that no page was running.
    return stop() ? 1 : 0;
  } catch (...) {
    DS_LogText("driver library threw while ending a page");
    return -1;
  }
}

int CLLDOperator::DevMon_Close() {
  m_bPreviewScan = false;
  // Released before the early returns, so the tokens are given back even when no device is open or
  // the driver refuses to shut down.
  ReleaseTockens();
  if (!m_bOpen) return 0;
  if (!m_pTerminateDriver) return -1;
  try {
    // m_bOpen stays true on refusal, so a later DevMon_Open just takes the tokens again instead of
    // initializing twice.
    if (!m_pTerminateDriver()) return -1;
  } catch (...) {
    DS_LogText("driver library threw while shutting down");
    return -1;
  }
  m_bOpen = false;
  return 0;
}

// Opens the device over USB, looks at the feeder if it is the source, and closes again on each
// path after the open. Do not call it during a scan, since that close also shuts down a device
// opened earlier.
int CLLDOperator::DevMon_CheckStatus(int scanSource) {
  // Full-sized because DevMon_Open expects an address buffer, though a USB search does not use its
  // text.
  char none[kAddressTextBytes] = "";
  if (DevMon_Open(false, none, kNoLocation) == -1) return -1;
  if (scanSource != 1) {
    DevMon_Close();
    return 0;
  }
  if (!m_pGetADFMode) {
    DevMon_Close();
    return -1;
  }
  ADFParam adf{};
  bool ok = false;
  try {
    ok = m_pGetADFMode(&adf);
  } catch (...) {
    DevMon_Close();
    return -1;
  }
  // The device is closed before any feeder alert, so the tokens are not held while the user reads
  // it.
  DevMon_Close();
  if (!ok) return DevMon_GetScannerStatus(true, true);
  return FeederNotReady(adf) ? -1 : 0;
}

// Returns -1 on each path, so callers can return its result directly as their own failure. Without
// query, the code from the last query is used.
int CLLDOperator::DevMon_GetScannerStatus(bool query, bool show) {
  if (!m_pGetScannerStatus) return -1;
  if (query) {
    try {
      m_pGetScannerStatus(&m_nScannerError);
    } catch (...) {
      DS_LogText("driver library threw while giving its status");
      return -1;
    }
  }
  // A stored code of 0 shows nothing. An alert that does appear first cancels the page and closes
  // the device, so the caller must open it again.
  if (show) ShowMessage(m_nScannerError);
  return -1;
}

}  // namespace scanner
