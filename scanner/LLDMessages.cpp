// Scanner error codes, their message keys, and the alert that ends the page and the device first.
#include "scanner/LLDOperator.h"

#include <string>

#include "scanner/BundleHelpers.h"
#include "scanner/CautionAlert.h"
#include "scanner/HostQuirks.h"
#include "scanner/LLDServices.h"

namespace scanner {

namespace {

// Message keys per code: {any host, the scan-button agent}; null = never shown.
struct MessageKeys {
  const char* host;
  const char* agent;
};

constexpr MessageKeys kMessageKeys[] = {
    {nullptr, nullptr},                        // 0 SUCCESS
    {"GENERAL_ERROR", "GENERAL_ERROR"},        // 1
    {"WARMING_UP", "WARMING_UP"},              // 2
    {"MFP_IN_USE", "MFP_IN_USE"},              // 3
    {"SCANNER_IN_USE", "SCANNER_IN_USE"},      // 4
    {"OPEN_DEVICE_FAIL", "OPEN_DEVICE_FAIL"},  // 5
    {"POWER_OFF", "POWER_OFF_NOIP"},           // 6
    {nullptr, nullptr},                        // 7 MFP_STOP
    {"PAPER_JAM", "PAPER_JAM"},                // 8
    {"PAPER_EMPTY", "PAPER_EMPTY"},            // 9
    {"NET_INTRP", "NET_INTRP"},                // 10
    {"USB_INTRP", "USB_INTRP"},                // 11
    {"TIMEOUT", "TIMEOUT"},                    // 12
    {"ACCESS_ERROR", "ACCESS_ERROR"},          // 13
    {"DRIVER_ERROR", "DRIVER_ERROR"},          // 14
    {"BUTTON_SCAN", "BUTTON_SCAN"},            // 15
    {"OUT_OF_MEMERY", "OUT_OF_MEMERY"},        // 16
    {"POWER_OFF", "POWER_OFF_NOIP"},           // 17 SCANNER_ERROR
    {"COVEROPEN", "COVEROPEN"},                // 18
    {"POWER_OFF", "POWER_OFF_NOIP"},           // 19 NOT_FOUND_MFP
    {"IMAGE_TOO_LARGE", "IMAGE_TOO_LARGE"},    // 20
    {"INCOMPL_FLASH", "INCOMPL_FLASH"},        // 21 flash update incomplete
};

}  // namespace

const char* ScannerErrorMessageKey(int code, bool scanButtonAgent) {
  if (code < 0 || code >= static_cast<int>(std::size(kMessageKeys))) return nullptr;
  return scanButtonAgent ? kMessageKeys[code].agent : kMessageKeys[code].host;
}

void CLLDOperator::ShowMessage(int code) {
  if (code < 1 || code > SCAN_INCOMPL_FLASH || code == SCAN_MFP_STOP) return;
  // Image Capture's TWAIN bridge reports everything but the feeder's states itself.
  const HostQuirks host = CurrentHostQuirks();
  if (host.onlyFeederAlerts && code != SCAN_PAPER_JAM && code != SCAN_PAPER_EMPTY) return;
  if (code == SCAN_USB_INTRP && m_bNetworkDevice) code = SCAN_MFP_IN_USE;
  DevMon_StopScan(true);
  DevMon_Close();
  LLDColourEndJob();
  const char* key = ScannerErrorMessageKey(code, host.agentMessageTexts);
  StandardCautionAlert(LLDLocalizedString("MESSAGE_TITLE"), LLDLocalizedString(key));
}

}  // namespace scanner
