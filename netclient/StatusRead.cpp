// Status reads: the device-ID object over SNMP version 1 and version 3, decoded into the status record.
#include "netclient/NetIO.h"

#include <cstring>

#include "netclient/NetIOShared.h"

namespace netclient {

using namespace detail;

// Reads the status of one device by asking for its device-ID object and decoding the text that
// comes back. The public methods turn an address into a socket address with the SNMP port, sending
// IPv6 to its own variant, and end in readStatusV1 or readStatusV3. Both collect the text in the
// shared g_deviceid through deviceIdCallback, so it is cleared before each reply and reads must
// not overlap. The result is 1 when a record was decoded, otherwise 0.
int CNetIO::readStatusV1(const sockaddr_storage& to, const char* community, PRINTER_STATUS* status) {
  if (status == nullptr) return 0;
  std::string name = community ? community : "public";
  if (name.size() > 84) return 0;
  UdpSocket sock(to.ss_family);
  if (!sock.ok() || !sock.setup(false, std::chrono::milliseconds(50))) return 0;
  int64_t id = nextV1RequestId();
  Bytes request = buildV1Request(name, id, kDeviceIdOid, sizeof kDeviceIdOid);
  bool sent = true;
  // The three copies share one request ID, so an answer to any of them will match.
  for (int i = 0; i < 3; ++i) sent = sock.sendTo(request, to);
  if (!sent) return 0;
  uint8_t reply[4024];
  for (int i = 0; i < kMaxDatagramsPerWait; ++i) {
    sockaddr_storage from;
    ssize_t n = sock.receive(reply, sizeof reply, from);
    if (n < 0) return 0;
    // Lies outside the range of request IDs, 1 to 127, so a reply that sets no ID cannot match.
    int64_t replyId = -1;
    g_deviceid[0] = '\0';
    // The sender is compared first, which keeps datagrams from other hosts away from the parser
    // and g_deviceid.
    if (!sameSender(from, to) ||
        !parseGetResponse(reply, size_t(n), nullptr, nullptr, &replyId, nullptr, nullptr, deviceIdCallback) ||
        replyId != id)
      continue;
    // The first matching reply settles the result, even when its text cannot be decoded.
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
  // A scope ID of zero or less is passed on as 0.
  if (!parseV6(address, uint32_t(g_scope_id > 0 ? g_scope_id : 0), to)) return 0;
  setPort(to, kSnmpPort);
  return readStatusV1(to, community, status);
}

int CNetIO::readStatusV3(const sockaddr_storage& to, PRINTER_STATUS* status) {
  if (status == nullptr) return 0;
  V3Exchange plan = nextDiscovery();
  plan.to = to;
  plan.objects = {kDeviceIdOidText};
  plan.accept = [&](const sockaddr_storage& from) { return sameSender(from, to); };
  // Returning false for text that cannot be decoded lets exchangeV3 go on waiting. The captured
  // references stay valid because the exchange finishes before this method returns.
  plan.replied = [&](const sockaddr_storage&, const std::vector<VarBind>& bindings) {
    g_deviceid[0] = '\0';
    for (const VarBind& b : bindings)
      deviceIdCallback(b.oid.data(), b.oid.size(), b.type, b.value.data(), b.value.size());
    return DecodStatusFromDeviceID(g_deviceid, status) == 0;
  };
  return exchangeV3(plan) == V3Outcome::kDone ? 1 : 0;
}

int CNetIO::NetworkReadStatusSNMPv3(const char* community, const char* address, PRINTER_STATUS* status) {
  sockaddr_storage to;
  if (!resolveFirst(address, to, false)) return 0;
  // The address text is handed on, not the resolved address, so that the IPv6 variant can parse it
  // with the configured scope.
  if (to.ss_family == AF_INET6) return NetworkReadStatusV6SNMPv3(community, address, status);
  setPort(to, kSnmpPort);
  return readStatusV3(to, status);
}

// The community has no role in version 3; the parameter keeps the signature in line with the
// version 1 call.
int CNetIO::NetworkReadStatusV6SNMPv3(const char*, const char* address, PRINTER_STATUS* status) {
  sockaddr_storage to;
  if (!parseV6(address, uint32_t(g_scope_id > 0 ? g_scope_id : 0), to)) return 0;
  setPort(to, kSnmpPort);
  return readStatusV3(to, status);
}

}  // namespace netclient
