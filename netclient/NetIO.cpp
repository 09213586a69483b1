// The SNMP client's messages, parsers and UDP exchanges (version 1, version 3 with USM, searches).
#include "netclient/NetIO.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "netclient/Des.h"
#include "netclient/Interfaces.h"
#include "netclient/Md5.h"

namespace netclient {

const uint8_t kDeviceIdOid[19] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0xF0, 0x6D, 0x86, 0x76,
                                  0x82, 0x2C, 0x82, 0x71, 0xC2, 0x53, 0x01, 0x01, 0x00};
const uint8_t kSysObjectIdOid[8] = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x02, 0x00};

char g_deviceid[4032] = {};
int g_scope_id = 0;
char g_ifsName[256] = "%en0";
uint16_t SNMPv3MsgID = 0;
uint16_t SNMPv3RequestID = 0;
uint32_t salt_low = [] {
  std::random_device device;
  return uint32_t(device());
}();

namespace {

uint8_t g_foundOid[128];
size_t g_foundOidLength = 0;
constexpr uint16_t kSnmpPort = 161;
constexpr int kMaxDatagramsPerWait = 256;  // a flood of foreign datagrams cannot hold a read for ever

// A version 1 request-id: small enough to keep the request's length, new for every request.
int64_t nextV1RequestId() {
  static std::mt19937 generator{std::random_device{}()};
  return int64_t(std::uniform_int_distribution<int>(1, 127)(generator));
}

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
bool sameSender(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    auto& x = reinterpret_cast<const sockaddr_in&>(a);
    auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  auto& x = reinterpret_cast<const sockaddr_in6&>(a);
  auto& y = reinterpret_cast<const sockaddr_in6&>(b);
  return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, 16) == 0 &&
         (x.sin6_scope_id == 0 || y.sin6_scope_id == 0 || x.sin6_scope_id == y.sin6_scope_id);
}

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

// Resolves text with the system resolver: the first result, or false with the resolver's message.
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

// Parses IPv6 text (with or without "%interface"); a text without a scope takes scope.
bool parseV6(const char* text, uint32_t scope, sockaddr_storage& out) {
  if (text == nullptr) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* list = nullptr;
  if (getaddrinfo(text, nullptr, &hints, &list) != 0 || list == nullptr) return false;
  std::memset(&out, 0, sizeof out);
  std::memcpy(&out, list->ai_addr, list->ai_addrlen);
  freeaddrinfo(list);
  auto& six = reinterpret_cast<sockaddr_in6&>(out);
  if (six.sin6_scope_id == 0) six.sin6_scope_id = scope;
  return true;
}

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
    if (callback) callback(oid, oidLength, type, value, valueLength);
  }
}

// Walks a PDU's request-id, error fields and bindings.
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
  if (type != 0x04 || length >= sizeof g_deviceid) return false;  // a longer text cannot be held whole
  std::memcpy(g_deviceid, value, length);
  g_deviceid[length] = '\0';
  return true;
}

bool sysObjectIdCallback(const uint8_t* oid, size_t oidLength, uint8_t type, const uint8_t* value,
                         size_t length) {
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
  return n > 0 ? Bytes(buffer, buffer + n) : Bytes{};
}

void pause30us() { std::this_thread::sleep_for(std::chrono::microseconds(30)); }

// a.b.c.255 of an interface's IPv4 address, at port 161.
sockaddr_storage subnetBroadcast(const sockaddr_storage& address) {
  sockaddr_storage out = address;
  auto& four = reinterpret_cast<sockaddr_in&>(out);
  four.sin_addr.s_addr = htonl((ntohl(four.sin_addr.s_addr) & 0xFFFFFF00u) | 0xFFu);
  four.sin_port = htons(kSnmpPort);
  return out;
}

}  // namespace

// ---- Version 3 messages ----------------------------------------------------------------------

Bytes encodeSnmpV3(const V3Message& m) {
  Bytes bindings;
  for (const VarBind& b : m.bindings) {
    Bytes one;
    berAppendTlv(one, 0x06, b.oid);
    berAppendTlv(one, b.type, b.value);
    berAppendTlv(bindings, 0x30, one);
  }
  Bytes pdu;
  berAppendInteger(pdu, m.requestId);
  berAppendInteger(pdu, m.errorStatus);
  berAppendInteger(pdu, m.errorIndex);
  berAppendTlv(pdu, 0x30, bindings);
  Bytes scoped;
  berAppendTlv(scoped, 0x04, m.contextEngineId);
  berAppendTlv(scoped, 0x04, nullptr, 0);
  berAppendTlv(scoped, m.pduTag, pdu);
  Bytes scopedPdu;
  berAppendTlv(scopedPdu, 0x30, scoped);

  Bytes msgData;
  if (m.privKey != nullptr) {
    size_t padded = (scopedPdu.size() + 7) / 8 * 8;
    if (padded == 0 || padded > 2048) return {};
    scopedPdu.resize(padded, 0);
    uint8_t iv[8];
    for (int i = 0; i < 8; ++i) iv[i] = m.privKey[8 + i] ^ m.salt[size_t(i)];
    if (!desCbc(scopedPdu.data(), scopedPdu.size(), m.privKey, iv, false)) return {};
    berAppendTlv(msgData, 0x04, scopedPdu);
  } else {
    msgData = scopedPdu;
  }

  Bytes usm;
  berAppendTlv(usm, 0x04, m.engineId);
  berAppendInteger(usm, m.engineBoots);
  berAppendInteger(usm, m.engineTime);
  berAppendTlv(usm, 0x04, reinterpret_cast<const uint8_t*>(m.user.data()), m.user.size());
  const uint8_t zeros[12] = {};
  berAppendTlv(usm, 0x04, zeros, m.authKey ? 12 : 0);
  berAppendTlv(usm, 0x04, m.salt.data(), m.privKey ? 8 : 0);
  Bytes usmSequence;
  berAppendTlv(usmSequence, 0x30, usm);

  Bytes global;
  berAppendInteger(global, m.msgId);
  berAppendInteger(global, m.maxSize);
  uint8_t flags = uint8_t((m.reportable ? 0x04 : 0) | (m.privKey ? 0x02 : 0) | (m.authKey ? 0x01 : 0));
  berAppendTlv(global, 0x04, &flags, 1);
  berAppendInteger(global, 3);

  Bytes body;
  berAppendInteger(body, 3);
  berAppendTlv(body, 0x30, global);
  // The authentication parameters' offset inside the final message, found from the end.
  size_t usmStart = body.size();
  berAppendTlv(body, 0x04, usmSequence);
  size_t usmHeader = body.size() - usmStart - usmSequence.size();
  body.insert(body.end(), msgData.begin(), msgData.end());
  Bytes message;
  berAppendTlv(message, 0x30, body);
  if (m.authKey != nullptr) {
    // The 12 zero bytes sit 2 + 2 + (salt TLV) bytes before the end of the security parameters.
    size_t outerHeader = message.size() - body.size();
    size_t usmEnd = outerHeader + usmStart + usmHeader + usmSequence.size();
    size_t authAt = usmEnd - (m.privKey ? 10 : 2) - 12;
    uint8_t inner[64], outer[64], digest[12];
    AuthKey2K1K2(m.authKey, inner, outer);
    CalcuateAuthParams(message.data(), message.size(), inner, outer, digest);
    std::memcpy(message.data() + authAt, digest, 12);
  }
  return message;
}

Bytes CNetIO::BuildSnmpV3GetEngineIdPacket(int64_t requestId, int64_t msgId, size_t maxSize) {
  V3Message m;
  m.msgId = msgId;
  m.maxSize = int64_t(maxSize);
  m.requestId = requestId;
  return encodeSnmpV3(m);
}

Bytes CNetIO::BuildSnmpV3RequestPacket(const uint8_t* engineId, size_t engineIdLength, uint32_t boots,
                                       uint32_t time, const std::vector<std::string>& oids,
                                       const std::string& user, const std::string& authPassphrase,
                                       const std::string& privPassphrase, uint8_t authKey[16],
                                       uint8_t privKey[16]) {
  if (engineId == nullptr || engineIdLength == 0 || engineIdLength > 32) return {};
  V3Message m;
  m.engineId.assign(engineId, engineId + engineIdLength);
  m.contextEngineId = m.engineId;
  m.engineBoots = boots;
  m.engineTime = time;
  m.user = user;
  for (const std::string& text : oids) {
    Bytes oid = oidBytes(text.c_str());
    if (oid.empty()) return {};
    m.bindings.push_back({oid, 0x05, {}});
  }
  m.requestId = SNMPv3RequestID++;
  if (!privPassphrase.empty()) {
    if (!Password_to_Key_md5(reinterpret_cast<const uint8_t*>(privPassphrase.data()), privPassphrase.size(),
                             engineId, engineIdLength, privKey))
      return {};
    m.privKey = privKey;
    for (int i = 0; i < 4; ++i) {
      m.salt[size_t(i)] = uint8_t(boots >> (24 - 8 * i));
      m.salt[size_t(4 + i)] = uint8_t(salt_low >> (24 - 8 * i));
    }
    ++salt_low;
  }
  if (!authPassphrase.empty()) {
    if (!Password_to_Key_md5(reinterpret_cast<const uint8_t*>(authPassphrase.data()), authPassphrase.size(),
                             engineId, engineIdLength, authKey))
      return {};
    m.authKey = authKey;
  }
  m.msgId = SNMPv3MsgID++;
  return encodeSnmpV3(m);
}

int CNetIO::parseSnmpV3Response(uint8_t* message, size_t length, int64_t* version, int64_t* requestId,
                                int64_t* errorStatus, int64_t* errorIndex, _SNMP_PARAM_V3& param) {
  if (message == nullptr || length < 2 || message[0] != 0x30) return 0;
  size_t outerLength, used;
  if (!berParseLength(message + 1, length - 1, outerLength, used) || 1 + used + outerLength != length)
    return 0;
  BerReader body(message + 1 + used, outerLength);
  int64_t msgVersion, msgId, maxSize, model;
  BerReader global(nullptr, 0), usmOuter(nullptr, 0), usm(nullptr, 0);
  const uint8_t* flagBytes;
  size_t flagLength;
  if (!body.readInteger(msgVersion) || msgVersion != 3 || !body.enter(0x30, global) ||
      !global.readInteger(msgId) || !global.readInteger(maxSize) ||
      !global.read(0x04, flagBytes, flagLength) || flagLength < 1 || !global.readInteger(model) || model != 3)
    return 0;
  if (version) *version = msgVersion;
  if (param.expectedMsgId >= 0 && msgId != param.expectedMsgId) return 0;
  uint8_t flags = flagBytes[0];
  const uint8_t *engine, *userName, *auth, *salt;
  size_t engineLength, userLength, authLength, saltLength;
  int64_t boots, time;
  if (!body.enter(0x04, usmOuter) || !usmOuter.enter(0x30, usm) || !usm.read(0x04, engine, engineLength) ||
      engineLength > 32 || !usm.readInteger(boots) || !usm.readInteger(time) ||
      !usm.read(0x04, userName, userLength) || !usm.read(0x04, auth, authLength) ||
      !usm.read(0x04, salt, saltLength))
    return 0;
  if (param.keysSet) {
    // A reply to an authenticated request must itself be authenticated and encrypted, by the engine asked.
    if ((flags & 0x03) != 0x03 || authLength != 12 || saltLength != 8 ||
        engineLength != param.engineIdLength || std::memcmp(engine, param.engineId, engineLength) != 0)
      return 0;
  }
  if (authLength != 0) {
    if (authLength != 12 || !param.keysSet) return 0;
    uint8_t received[12];
    uint8_t* authInMessage = message + (auth - message);
    std::memcpy(received, auth, 12);
    std::memset(authInMessage, 0, 12);
    uint8_t inner[64], outer[64], digest[12];
    AuthKey2K1K2(param.authKey, inner, outer);
    CalcuateAuthParams(message, length, inner, outer, digest);
    std::memcpy(authInMessage, received, 12);
    if (std::memcmp(digest, received, 12) != 0) return 0;
  }
  std::memcpy(param.engineId, engine, engineLength);
  param.engineIdLength = uint32_t(engineLength);
  param.engineBoots = uint32_t(boots);
  param.engineTime = uint32_t(time);

  BerReader scoped(nullptr, 0);
  if (flags & 0x02) {
    const uint8_t* encrypted;
    size_t encryptedLength;
    if (!param.keysSet || saltLength != 8 || !body.read(0x04, encrypted, encryptedLength) ||
        encryptedLength == 0 || encryptedLength % 8 != 0)
      return 0;
    uint8_t* data = message + (encrypted - message);
    uint8_t iv[8];
    for (int i = 0; i < 8; ++i) iv[i] = salt[i] ^ param.privKey[8 + i];
    if (!desCbc(data, encryptedLength, param.privKey, iv, true)) return 0;
    BerReader plain(data, encryptedLength);  // the zero padding after the sequence is not looked at
    if (!plain.enter(0x30, scoped)) return 0;
  } else {
    if (param.keysSet || !body.enter(0x30, scoped)) return 0;
  }
  const uint8_t *contextEngine, *contextName, *pduContent;
  size_t contextEngineLength, contextNameLength, pduLength;
  uint8_t tag;
  if (!scoped.read(0x04, contextEngine, contextEngineLength) || contextEngineLength != engineLength ||
      std::memcmp(contextEngine, engine, engineLength) != 0 ||
      !scoped.read(0x04, contextName, contextNameLength) || !scoped.readAny(tag, pduContent, pduLength) ||
      (tag != 0xA2 && tag != 0xA3 && tag != 0xA8))
    return 0;
  int64_t id;
  if (!walkPdu(BerReader(pduContent, pduLength), &id, errorStatus, errorIndex, param.callback)) return 0;
  if (requestId) *requestId = id;
  if (param.expectedRequestId >= 0 && tag == 0xA2 && id != param.expectedRequestId) return 0;
  return 1;
}

// ---- Version 1 messages ----------------------------------------------------------------------

CNetIO::CNetIO(SearchOptions options) : m_options(std::move(options)) {}

void CNetIO::InitTargetOID(const char* first, const char* second) {
  std::memset(m_target, 0, sizeof m_target);
  m_targetLength[0] = m_targetLength[1] = 0;
  const char* texts[2] = {first, second};
  for (int i = 0; i < 2; ++i) {
    int n = texts[i] ? berEncodeOid(texts[i], m_target[i], sizeof m_target[i]) : 0;
    m_targetLength[i] = n > 0 ? size_t(n) : 0;
  }
}

int CNetIO::oidEncode(const char* text, uint8_t* out) { return berEncodeOid(text, out, 128); }

Bytes CNetIO::berEncodeLength(size_t length) {
  Bytes out;
  berAppendLength(out, length);
  return out;
}

bool CNetIO::parseLength(const uint8_t* data, size_t avail, size_t& length, size_t& used) {
  return berParseLength(data, avail, length, used);
}

Bytes CNetIO::buildV1Request(const std::string& community, int64_t requestId, const uint8_t* oid,
                             size_t oidLength) {
  Bytes binding;
  berAppendTlv(binding, 0x06, oid, oidLength);
  berAppendTlv(binding, 0x05, nullptr, 0);
  Bytes list;
  berAppendTlv(list, 0x30, binding);
  Bytes pdu;
  berAppendInteger(pdu, requestId);
  berAppendInteger(pdu, 0);
  berAppendInteger(pdu, 0);
  berAppendTlv(pdu, 0x30, list);
  Bytes body;
  berAppendInteger(body, 0);
  berAppendTlv(body, 0x04, reinterpret_cast<const uint8_t*>(community.data()), community.size());
  berAppendTlv(body, 0xA0, pdu);
  Bytes message;
  berAppendTlv(message, 0x30, body);
  return message;
}

int CNetIO::parseGetResponse(const uint8_t* message, size_t length, int64_t* version, std::string* community,
                             int64_t* requestId, int64_t* errorStatus, int64_t* errorIndex,
                             const VarBindCallback& callback) {
  if (message == nullptr || length < 2 || message[0] != 0x30) return 0;
  size_t outerLength, used;
  if (!berParseLength(message + 1, length - 1, outerLength, used) || 1 + used + outerLength != length)
    return 0;
  BerReader body(message + 1 + used, outerLength);
  int64_t v;
  const uint8_t *name, *pdu;
  size_t nameLength, pduLength;
  uint8_t tag;
  if (!body.readInteger(v) || !body.read(0x04, name, nameLength) || !body.readAny(tag, pdu, pduLength) ||
      (tag != 0xA2 && tag != 0xA3) || body.left() != 0)
    return 0;
  if (version) *version = v;
  if (community) community->assign(reinterpret_cast<const char*>(name), nameLength);
  return walkPdu(BerReader(pdu, pduLength), requestId, errorStatus, errorIndex, callback) ? 1 : 0;
}

int CNetIO::parseForDeviceId(const uint8_t* message, size_t length, PRINTER_STATUS* status) {
  g_deviceid[0] = '\0';
  if (!parseGetResponse(message, length, nullptr, nullptr, nullptr, nullptr, nullptr, deviceIdCallback))
    return 0;
  return DecodStatusFromDeviceID(g_deviceid, status) == 0 ? 1 : 0;
}

bool CNetIO::matchesTarget(const uint8_t* found, size_t length, size_t minimum) const {
  if (length < minimum) return false;
  for (int i = 0; i < 2; ++i)
    if (length <= m_targetLength[i] && std::memcmp(found, m_target[i], length) == 0) return true;
  return false;
}

int CNetIO::parseForOID(const uint8_t* message, size_t length) {
  g_foundOidLength = 0;
  if (!parseGetResponse(message, length, nullptr, nullptr, nullptr, nullptr, nullptr, sysObjectIdCallback))
    return 0;
  return matchesTarget(g_foundOid, g_foundOidLength, 5) ? 1 : 0;
}

// ---- Status reads ----------------------------------------------------------------------------

int CNetIO::readStatusV1(const sockaddr_storage& to, const char* community, PRINTER_STATUS* status) {
  if (status == nullptr) return 0;
  std::string name = community ? community : "public";
  if (name.size() > 84) return 0;
  UdpSocket sock(to.ss_family);
  if (!sock.ok() || !sock.setup(false, std::chrono::milliseconds(50))) return 0;
  int64_t id = nextV1RequestId();
  Bytes request = buildV1Request(name, id, kDeviceIdOid, sizeof kDeviceIdOid);
  bool sent = true;
  for (int i = 0; i < 3; ++i) sent = sock.sendTo(request, to);
  if (!sent) return 0;
  uint8_t reply[4024];
  for (int i = 0; i < kMaxDatagramsPerWait; ++i) {
    sockaddr_storage from;
    ssize_t n = sock.receive(reply, sizeof reply, from);
    if (n < 0) return 0;
    int64_t replyId = -1;
    g_deviceid[0] = '\0';
    if (!sameSender(from, to) ||
        !parseGetResponse(reply, size_t(n), nullptr, nullptr, &replyId, nullptr, nullptr, deviceIdCallback) ||
        replyId != id)
      continue;
    return DecodStatusFromDeviceID(g_deviceid, status) == 0 ? 1 : 0;
  }
  return 0;
}

int CNetIO::NetworkReadStatus(const char* community, const char* address, PRINTER_STATUS* status) {
  sockaddr_storage to;
  if (!resolveFirst(address, to, true)) return 0;
  if (to.ss_family == AF_INET6) return NetworkReadStatusV6(community, address, status);
  setPort(to, kSnmpPort);
  return readStatusV1(to, community, status);
}

int CNetIO::NetworkReadStatusV6(const char* community, const char* address, PRINTER_STATUS* status) {
  sockaddr_storage to;
  if (!parseV6(address, uint32_t(g_scope_id > 0 ? g_scope_id : 0), to)) return 0;
  setPort(to, kSnmpPort);
  return readStatusV1(to, community, status);
}

int CNetIO::readStatusV3(const sockaddr_storage& to, PRINTER_STATUS* status) {
  if (status == nullptr) return 0;
  const UsmSettings& usm = m_options.credentials;
  int64_t discoveryMsgId = SNMPv3MsgID;
  Bytes discovery = BuildSnmpV3GetEngineIdPacket(SNMPv3RequestID++, SNMPv3MsgID++);
  UdpSocket sock(to.ss_family);
  if (!sock.ok() || !sock.setup(false, std::chrono::milliseconds(1000)) || !sock.sendTo(discovery, to))
    return 0;
  uint8_t buffer[2048];
  for (int i = 0; i < kMaxDatagramsPerWait; ++i) {
    sockaddr_storage from;
    ssize_t n = sock.receive(buffer, sizeof buffer, from);
    if (n < 0) return 0;
    if (!sameSender(from, to)) continue;
    _SNMP_PARAM_V3 param;
    param.user = usm.user;
    param.authPassphrase = usm.authPassphrase;
    param.privPassphrase = usm.privPassphrase;
    param.expectedMsgId = discoveryMsgId;
    int64_t errorStatus = 0;
    if (!parseSnmpV3Response(buffer, size_t(n), nullptr, nullptr, &errorStatus, nullptr, param) ||
        errorStatus != 0)
      continue;
    if (param.engineIdLength < 4 || std::memcmp(param.engineId, usm.enginePrefix.data(), 4) != 0) continue;

    UdpSocket second(to.ss_family);
    if (!second.ok() || !second.setup(false, std::chrono::milliseconds(1000))) return 0;
    int64_t msgId = SNMPv3MsgID, requestId = SNMPv3RequestID;
    Bytes request = BuildSnmpV3RequestPacket(
        param.engineId, param.engineIdLength, param.engineBoots, param.engineTime, {kDeviceIdOidText},
        usm.user, usm.authPassphrase, usm.privPassphrase, param.authKey, param.privKey);
    if (request.empty() || !second.sendTo(request, from)) continue;
    param.keysSet = true;
    param.expectedMsgId = msgId;
    param.expectedRequestId = requestId;
    param.callback = deviceIdCallback;
    for (int j = 0; j < kMaxDatagramsPerWait; ++j) {
      sockaddr_storage replyFrom;
      std::memset(buffer, 0, sizeof buffer);
      ssize_t m = second.receive(buffer, sizeof buffer, replyFrom);
      if (m < 0) break;
      if (!sameSender(replyFrom, from)) continue;
      _SNMP_PARAM_V3 check = param;
      g_deviceid[0] = '\0';
      int64_t status3 = 0;
      if (!parseSnmpV3Response(buffer, size_t(m), nullptr, nullptr, &status3, nullptr, check) || status3 != 0)
        continue;
      if (DecodStatusFromDeviceID(g_deviceid, status) == 0) return 1;
    }
  }
  return 0;
}

int CNetIO::NetworkReadStatusSNMPv3(const char* community, const char* address, PRINTER_STATUS* status) {
  sockaddr_storage to;
  if (!resolveFirst(address, to, false)) return 0;
  if (to.ss_family == AF_INET6) return NetworkReadStatusV6SNMPv3(community, address, status);
  setPort(to, kSnmpPort);
  return readStatusV3(to, status);
}

int CNetIO::NetworkReadStatusV6SNMPv3(const char*, const char* address, PRINTER_STATUS* status) {
  sockaddr_storage to;
  if (!parseV6(address, uint32_t(g_scope_id > 0 ? g_scope_id : 0), to)) return 0;
  setPort(to, kSnmpPort);
  return readStatusV3(to, status);
}

// ---- Searches --------------------------------------------------------------------------------

namespace {

// Records the interface of an IPv6 reply: once per process, or at every reply when asked to.
void recordScope(const sockaddr_storage& from, const InterfaceAddress& interface, bool everyReply) {
  uint32_t scope = reinterpret_cast<const sockaddr_in6&>(from).sin6_scope_id;
  bool take = everyReply ? scope != 0 : g_scope_id <= 0;
  if (!take) return;
  g_scope_id = everyReply ? int(scope) : interface.index;
  std::snprintf(g_ifsName, sizeof g_ifsName, "%%%s", interface.name.c_str());
}

// The address an interface's socket is bound to, with the interface's scope for IPv6.
sockaddr_storage boundAddress(const InterfaceAddress& interface, int& scope) {
  sockaddr_storage local = interface.address;
  scope = 0;
  if (local.ss_family == AF_INET6) {
    auto& six = reinterpret_cast<sockaddr_in6&>(local);
    if (six.sin6_scope_id == 0) six.sin6_scope_id = uint32_t(interface.index);
    scope = int(six.sin6_scope_id);
  }
  return local;
}

}  // namespace

// False when the search reports each agent once and this sender (with its scope) was taken already.
bool CNetIO::firstReport(std::set<std::string>& taken, const sockaddr_storage& from) const {
  if (!m_options.reportEachAgentOnce) return true;
  std::string key = addressText(from);
  if (from.ss_family == AF_INET6)
    key += "%" + std::to_string(reinterpret_cast<const sockaddr_in6&>(from).sin6_scope_id);
  return taken.insert(key).second;
}

// The agent address a search sends to from one interface: IPv4 as given, IPv6 with that
// interface's scope; port 161.
static bool searchTarget(const char* address, int family, int scope, sockaddr_storage& to) {
  if (family == AF_INET) {
    if (!resolveFirst(address, to, false) || to.ss_family != AF_INET) return false;
  } else if (!parseV6(address, uint32_t(scope), to)) {
    return false;
  }
  setPort(to, kSnmpPort);
  return true;
}

int CNetIO::searchV1(const char* community, const char* address, const char* oid, AgentFoundCallback callback,
                     void* userData, bool broadcast, int family) {
  uint8_t encoded[128];
  if (berEncodeOid(oid, encoded, sizeof encoded) <= 0) return 0;
  std::string name = community && *community ? community : "public";
  if (name.size() > m_options.communityLimit) return 1;
  int64_t id = nextV1RequestId();
  Bytes request = buildV1Request(name, id, kSysObjectIdOid, sizeof kSysObjectIdOid);
  std::vector<uint8_t> reply(m_options.v1ReplySize);
  std::set<std::string> reported;
  for (const InterfaceAddress& interface : interfaceAddresses(family)) {
    int scope;
    sockaddr_storage local = boundAddress(interface, scope);
    sockaddr_storage to;
    if (!searchTarget(address, family, scope, to)) return 1;
    UdpSocket sock(family);
    if (!sock.ok() || !sock.setup(broadcast, m_options.receiveTimeout) || !sock.bindTo(local)) continue;
    bool sent = true;
    if (family == AF_INET && broadcast && m_options.sendToInterfaceBroadcast) {
      sockaddr_storage subnet = subnetBroadcast(local);
      for (int i = 0; i < m_options.v1Sends; ++i, pause30us()) sock.sendTo(request, subnet);
    }
    int sends = family == AF_INET ? m_options.v1Sends : 1;
    for (int i = 0; i < sends; ++i, pause30us()) sent = sock.sendTo(request, to);
    if (!sent) continue;
    for (int i = 0; i < kMaxDatagramsPerWait; ++i) {
      sockaddr_storage from;
      ssize_t n = sock.receive(reply.data(), reply.size(), from);
      if (n < 0) break;
      if (family == AF_INET6 && m_options.scopeFromEveryReply) recordScope(from, interface, true);
      int64_t replyId = -1;
      g_foundOidLength = 0;
      if (!parseGetResponse(reply.data(), size_t(n), nullptr, nullptr, &replyId, nullptr, nullptr,
                            sysObjectIdCallback) ||
          replyId != id)
        continue;
      if (family == AF_INET6 && !m_options.scopeFromEveryReply) recordScope(from, interface, false);
      if (matchesTarget(g_foundOid, g_foundOidLength, 5) && callback && firstReport(reported, from)) {
        std::string text = addressText(from);
        callback(text.data(), nullptr, userData);
      }
    }
  }
  return 1;
}

int CNetIO::searchV3(const char* address, AgentFoundCallback callback, void* userData, bool broadcast,
                     int family) {
  const UsmSettings& usm = m_options.credentials;
  int64_t discoveryMsgId = SNMPv3MsgID;
  Bytes discovery = BuildSnmpV3GetEngineIdPacket(SNMPv3RequestID++, SNMPv3MsgID++, m_options.v3MessageSize);
  std::vector<std::string> objects{kSysObjectIdOidText, kSysNameOidText, kDeviceIdOidText};
  std::vector<uint8_t> buffer(m_options.v3MessageSize);
  std::set<std::string> asked;
  for (const InterfaceAddress& interface : interfaceAddresses(family)) {
    int scope;
    sockaddr_storage local = boundAddress(interface, scope);
    sockaddr_storage to;
    if (!searchTarget(address, family, scope, to)) return 1;
    UdpSocket sock(family);
    if (!sock.ok()) {
      if (family == AF_INET6) return 0;
      continue;
    }
    if (!sock.setup(broadcast, m_options.receiveTimeout) || !sock.bindTo(local)) continue;
    if (family == AF_INET && broadcast && m_options.sendToInterfaceBroadcast) {
      sock.sendTo(discovery, subnetBroadcast(local));
      pause30us();
    }
    bool sent = sock.sendTo(discovery, to);
    pause30us();
    if (!sent) continue;
    for (int i = 0; i < kMaxDatagramsPerWait; ++i) {
      sockaddr_storage from;
      ssize_t n = sock.receive(buffer.data(), buffer.size(), from);
      if (n < 0) break;
      if (family == AF_INET6 && m_options.scopeFromEveryReply) recordScope(from, interface, true);
      _SNMP_PARAM_V3 param;
      param.user = usm.user;
      param.authPassphrase = usm.authPassphrase;
      param.privPassphrase = usm.privPassphrase;
      param.expectedMsgId = discoveryMsgId;
      int64_t errorStatus = 0;
      if (!parseSnmpV3Response(buffer.data(), size_t(n), nullptr, nullptr, &errorStatus, nullptr, param) ||
          errorStatus != 0)
        continue;
      if (param.engineIdLength < 4 || std::memcmp(param.engineId, usm.enginePrefix.data(), 4) != 0) continue;
      if (family == AF_INET6 && !m_options.scopeFromEveryReply) recordScope(from, interface, false);
      if (!firstReport(asked, from)) continue;  // its report to another send of this search is being asked

      UdpSocket second(family);
      if (!second.ok()) {
        if (family == AF_INET6) return 0;
        continue;
      }
      if (!second.setup(broadcast, m_options.receiveTimeout) || !second.bindTo(local)) continue;
      int64_t msgId = SNMPv3MsgID, requestId = SNMPv3RequestID;
      Bytes request = BuildSnmpV3RequestPacket(param.engineId, param.engineIdLength, param.engineBoots,
                                               param.engineTime, objects, usm.user, usm.authPassphrase,
                                               usm.privPassphrase, param.authKey, param.privKey);
      if (request.empty() || !second.sendTo(request, from)) continue;
      param.keysSet = true;
      param.expectedMsgId = msgId;
      param.expectedRequestId = requestId;
      uint8_t found[32];
      size_t foundLength = 0;
      param.callback = [&](const uint8_t* oid, size_t oidLength, uint8_t type, const uint8_t* value,
                           size_t length) {
        if (oidLength >= sizeof kSysObjectIdOid &&
            std::memcmp(oid, kSysObjectIdOid, sizeof kSysObjectIdOid) == 0 && type == 0x06 &&
            length <= sizeof found) {
          std::memcpy(found, value, length);
          foundLength = length;
        }
        return true;
      };
      for (int j = 0; j < kMaxDatagramsPerWait; ++j) {
        sockaddr_storage replyFrom;
        std::fill(buffer.begin(), buffer.end(), 0);
        ssize_t m = second.receive(buffer.data(), buffer.size(), replyFrom);
        if (m < 0) break;
        if (!sameSender(replyFrom, from)) continue;
        _SNMP_PARAM_V3 check = param;
        foundLength = 0;
        int64_t status3 = 0;
        if (!parseSnmpV3Response(buffer.data(), size_t(m), nullptr, nullptr, &status3, nullptr, check) ||
            status3 != 0)
          continue;
        if (matchesTarget(found, foundLength, 6) && callback) {
          std::string text = addressText(from);
          callback(text.data(), nullptr, userData);
        }
      }
    }
  }
  return 1;
}

int CNetIO::FindSnmpAgent(const char* community, const char* address, const char* oid,
                          AgentFoundCallback callback, void* userData, bool broadcast) {
  sockaddr_storage to;
  if (!resolveFirst(address, to, true)) return 1;
  if (to.ss_family == AF_INET6)
    return FindSnmpAgentV6_(community, address, oid, callback, userData, broadcast);
  return searchV1(community, address, oid, callback, userData, broadcast, AF_INET);
}

int CNetIO::FindSnmpAgentV6_(const char* community, const char* address, const char* oid,
                             AgentFoundCallback callback, void* userData, bool broadcast) {
  return searchV1(community, address, oid, callback, userData, broadcast, AF_INET6);
}

int CNetIO::FindSnmpV3Agent(const char*, const char* address, const char* oid, AgentFoundCallback callback,
                            void* userData, bool broadcast) {
  sockaddr_storage to;
  if (!resolveFirst(address, to, true)) return 1;
  if (to.ss_family == AF_INET6)
    return FindSnmpV3AgentV6_(nullptr, address, oid, callback, userData, broadcast);
  return searchV3(address, callback, userData, broadcast, AF_INET);
}

int CNetIO::FindSnmpV3AgentV6_(const char*, const char* address, const char*, AgentFoundCallback callback,
                               void* userData, bool broadcast) {
  return searchV3(address, callback, userData, broadcast, AF_INET6);
}

}  // namespace netclient
