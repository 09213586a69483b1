// Call interface and records of the scanner driver library DXLLD.dylib (C linkage, little-endian).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the driver library's records are little-endian in memory");

// One-byte boolean of the driver library's results: non-zero is success.
using DXBool = std::uint8_t;

// Scan parameter record handed to the library by pointer; callers zero it before filling it.
struct _ScanParameter {
  std::uint16_t Reserved0;
  std::uint16_t XResolution;  // dpi
  std::uint16_t YResolution;  // dpi
  std::uint16_t Left;         // pixels at XResolution
  std::uint16_t Top;          // lines at YResolution
  std::uint16_t Width;        // pixels per line requested
  std::uint16_t Length;       // lines requested
  std::uint16_t PixelNum;     // pixels per native line, written by GetScanParameter
  std::uint16_t LineNum;      // line count
  std::uint8_t ColorCode;     // 2 = 8-bit grey, 4 = 24-bit colour (0 sized as 1 bit)
  std::uint8_t ScanFrom;      // 0 = glass, 1 = document feeder
  std::uint8_t BitsPerPixel;  // 8 or 24
  std::uint8_t Reserved1[15];
};
static_assert(sizeof(_ScanParameter) == 36);
static_assert(offsetof(_ScanParameter, XResolution) == 2);
static_assert(offsetof(_ScanParameter, Left) == 6);
static_assert(offsetof(_ScanParameter, PixelNum) == 14);
static_assert(offsetof(_ScanParameter, LineNum) == 16);
static_assert(offsetof(_ScanParameter, ColorCode) == 18);
static_assert(offsetof(_ScanParameter, ScanFrom) == 19);
static_assert(offsetof(_ScanParameter, BitsPerPixel) == 20);

// Colour codes of _ScanParameter::ColorCode.
inline constexpr std::uint8_t kScanColorBW = 0;
inline constexpr std::uint8_t kScanColorGray = 2;
inline constexpr std::uint8_t kScanColorRGB = 4;

// Feeder state filled by GetADFMode.
struct ADFParam {
  std::uint8_t Connect;  // 0 = no feeder connected
  std::uint8_t Status;   // 0 = no paper, 4 = paper jam, other = paper present
};
static_assert(sizeof(ADFParam) == 2);
inline constexpr std::uint8_t kADFNoPaper = 0;
inline constexpr std::uint8_t kADFPaperJam = 4;

// One USB identity of the table handed to FindScannerEx; an all-zero entry ends the list.
struct USBDeviceID {
  std::uint16_t VendorID;
  std::uint16_t ProductID;
};
static_assert(sizeof(USBDeviceID) == 4);
inline constexpr std::size_t kUSBIDTableEntries = 21;
inline constexpr std::uint16_t kDeviceVendorID = 0x0B7E;
inline constexpr std::uint16_t kDeviceProductID = 0x5A1C;

// Scope ID handed to FindScannerEx_Scopeid for a global IPv6 address.
inline constexpr int kGlobalScopeID = -1000;

// Scanner error codes written by GetScannerStatus (and raised by the bridge itself).
enum ScannerErrorCode : std::uint8_t {
  SCAN_SUCCESS = 0,
  SCAN_GENERAL_ERROR = 1,
  SCAN_WARMING_UP = 2,
  SCAN_MFP_IN_USE = 3,
  SCAN_SCANNER_IN_USE = 4,
  SCAN_OPEN_DEVICE_FAIL = 5,
  SCAN_POWER_OFF = 6,
  SCAN_MFP_STOP = 7,
  SCAN_PAPER_JAM = 8,
  SCAN_PAPER_EMPTY = 9,
  SCAN_NET_INTRP = 10,
  SCAN_USB_INTRP = 11,
  SCAN_TIMEOUT = 12,
  SCAN_ACCESS_ERROR = 13,
  SCAN_DRIVER_ERROR = 14,
  SCAN_BUTTON_SCAN = 15,
  SCAN_OUT_OF_MEMERY = 16,
  SCAN_SCANNER_ERROR = 17,
  SCAN_COVEROPEN = 18,
  SCAN_NOT_FOUND_MFP = 19,
  SCAN_IMAGE_TOO_LARGE = 20,
  SCAN_INCOMPL_FLASH = 21,
};

// Entry points of the library, in the order the bridge looks them up.
extern "C" {
using FindScannerExProc = DXBool (*)(DXBool network, void* target);
using FindScannerEx_ScopeidProc = DXBool (*)(int network, char* address, int scopeID);
using InitializeDriverProc = DXBool (*)();
using InitializeScannerProc = DXBool (*)();
using TerminateDriverProc = DXBool (*)();
using GetADFModeProc = DXBool (*)(ADFParam* adf);
using SetScanParameterProc = DXBool (*)(_ScanParameter* param);
using GetScanParameterProc = DXBool (*)(_ScanParameter* param);
using StartScanProc = DXBool (*)();
using ReadScanProc = DXBool (*)(std::uint8_t* flag, std::uint8_t* buffer, std::uint32_t bytes,
                                std::uint32_t* bytesRead);
using StopScanProc = DXBool (*)();
using CancelScanProc = DXBool (*)();
using GetScannerStatusProc = DXBool (*)(std::uint8_t* code);
using CheckScannerReadyProc = DXBool (*)();
using FindSnmpAgentProc = DXBool (*)();
using FindSnmpAgentCOMMProc = DXBool (*)();
using FindScannerByLocationProc = DXBool (*)(std::uint32_t locationID);
}

// Native line size in bytes for a colour code and pixel count; 0 when it does not fit 32 bits.
constexpr std::size_t ScanNativeLineBytes(int colorCode, std::size_t pixels) {
  if (pixels > 0x3FFFFFFFu) return 0;
  if (colorCode == kScanColorBW) return (pixels + 7) / 8;
  if (colorCode == kScanColorGray) return pixels;
  return 3 * pixels;
}
