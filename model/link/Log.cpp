// Writing the transfer log safely: no symbolic links, only our own regular file, one append per piece.
#include "link/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "link/Protocol.h"

namespace model {

namespace {

// Guards g_path. getLogPath copies the string while holding it, so a setLogPath on another thread
// cannot change the text in mid-read.
std::mutex g_pathMutex;
std::string g_path;

const char kDefaultPath[] = "/tmp/Addressbook.log";

// A login request carries the password in bytes 16 to 19.
bool isLoginRequest(const uint8_t* bytes, int count) {
  // The length test comes first because byte 6 is read below; a piece shorter than 7 bytes is not
  // taken for a login request.
  return count >= 7 && bytes[0] == kRequestSignature[0] && bytes[1] == kRequestSignature[1] &&
         bytes[2] == kRequestSignature[2] && bytes[3] == kRequestSignature[3] && bytes[6] == kCmdLogin;
}

// Opens, checks and closes the file anew for each piece, so a path moved by setLogPath takes
// effect with the next one. Callers learn nothing of a failure, and empty text returns before the
// file would be created.
void append(std::string_view text) {
  if (text.empty()) return;
  std::string path = Log::getLogPath();
  // O_NONBLOCK: a FIFO planted at the path must not hang us; regular files ignore it.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return;
  struct stat st;
  // The checks look at the open descriptor, not the path, so the file that was checked is the one
  // written to.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
    size_t done = 0;
    // write may take only part of the text, so the loop goes on from done. An interrupted call is
    // repeated; another error or a zero count drops the rest.
    while (done < text.size()) {
      ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  close(fd);
}

std::string nowText() {
  time_t now = time(nullptr);
  struct tm local;
  char text[64];
  if (!localtime_r(&now, &local) || strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local) == 0)
    return "";
  return text;
}

}  // namespace

bool LogMask::covers(uint32_t i) const {
  // With first 0, stride 368, offset 208 and width 32, byte 576 gives 576 % 368 = 208 and is
  // masked, as is byte 607 (239); byte 608 gives 240 and is shown. The stride test also keeps the
  // modulo from dividing by zero.
  if (stride == 0 || i < first) return false;
  uint32_t within = (i - first) % stride;
  return within >= offset && within < offset + width;
}

std::string Log::getLogPath() {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  return g_path.empty() ? kDefaultPath : g_path;
}

void Log::setLogPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  g_path = path;
}

void Log::writeDebugTextLog(std::string_view text) { append(text); }

void Log::writeDebugLogWithFormat(const char* format, ...) {
  char buffer[1020];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf answers the length the whole message would have had, so it is capped at what the
  // buffer holds: for n = 1500 the view covers 1019 bytes, without the closing NUL.
  append(std::string_view(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1)));
}

std::string Log::hexDump(const uint8_t* bytes, int count, const LogMask& mask) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  if (!bytes || count <= 0) return out;
  bool login = isLoginRequest(bytes, count);
  for (int line = 0; line < count; line += 16) {
    out += "  ";
    for (int i = line; i < count && i < line + 16; ++i) {
      if (i - line == 8) out += "  ";
      bool secret = mask.covers(static_cast<uint32_t>(i)) || (login && i >= 16 && i < 20);
      out += ' ';
      if (secret) {
        out += "**";
      } else {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
      }
    }
    out += '\n';
  }
  return out;
}

void Log::writeDebugDataLog(const uint8_t* bytes, int count, const LogMask& mask) {
  append(hexDump(bytes, count, mask));
}

std::string Log::transferHeading(bool isRead, uint32_t count, const std::string& dateText) {
  return dateText + (isRead ? ", read data from printer, " : ", write data to printer, ") +
         std::to_string(count) + " bytes:\r\n\r\n";
}

std::string Log::decodeTraceHeading(bool server, int size, const std::string& dateText) {
  return dateText + (server ? ", decode server data, " : ", decode user data, ") + std::to_string(size) +
         " bytes:\r\n\r\n";
}

void Log::writeDecodeTrace(bool server, const uint8_t* bytes, int size) {
  // A server record's 32 password bytes sit at offsets 208 to 239.
  LogMask mask = server ? LogMask{0, 368, 208, 32} : LogMask{};
  append(decodeTraceHeading(server, size, nowText()) + hexDump(bytes, size, mask) + "\r\n");
}

void Log::writeTransferLog(bool isRead, const uint8_t* bytes, uint32_t count, const LogMask& mask) {
  // hexDump counts in int, so a larger count is clipped for the dump while the heading still gives
  // the full number.
  int shown = count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(count);
  append(transferHeading(isRead, count, nowText()) + hexDump(bytes, shown, mask) + "\r\n");
}

}  // namespace model
