// TCP port 9100 with cancellable waits: address from the URI or a Bonjour service, test connections,
// non-blocking connect with a 35 s limit, and whole-buffer reads and writes that never raise SIGPIPE.
#include "link/NetPrinter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/fd.h"
#include "link/DeviceUri.h"

namespace model {

namespace {

constexpr int kConnectWaitMs = 35000;

// Read by selectWithMode at the start of each wait and changeable from another thread, hence
// atomic. finishConnect uses kConnectWaitMs directly, so setDeviceWaitLimit does not alter the
// connect limit.
std::atomic<long long> g_waitLimitMs{kConnectWaitMs};
constexpr int kIPv6Attempts = 10;
const char kPort[] = "9100";
// Negative, so it cannot be mistaken for an errno value, which is positive, or for 0, which means
// connected.
constexpr int kNoSuchAddress = -1;  // a test connection whose address does not look up

struct AddrInfoDeleter {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};
using AddrInfo = std::unique_ptr<addrinfo, AddrInfoDeleter>;

using core::Fd;

// Looks up host for TCP port 9100 in either address family. With numeric set, only a literal
// address is accepted and no name service is asked. The code put in error belongs to getaddrinfo,
// so it is read with gai_strerror and not strerror.
AddrInfo lookUp(const std::string& host, bool numeric, int* error = nullptr) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (numeric ? AI_NUMERICHOST : 0);
  addrinfo* result = nullptr;
  int e = getaddrinfo(host.c_str(), kPort, &hints, &result);
  if (error) *error = e;
  return AddrInfo(e == 0 ? result : nullptr);
}

// Waits for a connect in progress on fd (and the cancel end, when given); 0 connected, else an errno.
int finishConnect(int fd, int cancelFd) {
  // A fixed end time, so polls restarted after a signal share one 35 s limit instead of each
  // getting a new one.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectWaitMs);
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN | POLLOUT, 0}, {cancelFd, POLLIN, 0}};
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    int n = poll(fds, cancelFd >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ETIMEDOUT;
    // Tested before the socket, so a cancel wins when both are ready. The byte is left unread,
    // which keeps the cancel end readable for later waits too.
    if (cancelFd >= 0 && fds[1].revents) return ECANCELED;
    int pending = 0;
    socklen_t size = sizeof pending;
    // A ready socket only means that the connect has ended; SO_ERROR tells whether it succeeded
    // (0) or why it failed.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) return errno;
    return pending;
  }
}

// One test connection to the first result of a numeric address; 0 when it connected.
int testConnect(const std::string& address, std::optional<uint32_t> scope) {
  AddrInfo result = lookUp(address, true);
  if (!result) return kNoSuchAddress;
  Fd fd(socket(result->ai_family, result->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, result->ai_protocol));
  if (fd.fd < 0) return errno;
  // The scope is set in a copy, which leaves the looked-up list as it was; sockaddr_storage has
  // room for either family.
  sockaddr_storage target{};
  std::memcpy(&target, result->ai_addr, std::min<size_t>(result->ai_addrlen, sizeof target));
  if (scope && result->ai_family == AF_INET6)
    reinterpret_cast<sockaddr_in6*>(&target)->sin6_scope_id = *scope;
  if (connect(fd.fd, reinterpret_cast<sockaddr*>(&target), result->ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  // With -1 as the cancel end, only the socket is polled: this wait ends by connecting, by an
  // error or at the 35 s limit.
  return finishConnect(fd.fd, -1);
}

std::string lowerScheme(const std::string& scheme) {
  std::string s = scheme;
  // The cast to unsigned char matters because tolower is undefined for negative values other than
  // EOF, which a plain char above 127 can become.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::chrono::milliseconds deviceWaitLimit() { return std::chrono::milliseconds(g_waitLimitMs.load()); }

void setDeviceWaitLimit(std::chrono::milliseconds limit) { g_waitLimitMs = limit.count(); }

netservice::ServiceQuery NetPrinter::defaultBonjourQuery() {
  netservice::ServiceQuery q;
  q.domain = "local.";
  q.type = "_printer._tcp.";
  q.resolveTimeout = std::chrono::milliseconds(1000);
  q.wait = std::chrono::milliseconds(8000);
  q.stopCount = 1;
  return q;
}

namespace {
std::mutex g_defaultOptionsMutex;
// A static inside the function is built on first use, so it does not depend on the order in which
// other files' globals are set up. Callers hold g_defaultOptionsMutex while they use the
// reference.
NetPrinter::Options& defaultOptionsSlot() {
  static NetPrinter::Options options;
  return options;
}
}  // namespace

void NetPrinter::setDefaultOptions(Options options) {
  std::lock_guard<std::mutex> lock(g_defaultOptionsMutex);
  defaultOptionsSlot() = std::move(options);
}

// Answers a copy, so a later setDefaultOptions affects only transports made after it.
NetPrinter::Options NetPrinter::defaultOptions() {
  std::lock_guard<std::mutex> lock(g_defaultOptionsMutex);
  return defaultOptionsSlot();
}

NetPrinter::NetPrinter() : NetPrinter(defaultOptions()) {}

NetPrinter::NetPrinter(Options options) : m_options(std::move(options)) {}

// The cancel byte is sent only when all three descriptors exist, but closePrinter runs regardless,
// since closeAll skips those that are already -1.
NetPrinter::~NetPrinter() {
  if (isPrinterOpen()) cancel();
  closePrinter();
}

bool NetPrinter::isPrinterOpen() const { return sock >= 0 && sndCancel >= 0 && rcvCancel >= 0; }

void NetPrinter::closeAll() {
  // Closing and resetting to -1 happen under the lock that cancel() takes, so cancel() cannot
  // write to a descriptor number that has been closed and given to something else. Clearing
  // didCancel lets the next connection be cancelled again.
  std::lock_guard<std::mutex> lock(m_cancelMutex);
  for (int* fd : {&sock, &sndCancel, &rcvCancel}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  didCancel = false;
}

void NetPrinter::closePrinter() { closeAll(); }

// Sends one byte into the socket pair, whose other end finishConnect and selectWithMode poll.
// Nothing reads that byte, so later waits end with ECANCELED too, until closeAll drops the pair. A
// repeated call answers 0 without sending; after a failed send didCancel stays false, so the call
// can be tried again.
int NetPrinter::cancel() {
  std::lock_guard<std::mutex> lock(m_cancelMutex);
  if (didCancel) return 0;
  const uint8_t zero = 0;
  // MSG_DONTWAIT keeps the caller from blocking while it holds the lock, and MSG_NOSIGNAL turns a
  // closed peer into an error instead of SIGPIPE.
  if (send(sndCancel, &zero, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) return sndCancel < 0 ? EBADF : errno;
  didCancel = true;
  return 0;
}

int NetPrinter::addressFamiliesOf(const std::vector<std::string>& ipv4,
                                  const std::vector<std::string>& ipv6) {
  // rfind with position 0 tests only the start of the text. One IPv4 text not starting with "127"
  // is enough for 4; with a counted IPv6 text as well, the sum is 4 + 6 = 10. Empty lists give 0.
  bool has4 = false, has6 = false;
  for (const std::string& t : ipv4) has4 = has4 || t.rfind("127", 0) != 0;
  for (const std::string& t : ipv6) has6 = has6 || (t.rfind("254", 0) != 0 && t.rfind("0", 0) != 0);
  return (has4 ? 4 : 0) + (has6 ? 6 : 0);
}

int NetPrinter::GetIPAddress() {
  ifaddrs* list = nullptr;
  // Without a list the answer is 0, no families, and getAddressFromURL then skips the addresses of
  // a Bonjour service.
  if (getifaddrs(&list) != 0) return 0;
  std::vector<std::string> v4, v6;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // getifaddrs may list an interface without an address, and its pointer is then null.
    if (!i->ifa_addr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (i->ifa_addr->sa_family == AF_INET &&
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text))
      v4.emplace_back(text);
    else if (i->ifa_addr->sa_family == AF_INET6 &&
             inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr, text, sizeof text))
      v6.emplace_back(text);
  }
  freeifaddrs(list);
  return addressFamiliesOf(v4, v6);
}

bool NetPrinter::getAddressFromIPv4(const std::string& address) {
  bool ok = testConnect(address, std::nullopt) == 0;
  bFinishIPv4 = ok ? 4 : 2;
  return ok;
}

bool NetPrinter::getAddressFromIPv6(const std::string& address, uint32_t scope) {
  // Repeats a failed connection up to ten times, but gives up at once when the text is no numeric
  // address, as trying again could not change that. Success sets bFinishIPv6 to 6, which
  // openPrinter tests before it applies the scope.
  for (int attempt = 0; attempt < kIPv6Attempts; ++attempt) {
    int e = testConnect(address, scope);
    if (e == 0) {
      bFinishIPv6 = 6;
      return true;
    }
    if (e == kNoSuchAddress) return false;  // the address itself cannot be looked up
  }
  return false;
}

// For socket, ipp and lpd the host is returned as it stands, with no look-up or test; the URI's
// port is not used, because lookUp asks for 9100. For mdns and dnssd the service is resolved and
// the first address that accepts a test connection is returned. Other schemes give none.
std::optional<std::string> NetPrinter::getAddressFromURL(const std::string& uri) {
  std::optional<DeviceUri> parts = parseDeviceUri(uri);
  if (!parts) return std::nullopt;
  std::string scheme = lowerScheme(parts->scheme);
  if (scheme == "socket" || scheme == "ipp" || scheme == "lpd") {
    std::string host = parts->host;
    // getaddrinfo takes an IPv6 literal without the brackets that a URI puts around it.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return std::nullopt;
    return host;
  }
  if (scheme != "mdns" && scheme != "dnssd") return std::nullopt;

  // 10 stands for both families, so nothing is skipped when the local check is turned off.
  int families = 10;
  if (m_options.checkLocalFamilies)
    families = m_options.localFamilies ? m_options.localFamilies() : GetIPAddress();
  bool has4 = families == 4 || families == 10;
  bool has6 = families == 6 || families == 10;
  netservice::ServiceQuery query = m_options.bonjour;
  // The service name is the host up to its first dot: "Office._printer._tcp.local" gives "Office".
  // Without a dot, find answers npos and the whole host is used.
  query.name = parts->host.substr(0, parts->host.find('.'));
  std::shared_ptr<netservice::Backend> resolver =
      m_options.resolver ? m_options.resolver : netservice::backend();
  netservice::Resolution found = netservice::resolve(query, *resolver);
  for (const netservice::ServiceAddress& a : found.addresses) {
    if (a.family == AF_INET && has4) {
      ipAddress4 = a.text;
      if (getAddressFromIPv4(a.text)) return a.text;
    } else if (a.family == AF_INET6 && has6) {
      // Kept for openPrinter, which needs the scope again for the real connection because the
      // returned text does not carry it.
      scopeId = a.scopeId;
      ipAddress6 = a.text;
      if (a.text.empty()) continue;
      if (getAddressFromIPv6(a.text, a.scopeId)) return a.text;
    }
  }
  // The repeated resolve is for systems that call themselves 10.4; this one answers as 10.7.
  return std::nullopt;
}

int NetPrinter::openSockFamily(int family, int socktype, int protocol) {
  // Must run before the lock below is taken: closeAll locks the same mutex, which is not
  // recursive.
  if (sock >= 0 || sndCancel >= 0 || rcvCancel >= 0) closeAll();
  int s = socket(family, socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  if (s < 0) return errno;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    int e = errno;
    close(s);
    return e;
  }
  // The three descriptors are published together, after each call has succeeded, so cancel() on
  // another thread sees either none or the full set. When socketpair fails, the new socket is
  // closed above and the members stay at -1.
  std::lock_guard<std::mutex> lock(m_cancelMutex);
  sock = s;
  sndCancel = pair[0];
  rcvCancel = pair[1];
  return 0;
}

int NetPrinter::connectWithAddr(const sockaddr* address, socklen_t length) {
  int e = 0;
  if (connect(sock, address, length) == 0) return 0;
  e = errno == EINPROGRESS ? finishConnect(sock, rcvCancel) : errno;
  if (e == 0) return 0;
  // closeAll may change errno, so the saved code is put back afterwards for the message
  // openPrinter prints.
  closeAll();
  errno = e;
  return -1;
}

// Finds an address, looks it up, makes the socket with its cancel pair and connects, answering
// false at the first step that fails. An open connection is closed first. Until openSockFamily has
// run there is no cancel pair, so cancel() answers EBADF during the address search.
bool NetPrinter::openPrinter(const std::string& uri) {
  if (uri.empty()) return false;
  if (sock >= 0 || sndCancel >= 0 || rcvCancel >= 0) {
    cancel();
    closePrinter();
  }
  const bool brief = m_options.briefOpenDiagnostics;
  std::optional<std::string> address = getAddressFromURL(uri);
  if (!address) {
    fputs(brief ? "Open printer fail!\n" : "NetPrinter: no address for the device\n", stderr);
    return false;
  }
  int error = 0;
  AddrInfo result = lookUp(*address, false, &error);
  if (!result) {
    if (brief)
      fprintf(stderr, "Open printer fail!\n%s\n", gai_strerror(error));
    else
      fprintf(stderr, "NetPrinter: cannot look up %s: %s\n", address->c_str(), gai_strerror(error));
    return false;
  }
  if (openSockFamily(result->ai_family, result->ai_socktype, result->ai_protocol) != 0) {
    if (brief) fputs("Open printer fail!\n", stderr);
    return false;
  }
  sockaddr_storage target{};
  std::memcpy(&target, result->ai_addr, std::min<size_t>(result->ai_addrlen, sizeof target));
  if (bFinishIPv6 == 6 && result->ai_family == AF_INET6)
    reinterpret_cast<sockaddr_in6*>(&target)->sin6_scope_id = scopeId;
  if (connectWithAddr(reinterpret_cast<sockaddr*>(&target), result->ai_addrlen) != 0) {
    if (brief)
      fputs("Open printer fail!\n", stderr);
    else
      fprintf(stderr, "NetPrinter: cannot connect to %s: %s\n", address->c_str(), strerror(errno));
    return false;
  }
  return true;
}

uint32_t NetPrinter::connectedScopeId() const {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (sock < 0 || getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
      peer.ss_family != AF_INET6)
    return 0;
  return reinterpret_cast<sockaddr_in6*>(&peer)->sin6_scope_id;
}

// Waits until the socket is ready for reading (mode 1), writing (mode 2) or either, and answers 0
// or an errno. Errors and hang-ups on the socket also end the wait with 0; the next recv or send
// then reports them.
int NetPrinter::selectWithMode(int mode, bool* dataPresent) {
  short events = mode == 1 ? POLLIN : mode == 2 ? POLLOUT : (POLLIN | POLLOUT);
  // With a select wait, a wait that runs out finds nothing ready and the caller tries again (the
  // transfer's own time limit ends a stall); without one, a device that stops answering fails the
  // transfer after the link's limit instead of holding it for ever.
  const auto deadline = std::chrono::steady_clock::now() + deviceWaitLimit();
  for (;;) {
    pollfd fds[2] = {{rcvCancel, POLLIN, 0}, {sock, events, 0}};
    int timeout;
    if (m_options.selectWait) {
      // With a select wait, a poll interrupted by a signal starts again with the full wait; the
      // deadline serves only the other branch.
      timeout = static_cast<int>(m_options.selectWait->count());
    } else {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return ETIMEDOUT;
      timeout = static_cast<int>(left.count());
    }
    int n = poll(fds, 2, timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0 && !m_options.selectWait) return ETIMEDOUT;
    if (n == 0) {
      if (dataPresent) *dataPresent = false;
      return 0;
    }
    // As in finishConnect, a cancel takes precedence over a socket that is ready as well.
    if (fds[0].revents) return ECANCELED;
    if (dataPresent && (mode == 1 || mode == 2)) *dataPresent = fds[1].revents != 0;
    return 0;
  }
}

int64_t NetPrinter::wallSeconds() const {
  return m_options.wallClock ? m_options.wallClock() : static_cast<int64_t>(time(nullptr));
}

bool NetPrinter::overTransferLimit(int64_t start) const {
  // The comparison is strict and in whole seconds: with a limit of 30, a difference of 30 passes
  // and 31 is over.
  return m_options.transferLimitSeconds && wallSeconds() - start > *m_options.transferLimitSeconds;
}

// Calls recv or send first and waits only when the socket would block. Each wait gets its own
// deadline, so a slow device that keeps moving bytes is not cut off by the link's limit; only
// transferLimitSeconds bounds the whole transfer. A length of 0 on an open link succeeds without
// touching the socket.
IOResult NetPrinter::transfer(bool isRead, uint8_t* readBuffer, const uint8_t* writeBuffer, uint32_t length) {
  if (!isPrinterOpen()) return MakeIOResult(kIOReturnNoDeviceResult, 0);
  uint32_t done = 0;
  int error = 0;
  const int64_t start = wallSeconds();
  while (done < length && error == 0) {
    ssize_t n = isRead ? recv(sock, readBuffer + done, length - done, 0)
                       : send(sock, writeBuffer + done, length - done, MSG_NOSIGNAL);
    int callError = n < 0 ? errno : 0;
    if (n > 0)
      done += static_cast<uint32_t>(n);
    else if (n == 0)
      error = EPIPE;
    else if (callError == EAGAIN || callError == EWOULDBLOCK)
      error = selectWithMode(isRead ? 1 : 2, nullptr);
    else if (callError != EINTR)
      error = callError;
    if (overTransferLimit(start)) {  // whatever the call answered
      closePrinter();
      // The count is 0 even if bytes have moved, and the link is already closed. The other errors
      // answer the bytes done so far and leave the socket open.
      return MakeIOResult(kIOReturnTimeout, 0);
    }
  }
  return MakeIOResult(error, static_cast<int32_t>(done));
}

// The mask is part of the transport interface; this transport dumps nothing, so it leaves the mask
// unnamed.
IOResult NetPrinter::readDataToBuffer(uint8_t* buffer, uint32_t length, const LogMask&) {
  return transfer(true, buffer, nullptr, length);
}

IOResult NetPrinter::writeDataOfBuffer(const uint8_t* buffer, uint32_t length, const LogMask&) {
  return transfer(false, nullptr, buffer, length);
}

}  // namespace model
