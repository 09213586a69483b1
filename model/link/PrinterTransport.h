// The transport under the device link: open, close, and whole-buffer reads and writes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "link/Log.h"

namespace model {

// Result of a transport read or write: the error (0 success) and the bytes moved.
struct IOResult {
  int32_t error = 0;
  int32_t count = 0;
};

// Builds a transfer result.
inline IOResult MakeIOResult(int32_t error, int32_t count) { return {error, count}; }

// The no-device answer of a transfer on a transport that is not open.
constexpr int32_t kIOReturnNoDeviceResult = static_cast<int32_t>(0xe00002c0u);

// The longest a transfer waits for the device before it fails (the connect's bound, 35 s); tests shorten it.
std::chrono::milliseconds deviceWaitLimit();
void setDeviceWaitLimit(std::chrono::milliseconds limit);

// The error of a transfer that waited the whole limit.
constexpr int32_t kIOReturnTimeoutResult = static_cast<int32_t>(0xe00002d6u);

// One way of reaching the device (USB bulk pipes or TCP port 9100).
class PrinterTransport {
 public:
  virtual ~PrinterTransport() = default;
  // Opens the device of the device URI for transfers.
  virtual bool openPrinter(const std::string& uri) = 0;
  // Closes; safe when not open.
  virtual void closePrinter() = 0;
  virtual bool isPrinterOpen() const = 0;
  // Writes the buffer; mask marks the password bytes a logging transport must hide.
  virtual IOResult writeDataOfBuffer(const uint8_t* buffer, uint32_t length, const LogMask& mask) = 0;
  // Reads into the buffer; mask as for writes.
  virtual IOResult readDataToBuffer(uint8_t* buffer, uint32_t length, const LogMask& mask) = 0;
  // Ends a wait of the transfer in progress from another thread (a progress window's Cancel).
  virtual void cancelWait() {}
};

}  // namespace model
