// Version 1 messages: the GetRequest and the walk of a GetResponse.
#include "netclient/NetIO.h"

#include <cstring>
#include <random>

#include "netclient/NetIOShared.h"

namespace netclient {

using namespace detail;

// Builds and takes apart version 1 messages in memory. parseGetResponse checks the frame and
// leaves the bindings to walkPdu; parseForDeviceId and parseForOID run it with a callback, then
// judge what that callback left in a shared buffer. Request IDs come from one static generator and
// lie in 1 to 127, so each fits one BER content byte.
int64_t detail::nextV1RequestId() {
  static std::mt19937 generator{std::random_device{}()};
  return int64_t(std::uniform_int_distribution<int>(1, 127)(generator));
}

// Works from the inside out, because a BER header holds the length of finished content. For
// "public" and a 19-byte OID: binding content 21 + 2 = 23, PDU content 9 + 27 = 36, body 3 + 8 +
// 38 = 49, message 51 bytes.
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

// Null output pointers are skipped. A nonzero error status is reported, not refused, and version
// and community may already be written when the walk fails and 0 comes back.
int CNetIO::parseGetResponse(const uint8_t* message, size_t length, int64_t* version, std::string* community,
                             int64_t* requestId, int64_t* errorStatus, int64_t* errorIndex,
                             const VarBindCallback& callback) {
  if (message == nullptr || length < 2 || message[0] != 0x30) return 0;
  size_t outerLength, used;
  // The datagram must be exactly one message: with a length byte of 49, 1 + 1 + 49 must equal the
  // 51 bytes received.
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
  // Emptied first, so a reply without the object cannot be judged by the text of an earlier one.
  g_deviceid[0] = '\0';
  if (!parseGetResponse(message, length, nullptr, nullptr, nullptr, nullptr, nullptr, deviceIdCallback))
    return 0;
  return DecodStatusFromDeviceID(g_deviceid, status) == 0 ? 1 : 0;
}

int CNetIO::parseForOID(const uint8_t* message, size_t length) {
  g_foundOidLength = 0;
  if (!parseGetResponse(message, length, nullptr, nullptr, nullptr, nullptr, nullptr, sysObjectIdCallback))
    return 0;
  // An OID under 5 bytes is refused even if it begins like a target.
  return matchesTarget(g_foundOid, g_foundOidLength, 5) ? 1 : 0;
}

}  // namespace netclient
