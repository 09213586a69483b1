// A host's NetBIOS name through the status query of the smbutil layer, three tries 1 s apart.
#include "netclient/PrinterName.h"

#include <cstring>
#include <thread>

#include <netdb.h>

#include <smbutil/SmbStatus.h>

#include "netclient/NetIO.h"

namespace netclient {
namespace {

constexpr size_t kLineBytes = 1023;  // a longer line is read in pieces of this size
constexpr int kTries = 3;
constexpr std::chrono::milliseconds kBetweenTries{1000};
constexpr const char* kServer = "Server: ";

NameQueryWait& installedWait() {
  static NameQueryWait wait;
  return wait;
}

void waitBeforeNextTry() {
  if (installedWait())
    installedWait()(kBetweenTries);
  else
    std::this_thread::sleep_for(kBetweenTries);
}

}  // namespace

int printerNameFromStatus(const std::string& text, char* name, int size) {
  if (name == nullptr || size <= 0) return -1;
  size_t start = 0;
  while (start < text.size()) {
    // One line as a reader of 1,023 bytes a time takes it, with its line end when it has one.
    size_t end = text.find('\n', start);
    size_t length = (end == std::string::npos ? text.size() : end + 1) - start;
    if (length > kLineBytes) length = kLineBytes;
    std::string line = text.substr(start, length);
    start += length;
    size_t at = line.find(kServer);
    if (at == std::string::npos) continue;
    std::string value = line.substr(at + std::strlen(kServer));
    if (!value.empty() && value.back() == '\n') value.pop_back();
    if (!value.empty() && value.back() == '\r') value.pop_back();
    if (value.empty()) continue;  // no name on this line
    size_t keep = std::min(value.size(), size_t(size) - 1);
    std::memcpy(name, value.data(), keep);
    name[keep] = '\0';
    return 0;
  }
  return -1;
}

ScopedNameQueryWait::ScopedNameQueryWait(NameQueryWait wait) : m_previous(std::move(installedWait())) {
  installedWait() = std::move(wait);
}

ScopedNameQueryWait::~ScopedNameQueryWait() { installedWait() = std::move(m_previous); }

int CNetIO::BriscaNetworkGetPrinterName(const char* host, uint8_t, char* name, int size) {
  if (host == nullptr || name == nullptr || size <= 0) return -1;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, nullptr, &list) != 0) return -1;
  freeaddrinfo(list);
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (attempt > 0) waitBeforeNextTry();
    std::optional<std::string> output = smbutil::status(host);
    if (output && printerNameFromStatus(*output, name, size) == 0) return 0;
  }
  return -1;
}

}  // namespace netclient
