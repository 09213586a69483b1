// halvor7ICA's versions of the driver and colour bridge operations it drives differently.
#include "halvor7ICA/BridgeRevisions.h"

#include "scanner/AccessTocken.h"
#include "scanner/BundleHelpers.h"
#include "scanner/LLDServices.h"

#include <netclient/Interfaces.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace halvor7ica {

using scanner::ADJUSTPARAMETER;
using scanner::BundleGetResourcePath;
using scanner::CLLDOperator;
using scanner::CRVDCMSDll;
using scanner::DS_LogText;
using scanner::g_bPushScan;
using scanner::kAddressTextBytes;
using scanner::LLDColourEndJob;
using scanner::LLDColourProcessLine;
using scanner::LLDColourTakeRow;

// Finds, opens, runs and closes the scanner through the entry points of the driver library, and
// starts colour jobs through the colour library. An open tries USB or IPv4 first and then the IPv6
// addresses held in the globals below; parameters, page starts and row reads follow, with their
// state in the CLLDOperator. Abandon is the common way out for device errors: it stores the code
// in m_nScannerError and shuts the device down. Callers get 0 or -1 from most operations and can
// read the kept code afterwards.
char g_currIP[kAddressTextBytes] = {};
char _ipAddress6_2001[kAddressTextBytes] = {};
char _ipAddress6_fe80[kAddressTextBytes] = {};
std::uint32_t _scope_id = 0;

namespace icabridge {
namespace {

// Copies a text into a fixed buffer, cut to fit.
void CopyText(char* destination, std::size_t bytes, const char* source) {
  std::size_t n = source ? strnlen(source, bytes - 1) : 0;
  std::memcpy(destination, source ? source : "", n);
  destination[n] = '\0';
}

// Ends the page, the device and the colour job after a device error that is kept as a code.
void Abandon(CLLDOperator& lld, std::uint8_t code) {
  lld.m_nScannerError = code;
  lld.DevMon_StopScan(true);
  // Does nothing when the device is not open, so a failed search can come through here as well.
  DevMon_Close(lld);
  LLDColourEndJob();
}

// The feeder's state before a page: 0 ready, -1 failed (with or without a kept code), 1 a paper test.
int CheckFeeder(CLLDOperator& lld, bool start, bool atStart) {
  if (!lld.m_pGetADFMode) return -1;
  ADFParam adf{};
  if (!lld.m_pGetADFMode(&adf)) {
    // The driver's own status replaces the missing feeder answer; it is kept as the code and the
    // device is ended.
    DevMon_GetScannerStatus(lld, true, true);
    return -1;
  }
  if (adf.Connect == 0) return -1;
  if (adf.Status == kADFPaperJam) {
    Abandon(lld, SCAN_PAPER_JAM);
    return -1;
  }
  if (adf.Status == kADFNoPaper) {
    // At a page start an empty feeder is the end of the pages, not an error.
    if (!atStart) Abandon(lld, SCAN_PAPER_EMPTY);
    return -1;
  }
  return atStart && !start ? 1 : 0;
}

}  // namespace

bool InitInterface(CLLDOperator& lld, const core::Bundle* bundle) {
  if (lld.Loaded()) return true;
  std::optional<std::string> resources = BundleGetResourcePath(bundle);
  if (!resources) return false;
  // The file name is appended without a separator, so the resource path has to end in one.
  return lld.InitInterface(*resources + "DXLLD.dylib");
}

// The location is used for a push scan with a non-zero location and a driver that offers that
// search; otherwise the address or the USB table decides. A missing m_pFindScannerEx returns -1
// without keeping a code, while an exception counts as not found.
int DevMon_FindScannerEx(CLLDOperator& lld, bool network, const char* address, std::uint32_t locationID,
                         bool pushScan) {
  bool found = false;
  try {
    if (locationID != 0 && pushScan && lld.m_pFindScannerByLocation) {
      found = lld.m_pFindScannerByLocation(locationID);
    } else if (!lld.m_pFindScannerEx) {
      return -1;
    } else if (network) {
      char text[kAddressTextBytes];
      CopyText(text, sizeof text, address);
      found = lld.m_pFindScannerEx(1, text);
    } else {
      found = lld.m_pFindScannerEx(0, lld.m_USBIDTable);
    }
  } catch (...) {
    DS_LogText("driver library threw while finding the device");
    found = false;
  }
  if (found) return 0;
  Abandon(lld, SCAN_NOT_FOUND_MFP);
  return -1;
}

// The unnamed IPv6 argument is ignored; the addresses come from the globals. An open device
// returns 0 at once and leaves g_currIP as it was.
int DevMon_Open(CLLDOperator& lld, bool network, const char* ipv4, const char*, std::uint32_t locationID,
                bool pushScan) {
  if (lld.m_bOpen) return 0;
  // Stays empty unless an IPv6 address answers, which tells callers how the scanner was reached.
  g_currIP[0] = '\0';
  lld.m_bNetworkDevice = network ? 1 : 0;
  const bool haveIPv4 = ipv4 && ipv4[0] != '\0';
  bool found = false;
  try {
    if (!network || haveIPv4) {
      found = DevMon_FindScannerEx(lld, network, ipv4, locationID, pushScan) == 0;
      if (!found && (!network || _ipAddress6_fe80[0] == '\0')) return -1;
    }
    if (!found) {
      // A network scanner without any address is not found either, and says so.
      if (_ipAddress6_fe80[0] == '\0') {
        Abandon(lld, SCAN_NOT_FOUND_MFP);
        return -1;
      }
      char address[kAddressTextBytes];
      CopyText(address, sizeof address, _ipAddress6_fe80);
      if (std::optional<std::vector<netclient::ifs_info>> list = netclient::get_ifs_info()) {
        if (const netclient::ifs_info* ifs = netclient::find_ifname(*list, static_cast<int>(_scope_id))) {
          const std::size_t have = std::strlen(address), name = strnlen(ifs->name, sizeof ifs->name);
          // Counts the "%", the name and the final zero: "fe80::1" with "en0" makes 11 characters
          // and needs 12 bytes. If it does not fit, the address is tried without the interface.
          if (have + 1 + name < sizeof address) {
            address[have] = '%';
            std::memcpy(address + have + 1, ifs->name, name);
            address[have + 1 + name] = '\0';
          }
        }
      }
      // Passing false for the push scan forces the search by address, even when locationID is set.
      if (DevMon_FindScannerEx(lld, true, address, locationID, false) == 0) {
        CopyText(g_currIP, sizeof g_currIP, address);
        found = true;
      } else if (_ipAddress6_2001[0] != '\0' &&
                 DevMon_FindScannerEx(lld, true, _ipAddress6_2001, locationID, false) == 0) {
        CopyText(g_currIP, sizeof g_currIP, _ipAddress6_2001);
        found = true;
      }
      // Neither IPv6 address answered: initialising a driver that found nothing cannot reach it.
      if (!found) return -1;
    }
    if (!lld.m_pInitializeDriver || !lld.m_pInitializeDriver()) return -1;
    if (!lld.m_pInitializeScanner || !lld.m_pInitializeScanner()) {
      // m_bOpen is still false here, so DevMon_Close would skip the shutdown; the started driver
      // has to be ended on the spot.
      if (lld.m_pTerminateDriver) lld.m_pTerminateDriver();
      return -1;
    }
  } catch (...) {
    DS_LogText("driver library threw while opening the device");
    return -1;
  }
  // Makes the first DevMon_StartScan of a feeder scan check the paper.
  lld.m_bNextPage = true;
  lld.m_bSetParametered = false;
  lld.m_bScanning = false;
  lld.m_bOpen = true;
  return 0;
}

int DevMon_Close(CLLDOperator& lld) {
  if (!lld.m_bOpen) return 0;
  if (!lld.m_pTerminateDriver) return -1;
  try {
    if (!lld.m_pTerminateDriver()) return -1;
  } catch (...) {
    DS_LogText("driver library threw while shutting down");
    return -1;
  }
  // Cleared only after the driver has shut down, so a failed close can be tried again.
  lld.m_bOpen = false;
  return 0;
}

// Without query the kept code is returned unchanged. If the driver throws, the result is -1, the
// kept code stays and the device is not ended, even with keep.
int DevMon_GetScannerStatus(CLLDOperator& lld, bool query, bool keep) {
  if (!lld.m_pGetScannerStatus) return -1;
  std::uint8_t status = lld.m_nScannerError;
  if (query) {
    try {
      lld.m_pGetScannerStatus(&status);
    } catch (...) {
      DS_LogText("driver library threw while giving its status");
      return -1;
    }
  }
  // The status byte and the kept code share the bridge's one field; keep also ends the device.
  lld.m_nScannerError = status;
  if (keep) Abandon(lld, status);
  return status;
}

int DevMon_SetScanParameter(CLLDOperator& lld, _ScanParameter* record) {
  if (!record) return -1;
  // Unlike at a page start, an empty feeder is an error here: its code is kept and the device
  // ends.
  if (record->ScanFrom == 1 && CheckFeeder(lld, true, false) != 0) return -1;
  // The rest is the shared bridge's, whose own feeder check now finds the feeder ready.
  return lld.DevMon_SetScanParameter(record) == 0 ? 0 : -1;
}

int DevMon_StartScan(CLLDOperator& lld, bool start) {
  if (lld.m_bScanning) return 0;
  if (lld.m_nScanFrom == 1 && lld.m_bNextPage) {
    int feeder = CheckFeeder(lld, start, true);
    // A result of 1 means paper was found but no start was asked for, so this reports success
    // without starting a page.
    if (feeder != 0) return feeder == 1 ? 0 : -1;
  }
  return lld.DevMon_StartScan(start);
}

// Scales vertically by comparing two running positions: each native line adds m_fYScale, each
// output row adds 1. From 0 and 0, a scale of 0.5 reads two lines for a row, while a scale of 2
// reads one line and serves the next row without reading.
int DevMon_ReadDataScale(CLLDOperator& lld, std::uint8_t* row, std::uint32_t rowBytes, std::uint32_t* count) {
  if (!row || !count || !lld.m_pReadScan) return -1;
  *count = rowBytes;
  const std::size_t lineBytes = lld.NativeLineBytes();
  // The driver takes the length as 32 bits, so a larger value would be cut by the cast below.
  if (lineBytes == 0 || lineBytes > std::numeric_limits<std::uint32_t>::max()) return -1;
  std::vector<std::uint8_t> scratch;
  try {
    // Allocated inside the try, so running out of memory also ends as -1.
    scratch.resize(2 * std::max<std::size_t>(lineBytes, rowBytes));
    for (;;) {
      while (lld.m_fRowPosition + 1.0f > lld.m_fLineAccumulator) {
        if (++lld.m_nLinesRead > lld.m_nNativeLines) break;
        std::uint8_t flag = 0;
        std::uint32_t got = 0;
        if (!lld.m_pReadScan(&flag, scratch.data(), static_cast<std::uint32_t>(lineBytes), &got)) return -1;
        LLDColourProcessLine(scratch.data());
        lld.m_fLineAccumulator += lld.m_fYScale;
      }
      lld.m_fRowPosition += 1.0f;
      // The colour job may have no row ready yet; the loop then feeds it further lines until the
      // native ones run out.
      if (LLDColourTakeRow(row, rowBytes)) return 0;
      if (lld.m_nLinesRead >= lld.m_nNativeLines) break;
    }
  } catch (...) {
    DS_LogText("driver library threw while reading a line");
    return -1;
  }
  // Past the last line the row is filled with 0xFF and reported as a success, so the caller still
  // gets its full number of rows.
  std::memset(row, 0xFF, rowBytes);
  return 0;
}

int DevMon_GetScannerErrorCode(const CLLDOperator& lld) { return lld.m_nScannerError; }

int GetAccessTocken(const std::string& path, const std::function<void()>& pause) {
  return scanner::GetAccessTocken(path, pause);
}

bool InitDllInterface(CRVDCMSDll& rvd, const core::Bundle* bundle) {
  // Only a success is remembered; a failed load is tried again on the next call.
  static bool loaded = false;
  if (loaded) return true;
  loaded = rvd.InitDllInterface(bundle);
  return loaded;
}

int ImageColorAdjustStart(CRVDCMSDll& rvd, const ADJUSTPARAMETER* parameters, float scale, bool pushScan) {
  if (!parameters) return -1;
  // Works on a copy, so the forced conversion does not show in the caller's parameters.
  ADJUSTPARAMETER p = *parameters;
  if (p.nImageType == 2) p.bSRGBConversion = 1;
  const bool saved = g_bPushScan;
  // The switch is a shared global, set for this one call and then put back; job starts must
  // therefore not overlap.
  g_bPushScan = pushScan;
  int job = rvd.ImageColorAdjustStart(&p, scale);
  g_bPushScan = saved;
  return job;
}

int StartPlainColorJob(CRVDCMSDll& rvd, std::int32_t width, int colorMode, bool pushScan) {
  // Fields not set below stay zero.
  ADJUSTPARAMETER a{};
  a.nWidth = width;
  a.nHeight = 1;
  a.nOutputFormat = colorMode == 2 ? 2 : 1;
  a.nImageType = colorMode;
  a.nThreshold = 127;
  a.fGamma = 1.0f;
  a.nMasterSelector = 4;
  a.nChannelSelector = 5;
  for (int i = 0; i < 3; ++i) {
    a.nMasterGamma[i] = a.nChannelGamma[i] = 100;
    a.nMasterHighlight[i] = a.nChannelHighlight[i] = 255;
    a.nMasterOutputHigh[i] = a.nChannelOutputHigh[i] = 255;
  }
  a.bSRGBConversion = 1;
  // The job scales as the driver bridge does; a factor of 0 would be no valid job at all.
  const float scale = scanner::g_LLD.m_fXScale > 0 ? scanner::g_LLD.m_fXScale : 1.0f;
  const int job = ImageColorAdjustStart(rvd, &a, scale, pushScan);
  // Any negative result becomes -1, and a job ID of 0 is valid.
  return job >= 0 ? job : -1;
}

}  // namespace icabridge

}  // namespace halvor7ica
