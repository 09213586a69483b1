// The SNMP client object, its process-wide state and the helpers its message and exchange parts share.
#include "netclient/NetIO.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <netdb.h>

#include "netclient/NetIOShared.h"

namespace netclient {

// Holds the process-wide state of an SNMP client and the helpers for its addresses, replies and
// OIDs. walkPdu reads a reply's three integers and hands each variable binding to a callback;
// deviceIdCallback and sysObjectIdCallback store what they accept in global buffers. InitTargetOID
// encodes up to two OIDs, against which matchesTarget later compares a found one. The globals have
// no lock, so threads that share them must take turns.
const uint8_t kDeviceIdOid[19] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0xF0, 0x6D, 0x86, 0x76,
                                  0x82, 0x2C, 0x82, 0x71, 0xC2, 0x53, 0x01, 0x01, 0x00};
// Content octets only, without tag and length, to compare directly with what BerReader::read
// returns.
const uint8_t kSysObjectIdOid[8] = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x02, 0x00};

char g_deviceid[4032] = {};
int g_scope_id = 0;
char g_ifsName[256] = "%en0";
uint16_t SNMPv3MsgID = 0;
uint16_t SNMPv3RequestID = 0;
// Starts from a random value rather than zero, so that separate runs are unlikely to begin alike.
uint32_t salt_low = [] {
  std::random_device device;
  return uint32_t(device());
}();

namespace detail {

// Raw content octets without a terminator; only the first g_foundOidLength bytes count.
uint8_t g_foundOid[128];
size_t g_foundOidLength = 0;

namespace {

// The reader is passed by value, so the caller's position does not move. Bindings before a
// malformed one have already reached the callback when ok turns false.
void walkBindings(BerReader list, const VarBindCallback& callback, bool& ok) {
  while (list.left() > 0) {
    BerReader binding(nullptr, 0);
    const uint8_t *oid, *value;
    size_t oidLength, valueLength;
    uint8_t type;
    if (!list.enter(0x30, binding) || !binding.read(0x06, oid, oidLength) ||
        !binding.readAny(type, value, valueLength)) {
      ok = false;
      return;
    }
    // The callback's result is not used, so a refused binding does not stop the walk and a later
    // match overwrites an earlier one.
    if (callback) callback(oid, oidLength, type, value, valueLength);
  }
}

}  // namespace

bool sameSender(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    auto& x = reinterpret_cast<const sockaddr_in&>(a);
    auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  auto& x = reinterpret_cast<const sockaddr_in6&>(a);
  auto& y = reinterpret_cast<const sockaddr_in6&>(b);
  // A scope of 0 counts as unknown and matches any other; the same address with scopes 2 and 3 is
  // two different senders.
  return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, 16) == 0 &&
         (x.sin6_scope_id == 0 || y.sin6_scope_id == 0 || x.sin6_scope_id == y.sin6_scope_id);
}

// Gives the address without port or scope. Any family other than AF_INET is read as IPv6.
std::string addressText(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
  else
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof text);
  return text;
}

void setPort(sockaddr_storage& a, uint16_t port) {
  if (a.ss_family == AF_INET)
    reinterpret_cast<sockaddr_in&>(a).sin_port = htons(port);
  else
    reinterpret_cast<sockaddr_in6&>(a).sin6_port = htons(port);
}

// Considers only the first result, even if a later one would have a usable family. On failure out
// is unchanged.
bool resolveFirst(const char* text, sockaddr_storage& out, bool report) {
  if (text == nullptr) return false;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(text, nullptr, nullptr, &list);
  if (rc != 0) {
    if (report) std::fprintf(stderr, "error in getaddrinfo: %s\n", gai_strerror(rc));
    return false;
  }
  bool ok = list != nullptr && (list->ai_family == AF_INET || list->ai_family == AF_INET6);
  if (ok) {
    std::memset(&out, 0, sizeof out);
    std::memcpy(&out, list->ai_addr, list->ai_addrlen);
  }
  freeaddrinfo(list);
  return ok;
}

bool parseV6(const char* text, uint32_t scope, sockaddr_storage& out) {
  if (text == nullptr) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  // Accepts numeric addresses only, so no name lookup can block here.
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* list = nullptr;
  if (getaddrinfo(text, nullptr, &hints, &list) != 0 || list == nullptr) return false;
  std::memset(&out, 0, sizeof out);
  std::memcpy(&out, list->ai_addr, list->ai_addrlen);
  freeaddrinfo(list);
  auto& six = reinterpret_cast<sockaddr_in6&>(out);
  // A scope written in the text wins; the argument only fills in a missing one.
  if (six.sin6_scope_id == 0) six.sin6_scope_id = scope;
  return true;
}

// Expects a reader already inside the PDU, at the request id. The three results are stored before
// the bindings are walked, so they can be set even when the return is false.
bool walkPdu(BerReader pdu, int64_t* requestId, int64_t* errorStatus, int64_t* errorIndex,
             const VarBindCallback& callback) {
  int64_t id, status, index;
  if (!pdu.readInteger(id) || !pdu.readInteger(status) || !pdu.readInteger(index)) return false;
  if (requestId) *requestId = id;
  if (errorStatus) *errorStatus = status;
  if (errorIndex) *errorIndex = index;
  // A binding list with a long-form length and no length bytes holds nothing to walk.
  if (pdu.left() >= 2 && pdu.position()[0] == 0x30 && pdu.position()[1] == 0x80) return true;
  BerReader list(nullptr, 0);
  if (!pdu.enter(0x30, list)) return false;
  bool ok = true;
  walkBindings(list, callback, ok);
  return ok;
}

bool deviceIdCallback(const uint8_t*, size_t, uint8_t type, const uint8_t* value, size_t length) {
  // At most 4031 bytes pass, which leaves room for the terminator that the value itself lacks.
  if (type != 0x04 || length >= sizeof g_deviceid) return false;  // a longer text cannot be held whole
  std::memcpy(g_deviceid, value, length);
  g_deviceid[length] = '\0';
  return true;
}

bool sysObjectIdCallback(const uint8_t* oid, size_t oidLength, uint8_t type, const uint8_t* value,
                         size_t length) {
  // Only the leading bytes of the name are compared, so a longer OID with the same start is
  // accepted too.
  if (oidLength < sizeof kSysObjectIdOid || std::memcmp(oid, kSysObjectIdOid, sizeof kSysObjectIdOid) != 0 ||
      type != 0x06 || length > sizeof g_foundOid)
    return false;
  std::memcpy(g_foundOid, value, length);
  g_foundOidLength = length;
  return true;
}

Bytes oidBytes(const char* text) {
  uint8_t buffer[128];
  int n = berEncodeOid(text, buffer, sizeof buffer);
  // Both failure results, -1 and 0, become an empty vector.
  return n > 0 ? Bytes(buffer, buffer + n) : Bytes{};
}

void pause30us() { std::this_thread::sleep_for(std::chrono::microseconds(30)); }

// Takes the network as 24 bits wide without looking at a mask, so a last byte of 17 becomes 255.
// The address must be IPv4.
sockaddr_storage subnetBroadcast(const sockaddr_storage& address) {
  sockaddr_storage out = address;
  auto& four = reinterpret_cast<sockaddr_in&>(out);
  // The mask is applied in host order so that it hits the last byte of the address on any machine.
  four.sin_addr.s_addr = htonl((ntohl(four.sin_addr.s_addr) & 0xFFFFFF00u) | 0xFFu);
  four.sin_port = htons(kSnmpPort);
  return out;
}

}  // namespace detail

using namespace detail;

CNetIO::CNetIO(SearchOptions options) : m_options(std::move(options)) {}

void CNetIO::InitTargetOID(const char* first, const char* second) {
  std::memset(m_target, 0, sizeof m_target);
  m_targetLength[0] = m_targetLength[1] = 0;
  const char* texts[2] = {first, second};
  for (int i = 0; i < 2; ++i) {
    // A null or malformed text leaves its slot with length 0, which no non-empty OID can match.
    int n = texts[i] ? berEncodeOid(texts[i], m_target[i], sizeof m_target[i]) : 0;
    m_targetLength[i] = n > 0 ? size_t(n) : 0;
  }
}

// out must have room for 128 bytes, as no capacity is passed in.
int CNetIO::oidEncode(const char* text, uint8_t* out) { return berEncodeOid(text, out, 128); }

Bytes CNetIO::berEncodeLength(size_t length) {
  Bytes out;
  berAppendLength(out, length);
  return out;
}

bool CNetIO::parseLength(const uint8_t* data, size_t avail, size_t& length, size_t& used) {
  return berParseLength(data, avail, length, used);
}

// A found OID matches when it equals the start of a target: 5 equal bytes match an 8-byte target,
// but 9 bytes never do. minimum keeps very short OIDs from matching by accident.
bool CNetIO::matchesTarget(const uint8_t* found, size_t length, size_t minimum) const {
  if (length < minimum) return false;
  for (int i = 0; i < 2; ++i)
    if (length <= m_targetLength[i] && std::memcmp(found, m_target[i], length) == 0) return true;
  return false;
}

}  // namespace netclient
