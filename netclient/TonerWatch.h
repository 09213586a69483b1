// tonerwatch's flow: print queue, device URI, status record over USB or SNMP, supply-level list.
#pragma once

#include <string>
#include <vector>

#include "netclient/PrinterStatus.h"
#include "netclient/SnmpSettings.h"
#include "printing/PrintQueues.h"

namespace netclient {

// Exit statuses of tonerwatch.
enum TonerWatchStatus { kTonerPrinted = 0, kTonerNoAddress = 1, kTonerFailed = 255 };

// The addresses to ask for one device URI: numeric texts and their types, "IPv4" or "IPv6".
struct AddressList {
  std::vector<std::string> mDNSIP;
  std::vector<std::string> mDNSType;
};

// Fills the address list for a device URI: DNS for socket, ipp and lpd; Bonjour for mdns and dnssd.
AddressList getAddressFromURL(const std::string& deviceUri);

// What tonerwatch needs besides the queue: the USB status program and the version 3 settings.
struct TonerWatchSetup {
  std::string usbStatusProgram;
  UsmSettings credentials = tonerwatchDefaults();
  Localizer localize;  // the supplies' descriptions; their keys when unset
};

// Reads the status record through the USB status program; false when it cannot run or its output
// holds no record.
bool readUsbStatus(const std::string& program, const std::string& printerId, const std::string& deviceUri,
                   PRINTER_STATUS& status);

// Runs the whole flow for one printer ID; out receives the property list. The exit status.
int tonerwatch(const std::string& printerId, printing::PrintQueues& queues, const TonerWatchSetup& setup,
               std::string& out);

}  // namespace netclient
