// The bridge to the scanner driver library DXLLD.dylib: open, parameters, pages, line reads, errors.
#pragma once

#include <devlib/ScannerDriver.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace scanner {

struct _MainSetting;

// Size of the writable address texts handed to the bridge, terminator included.
inline constexpr std::size_t kAddressTextBytes = 256;

// Link-local IPv6 device of the next network scan and its interface ("%" and the interface name).
struct ScopeIdIfsName {
  char address[kAddressTextBytes];
  std::int32_t scope_id;
  char ifsName[kAddressTextBytes];
};

// Device access token held from a successful open until the close; -1 when none.
extern int semDeviceTocken;
// Second token, held while the host is Image Capture's TWAIN bridge; -1 when none.
extern int TWAINBridgesemDeviceTocken;
// Second address of a network find, the link-local address with "%en1".
extern char g_ipv6[kAddressTextBytes];
// The link-local device the scan window or the host discovery chose.
extern ScopeIdIfsName g_scopeid_ifsName;
// Scope ID and "%"-prefixed interface name of the last IPv6 discovery answer.
extern std::int32_t g_scope_id;
extern char g_ifsName[kAddressTextBytes];

// Called once per agent a network search finds: (address text, name (always null), user data).
using AgentFoundCallback = bool (*)(char* address, char* name, void* userData);

// Size of the scan-button event the agent hands over.
inline constexpr std::size_t kPushButtonEventBytes = 12;

// Message key of a scanner error code, for the scan-button agent or any other host; null when never shown.
const char* ScannerErrorMessageKey(int code, bool scanButtonAgent);

// Waits of the open, replaceable so that tests do not sleep.
struct LLDWaits {
  std::function<void()> afterBusyTocken;  // between two attempts on a busy token (1 s)
  std::function<void()> afterLateTocken;  // once the token came after a failed attempt (3 s)
};

// The one bridge object of a scanner deliverable (`g_LLD`); it owns the loaded driver library.
class CLLDOperator {
 public:
  CLLDOperator();
  virtual ~CLLDOperator();
  CLLDOperator(const CLLDOperator&) = delete;
  CLLDOperator& operator=(const CLLDOperator&) = delete;

  // Loads the library at the path once per process: false when it or a required entry point is missing.
  bool InitInterface(const std::string& libraryPath);
  // Takes the tokens, finds the device (USB, address, or USB location ID) and initialises it: 0 / -1.
  int DevMon_Open(bool network, char* address, std::uint32_t locationID);
  // Selects the device in the library: 0 / -1 (alert 19 when it is not found).
  int DevMon_FindScannerEx(bool network, char* address, std::uint32_t locationID);
  // Sends the record at the native base resolution and gives it back in the caller's terms: 0 / -1.
  int DevMon_SetScanParameter(_ScanParameter* record);
  // Starts a page, or with false only tests the feeder for paper: 0 / -1.
  int DevMon_StartScan(bool start);
  // One output row at the requested resolution through the colour library: 0 / -1.
  int DevMon_ReadDataScale(std::uint8_t* row, std::uint32_t rowBytes, std::uint32_t* count);
  // One preview row; the native colour lines are kept in `raw` at a stride of 4 rows: 0 / -1.
  int DevMon_ReadDataScalePreview(std::uint8_t* row, std::uint8_t* raw, std::uint32_t rowBytes,
                                  std::uint32_t* rawBytes);
  // One native line, unscaled, into a buffer of `size` bytes: 0 / -1.
  int DevMon_ReadData600DPI(std::uint8_t* line, std::uint32_t size, std::uint32_t* count);
  // Ends the running page: the driver's result (1 / 0), 0 when no page runs, -1.
  int DevMon_StopScan(bool cancel);
  // Releases the tokens and shuts the driver down: 0 / -1.
  int DevMon_Close();
  // Opens the USB device to test it (and its feeder for source 1), then closes it: 0 / -1.
  int DevMon_CheckStatus(int scanSource);
  // Fetches (query) and shows (show) the scanner's error code; always -1.
  int DevMon_GetScannerStatus(bool query, bool show);
  // Ends the page, the device and the colour job, then shows the alert of a scanner error code.
  void ShowMessage(int code);
  // Takes the scan-button agent's hand-over into the settings and the location ID: 0 / -1.
  int DevMon_GetScanAgentParameter(_MainSetting* settings, _ScanParameter* record, std::uint32_t& locationID);
  // Searches the local networks over SNMP v1 and v3 (and IPv6 when wide) for agents of OID; always -1.
  int DevMon_FindNetworkDevice(char* address, char* oid, AgentFoundCallback callback, void* userData,
                               bool wide, char* community);
  // A rotated copy of an image (type 0 1-bit, 1 grey, else RGB); null on failure (alert 16).
  std::unique_ptr<std::uint8_t[]> ImageRotation(const std::uint8_t* image, std::uint32_t width,
                                                std::uint32_t height, int imageType, std::uint32_t rotation);

  // Native line size of the current parameters, 0 when it cannot be had.
  std::size_t NativeLineBytes() const;
  // Whether the library is loaded with all its required entry points.
  bool Loaded() const { return m_bLoaded; }
  // Replaces the open's waits (tests).
  void SetWaits(LLDWaits waits) { m_waits = std::move(waits); }

  // Entry points of the library, null until loaded.
  FindScannerExProc m_pFindScannerEx = nullptr;
  FindScannerEx_ScopeidProc m_pFindScannerEx_Scopeid = nullptr;
  InitializeDriverProc m_pInitializeDriver = nullptr;
  InitializeScannerProc m_pInitializeScanner = nullptr;
  TerminateDriverProc m_pTerminateDriver = nullptr;
  GetADFModeProc m_pGetADFMode = nullptr;
  SetScanParameterProc m_pSetScanParameter = nullptr;
  GetScanParameterProc m_pGetScanParameter = nullptr;
  StartScanProc m_pStartScan = nullptr;
  ReadScanProc m_pReadScan = nullptr;
  StopScanProc m_pStopScan = nullptr;
  CancelScanProc m_pCancelScan = nullptr;
  GetScannerStatusProc m_pGetScannerStatus = nullptr;
  CheckScannerReadyProc m_pCheckScannerReady = nullptr;
  FindSnmpAgentProc m_pFindSnmpAgent = nullptr;
  FindSnmpAgentCOMMProc m_pFindSnmpAgentCOMM = nullptr;
  FindScannerByLocationProc m_pFindScannerByLocation = nullptr;

  void* m_hLibrary = nullptr;
  std::int32_t m_nXResolution = 300;  // requested, dpi
  std::int32_t m_nYResolution = 300;
  std::int32_t m_nColorCode = kScanColorGray;
  float m_fLineAccumulator = 0.0f;   // native lines fed, in output rows
  float m_fRowPosition = 0.0f;       // output rows taken
  _ScanParameter m_ScanParameter{};  // as last sent, at the native base resolution
  std::int32_t m_nScanFrom = 0;
  bool m_bNextPage = false;
  bool m_bSetParametered = false;
  bool m_bScanning = false;
  bool m_bOpen = false;
  std::int32_t m_nPixelNum = 0;
  std::int32_t m_nNativeLines = 0;
  std::int32_t m_nLinesRead = 0;
  USBDeviceID m_USBIDTable[kUSBIDTableEntries]{};
  std::uint8_t m_nScannerError = 0;
  std::uint8_t m_bNetworkDevice = 0;
  float m_fXScale = 1.0f;  // requested / native base, per axis
  float m_fYScale = 1.0f;

 private:
  int TakeTockens();
  void ReleaseTockens();
  int ReadFailure(std::uint8_t* row, std::uint32_t rowBytes, bool preview);
  // Where a preview keeps the native lines it reads: `keep` bytes of each, `stride` apart.
  struct RawLines {
    std::uint8_t* lines;
    std::uint32_t* bytes;
    std::size_t keep;
    std::uint64_t stride;
  };
  // Feeds native lines of `lineBytes` to the colour job until it gives one row (white when the page has
  // no line left); a preview also keeps each line in `raw`: 0, or the read failure's result.
  int ReadScaledRow(std::uint8_t* row, std::uint32_t rowBytes, std::size_t lineBytes, RawLines* raw);
  // Whether the feeder cannot take a scan: none connected, or no paper or a jam (alert shown).
  bool FeederNotReady(const ADFParam& adf);
  int OpenDevice(bool network, char* address, std::uint32_t locationID);

  bool m_bLoaded = false;
  LLDWaits m_waits;
};

// The process's driver bridge.
extern CLLDOperator g_LLD;

}  // namespace scanner
