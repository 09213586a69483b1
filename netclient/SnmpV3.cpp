// Version 3 messages with USM: encoding, the discovery and GetRequest, and the checked parse of a reply.
#include "netclient/NetIO.h"

#include <cstring>

#include "netclient/Des.h"
#include "netclient/Md5.h"
#include "netclient/NetIOShared.h"

namespace netclient {

using namespace detail;

// Encodes version 3 messages and checks the replies, working on byte buffers alone. Both request
// builders fill a V3Message and hand it to encodeSnmpV3, which encrypts the scoped PDU first and
// then signs the whole message, so the digest covers the encrypted bytes. parseSnmpV3Response goes
// the other way: frame, digest, decryption, bindings. The keys that BuildSnmpV3RequestPacket
// derives are written to the caller's arrays, and the parser needs the same keys for the reply.
// Message IDs, request IDs and the salt come from shared counters. An empty result means that a
// message could not be built.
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
  // The context name is sent empty, but its field must be there because the fields are told apart
  // by position.
  berAppendTlv(scoped, 0x04, nullptr, 0);
  berAppendTlv(scoped, m.pduTag, pdu);
  Bytes scopedPdu;
  berAppendTlv(scopedPdu, 0x30, scoped);

  Bytes msgData;
  if (m.privKey != nullptr) {
    // DES in CBC mode takes whole 8-byte blocks, so the size is rounded up: 50 bytes give (50 + 7)
    // / 8 = 7 blocks, or 56 bytes, the last 6 of them zero.
    size_t padded = (scopedPdu.size() + 7) / 8 * 8;
    if (padded == 0 || padded > 2048) return {};
    scopedPdu.resize(padded, 0);
    uint8_t iv[8];
    // The 16-byte privacy key serves twice: its first 8 bytes are the DES key, its last 8 are
    // mixed with the salt into the IV. The salt travels in the message so that the receiver can
    // rebuild the IV.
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
  // The digest is computed over a message whose digest field holds 12 zero bytes, so the space is
  // reserved here and filled in at the end. Without a key the field stays empty.
  const uint8_t zeros[12] = {};
  berAppendTlv(usm, 0x04, zeros, m.authKey ? 12 : 0);
  berAppendTlv(usm, 0x04, m.salt.data(), m.privKey ? 8 : 0);
  Bytes usmSequence;
  berAppendTlv(usmSequence, 0x30, usm);

  Bytes global;
  berAppendInteger(global, m.msgId);
  berAppendInteger(global, m.maxSize);
  // With both keys set and a report allowed, the flags are 4 + 2 + 1 = 7. The receiver reads from
  // them whether the data that follows is encrypted.
  uint8_t flags = uint8_t((m.reportable ? 0x04 : 0) | (m.privKey ? 0x02 : 0) | (m.authKey ? 0x01 : 0));
  berAppendTlv(global, 0x04, &flags, 1);
  berAppendInteger(global, 3);

  Bytes body;
  berAppendInteger(body, 3);
  berAppendTlv(body, 0x30, global);
  // The authentication parameters' offset inside the final message, found from the end.
  size_t usmStart = body.size();
  berAppendTlv(body, 0x04, usmSequence);
  // The header's size is measured, not assumed, because it grows with the content: 2 bytes for up
  // to 127 bytes of parameters, 3 from 128 on.
  size_t usmHeader = body.size() - usmStart - usmSequence.size();
  body.insert(body.end(), msgData.begin(), msgData.end());
  Bytes message;
  berAppendTlv(message, 0x30, body);
  if (m.authKey != nullptr) {
    // The 12 zero bytes sit 2 + 2 + (salt TLV) bytes before the end of the security parameters.
    size_t outerHeader = message.size() - body.size();
    size_t usmEnd = outerHeader + usmStart + usmHeader + usmSequence.size();
    // If the parameters end at offset 90, an encrypted message has its salt field at 80 to 89 and
    // its digest at 68 to 79. Without encryption the empty salt field takes 88 and 89, and the
    // digest lies at 76 to 87.
    size_t authAt = usmEnd - (m.privKey ? 10 : 2) - 12;
    uint8_t inner[64], outer[64], digest[12];
    AuthKey2K1K2(m.authKey, inner, outer);
    // Must come after the last change to the message, since a later change to any byte would make
    // the digest wrong.
    CalcuateAuthParams(message.data(), message.size(), inner, outer, digest);
    std::memcpy(message.data() + authAt, digest, 12);
  }
  return message;
}

// Sets just the IDs and the size limit and adds no bindings or keys. An agent answers such a
// discovery message with a Report that names its engine ID, boots and time.
Bytes CNetIO::BuildSnmpV3GetEngineIdPacket(int64_t requestId, int64_t msgId, size_t maxSize) {
  V3Message m;
  m.msgId = msgId;
  m.maxSize = int64_t(maxSize);
  m.requestId = requestId;
  return encodeSnmpV3(m);
}

// authKey and privKey are outputs of 16 bytes, each written when its pass phrase is not empty. The
// message takes the current values of SNMPv3RequestID and SNMPv3MsgID and then advances them, so a
// caller that wants to match the reply must read both counters before the call.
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
    // One OID that cannot be encoded drops the whole request, not just its own binding.
    if (oid.empty()) return {};
    m.bindings.push_back({oid, 0x05, {}});
  }
  m.requestId = SNMPv3RequestID++;
  if (!privPassphrase.empty()) {
    // The key is bound to this engine ID, so it has to be derived again for each agent.
    if (!Password_to_Key_md5(reinterpret_cast<const uint8_t*>(privPassphrase.data()), privPassphrase.size(),
                             engineId, engineIdLength, privKey))
      return {};
    m.privKey = privKey;
    // Both halves are stored high byte first: boots 3 and salt_low 0x0102 give 00 00 00 03 00 00
    // 01 02.
    for (int i = 0; i < 4; ++i) {
      m.salt[size_t(i)] = uint8_t(boots >> (24 - 8 * i));
      m.salt[size_t(4 + i)] = uint8_t(salt_low >> (24 - 8 * i));
    }
    // Advanced for each encrypted request, so that the next one under the same key starts from
    // another IV.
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

// Returns 1 for an accepted reply, otherwise 0. Without keysSet it takes plain discovery answers;
// with it, just signed and encrypted ones. The message buffer is decrypted in place and param
// takes the sender's engine data, possibly before a later check fails, so give each datagram its
// own copy of param and do not parse the same buffer twice.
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
  // A negative expected ID turns this check off.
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
    // Gives a writable pointer to the same bytes; auth itself points into the message as const.
    uint8_t* authInMessage = message + (auth - message);
    std::memcpy(received, auth, 12);
    // The sender computed its digest with zeros here, so the field is blanked for the calculation
    // and put back before the comparison.
    std::memset(authInMessage, 0, 12);
    uint8_t inner[64], outer[64], digest[12];
    AuthKey2K1K2(param.authKey, inner, outer);
    CalcuateAuthParams(message, length, inner, outer, digest);
    std::memcpy(authInMessage, received, 12);
    if (std::memcmp(digest, received, 12) != 0) return 0;
  }
  // Reached after the digest check when keys are set. The limit of 32 bytes was tested above,
  // before this copy.
  std::memcpy(param.engineId, engine, engineLength);
  param.engineIdLength = uint32_t(engineLength);
  param.engineBoots = uint32_t(boots);
  param.engineTime = uint32_t(time);

  BerReader scoped(nullptr, 0);
  if (flags & 0x02) {
    const uint8_t* encrypted;
    size_t encryptedLength;
    // An encrypted reply without keys is refused, as is one whose data is not a whole number of
    // 8-byte blocks.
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
    // Once keys are set, plain data is refused here as well.
    if (param.keysSet || !body.enter(0x30, scoped)) return 0;
  }
  const uint8_t *contextEngine, *contextName, *pduContent;
  size_t contextEngineLength, contextNameLength, pduLength;
  uint8_t tag;
  // The scoped PDU must name the same engine as the security parameters. Besides a GetResponse
  // (0xA2), a Report (0xA8) passes, which discovery depends on.
  if (!scoped.read(0x04, contextEngine, contextEngineLength) || contextEngineLength != engineLength ||
      std::memcmp(contextEngine, engine, engineLength) != 0 ||
      !scoped.read(0x04, contextName, contextNameLength) || !scoped.readAny(tag, pduContent, pduLength) ||
      (tag != 0xA2 && tag != 0xA3 && tag != 0xA8))
    return 0;
  int64_t id;
  // The callback sees the bindings before the request ID is compared, so a caller must discard
  // what it collected when the result is 0.
  if (!walkPdu(BerReader(pduContent, pduLength), &id, errorStatus, errorIndex, param.callback)) return 0;
  if (requestId) *requestId = id;
  // A Report is exempt, because it may not carry the ID of the request it answers.
  if (param.expectedRequestId >= 0 && tag == 0xA2 && id != param.expectedRequestId) return 0;
  return 1;
}

}  // namespace netclient
