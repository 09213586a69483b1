// Version 3 messages byte for byte: discovery, request salt and padding, and the reply parser's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "MessageBytes.h"
#include "netclient/Des.h"
#include "netclient/Md5.h"
#include "netclient/NetIO.h"

using namespace netclient;
using namespace netclient::testbytes;

// Checks the bytes of SNMP version 3 messages in both directions: requests that the client builds,
// and replies that its parser must accept or refuse. The fixture derives both keys from two
// passphrases and one 9-byte engine ID, so replies and parser share the same secrets. reply()
// describes a correct answer, encodeSnmpV3 turns it into bytes, and parse() runs the parser with
// the expectations of expecting(). The refusal test departs from that correct answer one case at a
// time, so its IDs, 41 and 77, must stay equal in both helpers.
class V3 : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = hexBytes("8000B86D0102030405");
    const std::string auth = "Kestrel-Auth-Phrase1", priv = "Kestrel-Priv-Phrase1";
    Password_to_Key_md5(reinterpret_cast<const uint8_t*>(auth.data()), auth.size(), engine.data(),
                        engine.size(), authKey);
    Password_to_Key_md5(reinterpret_cast<const uint8_t*>(priv.data()), priv.size(), engine.data(),
                        engine.size(), privKey);
  }
  // The agent's reply to our GetRequest number requestId, as a real agent would build it.
  V3Message reply() const {
    // The message holds pointers to the fixture's key arrays, so it must be encoded while the
    // fixture, and any key put in their place, still exists.
    V3Message m;
    m.msgId = 41;
    m.reportable = false;
    m.engineId = engine;
    m.engineBoots = 5;
    m.engineTime = 1234;
    m.user = "Wspooler";
    m.authKey = authKey;
    m.privKey = privKey;
    m.salt = {0, 0, 0, 5, 9, 9, 9, 9};
    m.contextEngineId = engine;
    m.pduTag = 0xA2;
    m.requestId = 77;
    m.bindings.push_back({Bytes(kDeviceIdOid, kDeviceIdOid + 19), 0x04, text(statusText())});
    return m;
  }
  _SNMP_PARAM_V3 expecting() const {
    _SNMP_PARAM_V3 p;
    std::memcpy(p.engineId, engine.data(), engine.size());
    p.engineIdLength = uint32_t(engine.size());
    std::memcpy(p.authKey, authKey, 16);
    std::memcpy(p.privKey, privKey, 16);
    p.keysSet = true;
    p.expectedMsgId = 41;
    p.expectedRequestId = 77;
    return p;
  }
  // The message comes by value, so each call hands the parser a buffer of its own. The callback
  // keeps only values of type 0x04, OCTET STRING, and passes the length along because the value is
  // a slice of bytes, not a terminated string.
  int parse(Bytes message, std::string* deviceId = nullptr) const {
    _SNMP_PARAM_V3 p = expecting();
    p.callback = [&](const uint8_t*, size_t, uint8_t type, const uint8_t* value, size_t length) {
      if (deviceId && type == 0x04) deviceId->assign(reinterpret_cast<const char*>(value), length);
      return true;
    };
    return CNetIO::parseSnmpV3Response(message.data(), message.size(), nullptr, nullptr, nullptr, nullptr, p);
  }
  Bytes engine;
  uint8_t authKey[16], privKey[16];
};

TEST_F(V3, DiscoveryMessageBytes) {
  // The first argument becomes the request-id and the second the msgID: 300 is 012C in the header
  // and 200 is 00C8 in the PDU. 200 takes two bytes because C8 alone has its top bit set and would
  // read as a negative INTEGER.
  Bytes m = CNetIO::BuildSnmpV3GetEngineIdPacket(200, 300);
  EXPECT_EQ(
      m,
      hexBytes("3039 020103 300E 0202012C 02020800 040104 020103 0410 300E 0400 020100 020100 0400 0400 0400"
               "3012 0400 0400 A00C 020200C8 020100 020100 3000"));
}

TEST_F(V3, RequestSaltPaddingAndCounters) {
  // These counters outlive a single client, so they are set here; otherwise the expected values
  // would depend on which tests ran earlier.
  SNMPv3MsgID = 0;
  SNMPv3RequestID = 0;
  salt_low = 0;
  CNetIO client;
  uint8_t a[16], p[16];
  // With a 17-byte engine ID the scoped PDU is 61 bytes: padded with three zeros to 8 blocks.
  const Bytes longEngine = hexBytes("8000B86D 0102030405060708090A0B0C0D");
  Bytes first =
      client.BuildSnmpV3RequestPacket(longEngine.data(), longEngine.size(), 5, 1234, {kDeviceIdOidText},
                                      "Wspooler", "Kestrel-Auth-Phrase1", "Kestrel-Priv-Phrase1", a, p);
  uint8_t expected[16];
  const std::string auth = "Kestrel-Auth-Phrase1";
  Password_to_Key_md5(reinterpret_cast<const uint8_t*>(auth.data()), auth.size(), longEngine.data(),
                      longEngine.size(), expected);
  EXPECT_EQ(Bytes(a, a + 16), Bytes(expected, expected + 16));
  // The message carries the salt as it was before the increment: 0 is sent and 1 is left for the
  // next request.
  EXPECT_EQ(salt_low, 1u);
  EXPECT_EQ(SNMPv3MsgID, 1);
  EXPECT_EQ(SNMPv3RequestID, 1);
  // The salt is boots then salt_low, big-endian; it is the last thing of the security parameters.
  const Bytes salt = hexBytes("0408 00000005 00000000");
  // The pattern includes the 04 08 header, so found[2] to found[9] are the salt, found[10] and
  // found[11] the next header, and the ciphertext starts at found[12].
  auto found = std::search(first.begin(), first.end(), salt.begin(), salt.end());
  ASSERT_NE(found, first.end());
  // Then the encrypted scoped PDU as an OCTET STRING of 64 bytes.
  EXPECT_EQ(found[10], 0x04);
  EXPECT_EQ(found[11], 64);
  // Salt field, header and 64 bytes of ciphertext reach exactly to the end, so nothing follows the
  // scoped PDU.
  EXPECT_EQ(size_t(first.end() - found), 10u + 2u + 64u);

  // Decrypted with the key and IV, the scoped PDU ends in the three zero bytes of its padding.
  Bytes scoped(found + 12, first.end());
  uint8_t iv[8];
  // The first 8 bytes of the privacy key are the DES key; the last 8, XORed with the salt, give
  // the IV.
  for (int i = 0; i < 8; ++i) iv[i] = p[8 + i] ^ found[2 + i];
  ASSERT_TRUE(desCbc(scoped.data(), scoped.size(), p, iv, true));
  EXPECT_EQ(scoped[0], 0x30);
  // A content length of 59 plus the 2 header bytes makes 61, so the padding lies outside the
  // SEQUENCE.
  EXPECT_EQ(scoped[1], 59);
  EXPECT_EQ(Bytes(scoped.end() - 3, scoped.end()), Bytes(3, 0));

  // The largest 32-bit value must wrap to 0 after use, while the message counter simply goes on to
  // 2.
  salt_low = 0xFFFFFFFF;
  Bytes second =
      client.BuildSnmpV3RequestPacket(engine.data(), engine.size(), 5, 1234, {kDeviceIdOidText}, "Wspooler",
                                      "Kestrel-Auth-Phrase1", "Kestrel-Priv-Phrase1", a, p);
  EXPECT_EQ(salt_low, 0u);
  EXPECT_EQ(SNMPv3MsgID, 2);
}

TEST_F(V3, AuthenticReplyIsRead) {
  std::string deviceId;
  EXPECT_EQ(parse(encodeSnmpV3(reply()), &deviceId), 1);
  EXPECT_EQ(deviceId, statusText());
}

TEST_F(V3, ForgedRepliesAreRefused) {
  Bytes otherEngine = hexBytes("8000B86D0909090909");
  // Applies one change to a fresh reply before encoding it, so the bytes are consistent with the
  // changed fields. The flipped and zeroed cases instead damage bytes that were already encoded.
  auto without = [&](auto change) {
    V3Message m = reply();
    change(m);
    return encodeSnmpV3(m);
  };
  Bytes flipped = encodeSnmpV3(reply());
  flipped[flipped.size() - 5] ^= 0x01;
  Bytes zeroedAuth = encodeSnmpV3(reply());
  const Bytes authHeader = {0x04, 0x0C};
  auto at = std::search(zeroedAuth.begin(), zeroedAuth.end(), authHeader.begin(), authHeader.end());
  ASSERT_NE(at, zeroedAuth.end());
  // Skips the two header bytes and clears the 12 bytes of the digest, leaving all lengths intact.
  std::fill(at + 2, at + 14, 0);
  struct Case {
    const char* what;
    Bytes message;
  } cases[] = {
      {"no authentication", without([](V3Message& m) { m.authKey = nullptr; })},
      {"no privacy", without([](V3Message& m) { m.privKey = nullptr; })},
      {"zeroed digest", zeroedAuth},
      {"flipped ciphertext byte", flipped},
      {"wrong context engine", without([&](V3Message& m) { m.contextEngineId = otherEngine; })},
      {"another engine", without([&](V3Message& m) {
         // Both IDs change together, so they agree with each other and differ only from the engine
         // the parser expects. The case above changes the context engine alone.
         m.engineId = otherEngine;
         m.contextEngineId = otherEngine;
       })},
      {"wrong request-id", without([](V3Message& m) { m.requestId = 78; })},
      {"wrong msgID", without([](V3Message& m) { m.msgId = 40; })},
      {"wrong key", without([](V3Message& m) {
         // Static because the message keeps only a pointer to the key and is encoded after this
         // lambda has returned.
         static uint8_t k[16] = {1};
         m.authKey = k;
       })},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.message), 0) << c.what;
  Bytes good = encodeSnmpV3(reply());
  // Cuts the good reply at each length from 0 to one byte short, so a parser that trusts an inner
  // length beyond the buffer shows up here.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_EQ(parse(Bytes(good.begin(), good.begin() + long(n))), 0) << n;
}
