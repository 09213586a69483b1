// The device link's network transport: TCP port 9100 of the queue's host or Bonjour service.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "link/PrinterTransport.h"
#include "netservice/Resolver.h"

namespace model {

// Carries the protocol over a non-blocking TCP connection whose waits another thread can cancel.
class NetPrinter : public PrinterTransport {
 public:
  // How Bonjour queues are resolved; the defaults are the address book's.
  struct Options {
    netservice::ServiceQuery bonjour = defaultBonjourQuery();
    bool checkLocalFamilies = true;                 // skip address families this machine lacks
    std::function<int()> localFamilies;             // the machine's families (GetIPAddress when unset)
    std::shared_ptr<netservice::Backend> resolver;  // the process's Bonjour backend when unset
    // The longest one wait for the socket lasts; when it runs out the read or write is tried again.
    std::optional<std::chrono::milliseconds> selectWait;
    // A whole read or write that takes more whole seconds than this closes the link (no limit unset).
    std::optional<int64_t> transferLimitSeconds;
    std::function<int64_t()> wallClock;  // wall-clock seconds for that limit (time() when unset)
    // A failed open writes only "Open printer fail!" (and a failed look-up's text), not the details.
    bool briefOpenDiagnostics = false;
  };
  // The IOKit time-out code a transfer over its time limit answers.
  static constexpr int32_t kIOReturnTimeout = static_cast<int32_t>(0xe00002d6u);
  // "_printer._tcp." in "local.", a 1 s resolve, an 8 s wait, done at the first address.
  static netservice::ServiceQuery defaultBonjourQuery();

  // A transport with the options of this copy of the link (see setDefaultOptions).
  NetPrinter();
  explicit NetPrinter(Options options);
  // The options a transport made without any gets: a program or plug-in with its own form of the
  // link sets them once, before its first connection.
  static void setDefaultOptions(Options options);
  static Options defaultOptions();
  ~NetPrinter() override;
  NetPrinter(const NetPrinter&) = delete;
  NetPrinter& operator=(const NetPrinter&) = delete;

  bool openPrinter(const std::string& uri) override;
  void closePrinter() override;
  bool isPrinterOpen() const override;
  IOResult writeDataOfBuffer(const uint8_t* buffer, uint32_t length, const LogMask& mask) override;
  IOResult readDataToBuffer(uint8_t* buffer, uint32_t length, const LogMask& mask) override;

  // Ends any wait of this object with ECANCELED until it is closed; 0 or the error of the write.
  int cancel();
  void cancelWait() override { cancel(); }

  // The address to connect to for a URI (host, or a Bonjour address that answered); none when unknown.
  std::optional<std::string> getAddressFromURL(const std::string& uri);
  // The machine's address families: 0, 4 (IPv4), 6 (IPv6) or 10 (both).
  static int GetIPAddress();
  // The families of a list of numeric address texts, by the same rule.
  static int addressFamiliesOf(const std::vector<std::string>& ipv4, const std::vector<std::string>& ipv6);

  // Test connections of one address to port 9100; true when it connected.
  bool getAddressFromIPv4(const std::string& address);
  bool getAddressFromIPv6(const std::string& address, uint32_t scope);

  int finishIPv4() const { return bFinishIPv4; }
  int finishIPv6() const { return bFinishIPv6; }
  uint32_t ipv6ScopeId() const { return scopeId; }
  // The scope of the connected socket's peer (0 for IPv4 or no connection).
  uint32_t connectedScopeId() const;

 private:
  int openSockFamily(int family, int socktype, int protocol);
  int connectWithAddr(const sockaddr* address, socklen_t length);
  int selectWithMode(int mode, bool* dataPresent);
  // Whether a transfer begun at start (wall-clock seconds) has run over its limit.
  bool overTransferLimit(int64_t start) const;
  int64_t wallSeconds() const;
  // The loop of a whole read (readBuffer) or write (writeBuffer).
  IOResult transfer(bool isRead, uint8_t* readBuffer, const uint8_t* writeBuffer, uint32_t length);
  void closeAll();

  Options m_options;
  int sock = -1;
  int sndCancel = -1;
  int rcvCancel = -1;
  int bFinishIPv4 = 0;
  int bFinishIPv6 = 0;
  std::atomic<bool> didCancel{false};
  std::string ipAddress4;
  std::string ipAddress6;
  uint32_t scopeId = 0;
  std::mutex m_cancelMutex;  // cancel() comes from another thread while the owner waits
};

}  // namespace model
