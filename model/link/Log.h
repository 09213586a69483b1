// The transfer log, /tmp/Addressbook.log: dated headings and hex dumps with password bytes masked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace model {

// Marks password fields in a dump: from byte first on, every stride bytes, width bytes at offset.
struct LogMask {
  uint32_t first = 0;
  uint32_t stride = 0;  // 0: nothing masked
  uint32_t offset = 0;
  uint32_t width = 0;

  // Whether byte i of a dump is a password byte.
  bool covers(uint32_t i) const;
};

// Appends diagnostics to the log file; a log that cannot be opened safely is skipped silently.
class Log {
 public:
  // The log file's path: "/tmp/Addressbook.log" unless a test has moved it.
  static std::string getLogPath();
  // Moves the log (tests); an empty path restores the usual one.
  static void setLogPath(const std::string& path);

  // Appends text byte for byte; it is never taken as a format.
  static void writeDebugTextLog(std::string_view text);
  // Appends a message formatted from a literal format, cut to 1019 bytes.
  static void writeDebugLogWithFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // Appends the hex dump of count bytes, 16 to a line; password bytes show as "**".
  static void writeDebugDataLog(const uint8_t* bytes, int count, const LogMask& mask = {});
  // Appends one USB transfer: dated heading, dump and line end, as one piece.
  static void writeTransferLog(bool isRead, const uint8_t* bytes, uint32_t count, const LogMask& mask);

  // The dump text of count bytes (a login request's password always masked).
  static std::string hexDump(const uint8_t* bytes, int count, const LogMask& mask);
  // Appends the trace of a device record handed to a decoder (faxdeck's look-up): dated heading,
  // dump (a server record's password bytes masked) and line end, as one piece.
  static void writeDecodeTrace(bool server, const uint8_t* bytes, int size);
  // The heading of that trace with the given date text.
  static std::string decodeTraceHeading(bool server, int size, const std::string& dateText);
  // The heading of a transfer with the given date text.
  static std::string transferHeading(bool isRead, uint32_t count, const std::string& dateText);
};

}  // namespace model
