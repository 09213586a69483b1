// BER encodings, the version 1 and version 3 messages byte for byte, and the parsers' refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "netclient/Des.h"
#include "netclient/Md5.h"
#include "netclient/NetIO.h"

using namespace netclient;

namespace {

Bytes hexBytes(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

Bytes tlv(uint8_t tag, const Bytes& content) {
  Bytes out;
  berAppendTlv(out, tag, content);
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A version 1 GetResponse carrying value under the device-ID object.
Bytes v1Response(uint8_t pduTag, int64_t requestId, int64_t errorStatus, const Bytes& value,
                 const Bytes& rawValue = {}) {
  Bytes id, st, ix;
  berAppendInteger(id, requestId);
  berAppendInteger(st, errorStatus);
  berAppendInteger(ix, 0);
  Bytes binding = tlv(0x30, cat({tlv(0x06, Bytes(kDeviceIdOid, kDeviceIdOid + 19)),
                                 rawValue.empty() ? tlv(0x04, value) : rawValue}));
  return tlv(0x30, cat({hexBytes("020100"), tlv(0x04, text("public")),
                        tlv(pduTag, cat({id, st, ix, tlv(0x30, binding)}))}));
}

std::string statusText() {
  // 108 bytes of which the first four are levels 100, 50, 25, 5; as base64, 144 characters.
  return "MFG:ZENTA;STS:ZDIZBQ" + std::string(138, 'A');
}

}  // namespace

TEST(Ber, ObjectIdentifiers) {
  uint8_t out[128];
  struct Case {
    const char* text;
    int result;
    const char* bytes;
  } cases[] = {
      {"1.3.6.1.2.1.1.2.0", 8, "2B06010201010200"},
      {"1.3.6.1.4.1.47213", 8, "2B06010401 82F06D"},
      {kDeviceIdOidText, 19, "2B06010401 82F06D 8676 822C 8271 C253 010100"},
      {"1.3.6.1.4.1.817.8.62.1.20.7.8.1.1", 15, "2B060104018631083E01140708 0101"},
      {"1.3.6.x.1", 0, ""},
      {"1.3..6", 0, ""},
      {"1", 0, ""},
  };
  for (const Case& c : cases) {
    int n = CNetIO::oidEncode(c.text, out);
    EXPECT_EQ(n, c.result) << c.text;
    if (n > 0) {
      EXPECT_EQ(Bytes(out, out + n), hexBytes(c.bytes)) << c.text;
    }
  }
  EXPECT_EQ(CNetIO::oidEncode(nullptr, out), -1);
  EXPECT_EQ(berEncodeOid("1.3.6.1.4.1.47213", out, 7), 0);  // does not fit
}

TEST(Ber, LengthsAndIntegers) {
  EXPECT_EQ(CNetIO::berEncodeLength(127), hexBytes("7F"));
  EXPECT_EQ(CNetIO::berEncodeLength(200), hexBytes("81C8"));
  EXPECT_EQ(CNetIO::berEncodeLength(300), hexBytes("82012C"));
  const std::pair<int64_t, const char*> integers[] = {
      {0, "020100"},     {127, "02017F"},       {128, "02020080"}, {200, "020200C8"},
      {300, "0202012C"}, {65535, "020300FFFF"}, {-1, "0201FF"},    {2048, "02020800"}};
  for (auto [value, bytes] : integers) {
    Bytes out;
    berAppendInteger(out, value);
    EXPECT_EQ(out, hexBytes(bytes)) << value;
    int64_t back = 0;
    BerReader reader(out.data(), out.size());
    ASSERT_TRUE(reader.readInteger(back));
    EXPECT_EQ(back, value);
  }
  size_t length, used;
  const uint8_t five[] = {0x85, 1, 2, 3, 4, 5};
  EXPECT_FALSE(CNetIO::parseLength(five, sizeof five, length, used));
  const uint8_t cut[] = {0x82, 0x01};
  EXPECT_FALSE(CNetIO::parseLength(cut, sizeof cut, length, used));
}

TEST(V1Messages, StatusRequestForPublicByteForByte) {
  Bytes request = CNetIO::buildV1Request("public", 0, kDeviceIdOid, sizeof kDeviceIdOid);
  EXPECT_EQ(request.size(), 51u);
  EXPECT_EQ(request, hexBytes("3031 020100 0406 7075626C6963 A024 020100 020100 020100 3019 3017 0613"
                              "2B0601040182F06D8676822C8271C253010100 0500"));
  Bytes search = CNetIO::buildV1Request("public", 0, kSysObjectIdOid, sizeof kSysObjectIdOid);
  EXPECT_EQ(search.size(), 6u + 34u);
  EXPECT_EQ(search, hexBytes("3026 020100 0406 7075626C6963 A019 020100 020100 020100 300E 300C 0608"
                             "2B06010201010200 0500"));
}

TEST(V1Messages, ParserAcceptsResponsesAndRefusesBadOnes) {
  CNetIO client;
  PRINTER_STATUS status;
  Bytes good = v1Response(0xA2, 7, 0, text(statusText()));
  EXPECT_EQ(client.parseForDeviceId(good.data(), good.size(), &status), 1);
  EXPECT_EQ(status.level(0), 100);
  EXPECT_EQ(status.level(3), 5);
  Bytes withError = v1Response(0xA2, 7, 2, text(statusText()));
  EXPECT_EQ(client.parseForDeviceId(withError.data(), withError.size(), &status), 1);
  int64_t id = 0, errorStatus = 0;
  EXPECT_EQ(CNetIO::parseGetResponse(withError.data(), withError.size(), nullptr, nullptr, &id, &errorStatus,
                                     nullptr, nullptr),
            1);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(errorStatus, 2);

  Bytes shortByOne(good.begin(), good.end() - 1);
  Bytes wrongPdu = v1Response(0xA0, 7, 0, text(statusText()));
  Bytes longForm = good;  // outer length in long form: still one message
  longForm.erase(longForm.begin() + 1, longForm.begin() + 3);
  longForm.insert(longForm.begin() + 1, {0x84, 0x00, 0x00, 0x00, uint8_t(good.size() - 3)});
  Bytes hugeLength = good;  // outer length of 2^32 - 1
  hugeLength.erase(hugeLength.begin() + 1, hugeLength.begin() + 3);
  hugeLength.insert(hugeLength.begin() + 1, {0x84, 0xFF, 0xFF, 0xFF, 0xFF});
  Bytes fiveLengthBytes = good;
  fiveLengthBytes.erase(fiveLengthBytes.begin() + 1, fiveLengthBytes.begin() + 3);
  fiveLengthBytes.insert(fiveLengthBytes.begin() + 1, {0x85, 0, 0, 0, 0, uint8_t(good.size() - 3)});
  // A value that says it is longer than the datagram: the outer lengths agree, the value's does not.
  Bytes longValue = v1Response(0xA2, 7, 0, {}, cat({{0x04, 0x82, 0x10, 0x00}, text(statusText())}));
  // The same message cut at every length: none may read past its end.
  struct Case {
    const char* what;
    Bytes message;
    int result;
  } cases[] = {
      {"one byte short", shortByOne, 0},
      {"GetRequest PDU", wrongPdu, 0},
      {"long-form outer length", longForm, 1},
      {"length past the datagram", hugeLength, 0},
      {"five length bytes", fiveLengthBytes, 0},
      {"value longer than datagram", longValue, 0},
      {"empty", Bytes{}, 0},
      {"lone tag", Bytes{0x30}, 0},
  };
  for (Case& c : cases) {
    Bytes exact(c.message);  // a heap copy of exactly the size, so AddressSanitizer sees any over-read
    auto* data = new uint8_t[exact.size() + 1];
    if (!exact.empty()) std::memcpy(data, exact.data(), exact.size());
    EXPECT_EQ(
        CNetIO::parseGetResponse(data, exact.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        c.result)
        << c.what;
    delete[] data;
  }
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
    EXPECT_EQ(client.parseForDeviceId(cut.data(), cut.size(), &status), 0) << n;
  }
}

TEST(V1Messages, OidMatchNeedsFiveBytesAndATarget) {
  CNetIO client;
  client.InitTargetOID("1.3.6.1.4.1.817.8.62.1.20.7.8.1.1", nullptr);
  auto reply = [](const char* oidText) {
    uint8_t oid[128];
    int n = CNetIO::oidEncode(oidText, oid);
    Bytes binding = tlv(
        0x30, cat({tlv(0x06, Bytes(kSysObjectIdOid, kSysObjectIdOid + 8)), tlv(0x06, Bytes(oid, oid + n))}));
    return tlv(0x30, cat({hexBytes("020100"), tlv(0x04, text("public")),
                          tlv(0xA2, cat({hexBytes("020101 020100 020100"), tlv(0x30, binding)}))}));
  };
  Bytes same = reply("1.3.6.1.4.1.817.8.62.1.20.7.8.1.1");
  Bytes other = reply("1.3.6.1.4.1.8072.3.2.10");
  Bytes fourBytes = reply("1.3.6.1");  // 2B 06 01: matches the target's first bytes, but too short
  EXPECT_EQ(client.parseForOID(same.data(), same.size()), 1);
  EXPECT_EQ(client.parseForOID(other.data(), other.size()), 0);
  EXPECT_EQ(client.parseForOID(fourBytes.data(), fourBytes.size()), 0);
  // The empty second target and the zero bytes after the first are no part of any target.
  Bytes zeros = reply("0.0.0.0.0.0");
  Bytes longer = reply("1.3.6.1.4.1.817.8.62.1.20.7.8.1.1.0");
  EXPECT_EQ(client.parseForOID(zeros.data(), zeros.size()), 0);
  EXPECT_EQ(client.parseForOID(longer.data(), longer.size()), 0);
  client.InitTargetOID("", "");
  EXPECT_EQ(client.parseForOID(same.data(), same.size()), 0);
}

// ---- version 3 ----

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
  Bytes m = CNetIO::BuildSnmpV3GetEngineIdPacket(200, 300);
  EXPECT_EQ(
      m,
      hexBytes("3039 020103 300E 0202012C 02020800 040104 020103 0410 300E 0400 020100 020100 0400 0400 0400"
               "3012 0400 0400 A00C 020200C8 020100 020100 3000"));
}

TEST_F(V3, RequestSaltPaddingAndCounters) {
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
  EXPECT_EQ(salt_low, 1u);
  EXPECT_EQ(SNMPv3MsgID, 1);
  EXPECT_EQ(SNMPv3RequestID, 1);
  // The salt is boots then salt_low, big-endian; it is the last thing of the security parameters.
  const Bytes salt = hexBytes("0408 00000005 00000000");
  auto found = std::search(first.begin(), first.end(), salt.begin(), salt.end());
  ASSERT_NE(found, first.end());
  // Then the encrypted scoped PDU as an OCTET STRING of 64 bytes.
  EXPECT_EQ(found[10], 0x04);
  EXPECT_EQ(found[11], 64);
  EXPECT_EQ(size_t(first.end() - found), 10u + 2u + 64u);

  // Decrypted with the key and IV, the scoped PDU ends in the three zero bytes of its padding.
  Bytes scoped(found + 12, first.end());
  uint8_t iv[8];
  for (int i = 0; i < 8; ++i) iv[i] = p[8 + i] ^ found[2 + i];
  ASSERT_TRUE(desCbc(scoped.data(), scoped.size(), p, iv, true));
  EXPECT_EQ(scoped[0], 0x30);
  EXPECT_EQ(scoped[1], 59);
  EXPECT_EQ(Bytes(scoped.end() - 3, scoped.end()), Bytes(3, 0));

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
         m.engineId = otherEngine;
         m.contextEngineId = otherEngine;
       })},
      {"wrong request-id", without([](V3Message& m) { m.requestId = 78; })},
      {"wrong msgID", without([](V3Message& m) { m.msgId = 40; })},
      {"wrong key", without([](V3Message& m) {
         static uint8_t k[16] = {1};
         m.authKey = k;
       })},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.message), 0) << c.what;
  Bytes good = encodeSnmpV3(reply());
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_EQ(parse(Bytes(good.begin(), good.begin() + long(n))), 0) << n;
}
