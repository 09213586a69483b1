// halvor7ICA's own versions of single driver and colour bridge operations: loading from the module's
// bundle, opens by IPv4 then IPv6 with scope, and device errors kept as codes instead of alerts.
#pragma once

#include "scanner/LLDOperator.h"
#include "scanner/RvdCms.h"

#include <core/bundle.h>

#include <cstdint>

namespace halvor7ica {

// The IPv6 address (with "%" and the interface for a link-local one) through which the last open
// found the scanner; empty after an IPv4 or USB open.
extern char g_currIP[scanner::kAddressTextBytes];
// Results of the last Bonjour resolve: last global ("2...") and last other IPv6 text, and its scope.
extern char _ipAddress6_2001[scanner::kAddressTextBytes];
extern char _ipAddress6_fe80[scanner::kAddressTextBytes];
extern std::uint32_t _scope_id;

namespace icabridge {

// Loads DXLLD.dylib from the bundle's Resources once per process: false when it or an entry is missing.
bool InitInterface(scanner::CLLDOperator& lld, const core::Bundle* bundle);
// Selects the device (USB ID table, address, or location for a push scan): 0, or -1 with code 19 kept.
int DevMon_FindScannerEx(scanner::CLLDOperator& lld, bool network, const char* address,
                         std::uint32_t locationID, bool pushScan);
// Finds the device over USB or IPv4, else link-local then global IPv6, and initialises it: 0 / -1.
int DevMon_Open(scanner::CLLDOperator& lld, bool network, const char* ipv4, const char* ipv6,
                std::uint32_t locationID, bool pushScan);
// Shuts the driver down (no token is held by the bridge here): 0 / -1.
int DevMon_Close(scanner::CLLDOperator& lld);
// The driver's status byte (queried when asked); with keep it becomes the kept code and the device ends.
int DevMon_GetScannerStatus(scanner::CLLDOperator& lld, bool query, bool keep);
// Sends the parameters; feeder and driver refusals are kept as codes: 0 / -1.
int DevMon_SetScanParameter(scanner::CLLDOperator& lld, _ScanParameter* record);
// Starts a page (or tests the feeder's paper); feeder and driver refusals are kept as codes: 0 / -1.
int DevMon_StartScan(scanner::CLLDOperator& lld, bool start);
// One output row through the colour job; a failed line read gives -1 at once, without a status query.
int DevMon_ReadDataScale(scanner::CLLDOperator& lld, std::uint8_t* row, std::uint32_t rowBytes,
                         std::uint32_t* count);
// The kept scanner error code.
int DevMon_GetScannerErrorCode(const scanner::CLLDOperator& lld);
// The device access token: up to 10 tries a second apart (the pause is the caller's); its ID or -1.
int GetAccessTocken(const std::string& path, const std::function<void()>& pause);

// Loads halvor7cl.dylib from the bundle's Resources once per process.
bool InitDllInterface(scanner::CRVDCMSDll& rvd, const core::Bundle* bundle);
// Starts a colour job with the push-scan switch as given; colour always with the sRGB conversion.
int ImageColorAdjustStart(scanner::CRVDCMSDll& rvd, const scanner::ADJUSTPARAMETER* parameters, float scale,
                          bool pushScan);
// Starts the colour job of a scan without tone changes (rows of `width` pixels, the scanner's colour mode)
// at the driver bridge's scale; its ID or -1.
int StartPlainColorJob(scanner::CRVDCMSDll& rvd, std::int32_t width, int colorMode, bool pushScan);

}  // namespace icabridge

}  // namespace halvor7ica
