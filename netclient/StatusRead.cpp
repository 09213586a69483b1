// Status reads: the device-ID object over SNMP version 1 and version 3, decoded into the status record.
#include "netclient/NetIO.h"

#include <cstring>

#include "netclient/NetIOShared.h"

namespace netclient {

using namespace detail;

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

}  // namespace netclient
