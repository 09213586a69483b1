// The simulated scanner behind the driver library's exports: device selection, feeder, pages, chart.
#pragma once

#include <devlib/ScannerDriver.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "SimConfig.h"

namespace dxlld {

// One simulated scanner per loaded library; every export calls one of its operations.
class SimScanner {
 public:
  // Re-reads the configuration variable; a changed text starts a fresh simulation.
  void Refresh();

  // The call log of the current configuration; a no-op without "log=".
  void Log(std::string_view line) const;

  const SimConfig& Config() const { return m_config; }

  bool FindUSB(const USBDeviceID* table);
  bool FindNetwork(const char* address);
  bool FindNetworkScoped(int network, const char* address, int scopeID);
  bool FindByLocation(std::uint32_t locationID);
  bool InitializeDriver();
  bool InitializeScanner();
  bool TerminateDriver();
  bool GetADFMode(ADFParam* adf);
  bool SetScanParameter(_ScanParameter* param);
  bool GetScanParameter(_ScanParameter* param);
  bool StartScan();
  bool ReadScan(std::uint8_t* flag, std::uint8_t* buffer, std::uint32_t bytes, std::uint32_t* bytesRead);
  bool StopScan(bool cancel);
  bool GetScannerStatus(std::uint8_t* code);

 private:
  void Reset();
  bool Fail(std::uint8_t code);
  std::uint8_t FeederStatus() const;
  void FillLine(std::uint8_t* line) const;

  std::string m_configText;
  bool m_configRead = false;
  SimConfig m_config;

  bool m_found = false;
  bool m_network = false;
  bool m_driver = false;
  bool m_scanner = false;
  bool m_parameters = false;
  bool m_scanning = false;
  _ScanParameter m_param{};
  int m_setCalls = 0;
  int m_pagesStarted = 0;  // pages started since the driver was initialised (chart's p)
  int m_pagesFed = 0;      // feeder sheets consumed over the simulation's life
  long m_linesRead = 0;    // native lines delivered in the running page
  std::uint8_t m_status = SCAN_SUCCESS;
};

}  // namespace dxlld
