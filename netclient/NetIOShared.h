// What the parts of the SNMP client share: the UDP socket, address helpers, PDU walking, reply callbacks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "netclient/NetIO.h"

namespace netclient::detail {

inline constexpr uint16_t kSnmpPort = 161;
inline constexpr int kMaxDatagramsPerWait = 256;  // a flood of foreign datagrams cannot hold a read for ever

// The sysObjectID value of the last response walked with sysObjectIdCallback.
extern uint8_t g_foundOid[128];
extern size_t g_foundOidLength;

// One UDP socket, closed when it goes out of scope.
class UdpSocket {
 public:
  explicit UdpSocket(int family) : m_fd(socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~UdpSocket() {
    if (m_fd >= 0) close(m_fd);
  }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  bool ok() const { return m_fd >= 0; }

  bool setup(bool broadcast, std::chrono::milliseconds timeout) {
    int on = broadcast ? 1 : 0;
    timeval tv{time_t(timeout.count() / 1000), suseconds_t((timeout.count() % 1000) * 1000)};
    return setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 &&
           setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
  }
  bool bindTo(const sockaddr_storage& address) {
    sockaddr_storage local = address;
    if (local.ss_family == AF_INET)
      reinterpret_cast<sockaddr_in&>(local).sin_port = 0;
    else
      reinterpret_cast<sockaddr_in6&>(local).sin6_port = 0;
    return bind(m_fd, reinterpret_cast<sockaddr*>(&local), addressLength(local)) == 0;
  }
  bool sendTo(const Bytes& message, const sockaddr_storage& to) {
    ssize_t n = sendto(m_fd, message.data(), message.size(), MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr*>(&to), addressLength(to));
    return n == ssize_t(message.size());
  }
  // Receives one datagram (waiting at most the receive time-out); its size or -1.
  ssize_t receive(uint8_t* buffer, size_t capacity, sockaddr_storage& from) {
    socklen_t fromLength = sizeof from;
    std::memset(&from, 0, sizeof from);
    return recvfrom(m_fd, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  }
  static socklen_t addressLength(const sockaddr_storage& a) {
    return a.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  }

 private:
  int m_fd;
};

// The same host and port (for IPv6 also the same scope when both carry one).
bool sameSender(const sockaddr_storage& a, const sockaddr_storage& b);
// The numeric text of an address, without port or scope.
std::string addressText(const sockaddr_storage& a);
void setPort(sockaddr_storage& a, uint16_t port);
// Resolves text with the system resolver: the first result, or false with the resolver's message.
bool resolveFirst(const char* text, sockaddr_storage& out, bool report);
// Parses IPv6 text (with or without "%interface"); a text without a scope takes scope.
bool parseV6(const char* text, uint32_t scope, sockaddr_storage& out);

// Walks a PDU's request-id, error fields and bindings.
bool walkPdu(BerReader pdu, int64_t* requestId, int64_t* errorStatus, int64_t* errorIndex,
             const VarBindCallback& callback);
// Keeps a device-ID text value in g_deviceid.
bool deviceIdCallback(const uint8_t*, size_t, uint8_t type, const uint8_t* value, size_t length);
// Keeps a sysObjectID.0 value in g_foundOid.
bool sysObjectIdCallback(const uint8_t* oid, size_t oidLength, uint8_t type, const uint8_t* value,
                         size_t length);
// An OID text's content octets, empty when it does not encode.
Bytes oidBytes(const char* text);
// A version 1 request-id: small enough to keep the request's length, new for every request.
int64_t nextV1RequestId();
// The short pause between the sends of a search.
void pause30us();
// a.b.c.255 of an interface's IPv4 address, at port 161.
sockaddr_storage subnetBroadcast(const sockaddr_storage& address);

// One version 3 exchange as a caller wants it: discovery to an agent (or a broadcast), the engine-ID
// prefix check, one authenticated, encrypted GetRequest to each accepted engine, and its replies.
struct V3Exchange {
  Bytes discovery;  // from nextDiscovery: reused by the sends of one search
  int64_t discoveryMsgId = 0;
  sockaddr_storage to{};
  const sockaddr_storage* alsoTo = nullptr;  // a second destination of the discovery
  const sockaddr_storage* local = nullptr;   // both sockets are bound here when set
  bool broadcast = false;
  std::chrono::milliseconds timeout{1000};
  size_t messageSize = 2048;  // the receive buffer's size
  std::vector<std::string> objects;
  // Each datagram of the discovery wait; false drops it unread.
  std::function<bool(const sockaddr_storage& from)> accept;
  // An agent whose engine passed the prefix check; false leaves it unasked.
  std::function<bool(const sockaddr_storage& from)> engineFound;
  // The bindings of each authentic reply without error; true ends the exchange.
  std::function<bool(const sockaddr_storage& from, const std::vector<VarBind>& bindings)> replied;
};

// How an exchange ended: a reply ended it, the waits ran out, or no socket could be made.
enum class V3Outcome { kDone, kOver, kNoSocket };

// The next engine discovery message and its msgID (moves the counters).
V3Exchange nextDiscovery(size_t maxSize = 2048);

}  // namespace netclient::detail
