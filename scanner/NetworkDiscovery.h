// Network scanner discovery: the search's parameters, the device name's address, the name search state.
#pragma once

#include <netclient/NetIO.h>

#include "scanner/LLDOperator.h"

namespace scanner {

// The device's sysObjectID, which the search looks for.
inline constexpr const char* oidSNMP = "1.3.6.1.4.1.817.8.62.1.20.7.8.1.1";

// The device name a scan by name looks for, and the address it will open (saved, or found by name).
extern char g_HostName[kAddressTextBytes];
extern char g_HostIP[kAddressTextBytes];

// The USM user, pass phrases and engine-ID prefix of the scanner's engines when no setting says otherwise.
netclient::UsmSettings ScannerUsmDefaults();

// The search's time-outs, sends, buffer sizes and credentials ("[scanner]" of the SNMP settings file).
netclient::SearchOptions ScannerSearchOptions();

// Search callback of a scan by device name: a reply from an agent named g_HostName moves g_HostIP
// to its address; a reply from the saved link-local device takes the interface of the search. True.
bool GetIpByHostname(char* address, char* name, void* userData);

}  // namespace scanner
