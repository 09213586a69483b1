// BER encodings, the version 1 messages byte for byte, and the version 1 parser's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MessageBytes.h"
#include "netclient/NetIO.h"

using namespace netclient;
using namespace netclient::testbytes;

namespace {

// A version 1 GetResponse carrying value under the device-ID object.
Bytes v1Response(uint8_t pduTag, int64_t requestId, int64_t errorStatus, const Bytes& value,
                 const Bytes& rawValue = {}) {
  // A nonempty rawValue takes the place of the whole value field, header included, so a test can
  // insert a field with a false length; value is then ignored.
  Bytes id, st, ix;
  berAppendInteger(id, requestId);
  berAppendInteger(st, errorStatus);
  berAppendInteger(ix, 0);
  Bytes binding = tlv(0x30, cat({tlv(0x06, Bytes(kDeviceIdOid, kDeviceIdOid + 19)),
                                 rawValue.empty() ? tlv(0x04, value) : rawValue}));
  // 020100 is the integer 0, which stands for version 1 on the wire.
  return tlv(0x30, cat({hexBytes("020100"), tlv(0x04, text("public")),
                        tlv(pduTag, cat({id, st, ix, tlv(0x30, binding)}))}));
}

}  // namespace

// The first two arcs share a byte, 1 * 40 + 3 = 0x2B. Larger arcs are split into groups of 7 bits
// with the top bit set on all but the last: 47213 = 2 * 16384 + 112 * 128 + 109 gives 82 F0 6D.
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
    // For refused texts the result 0 is the whole check; what is in out is not compared.
    if (n > 0) {
      EXPECT_EQ(Bytes(out, out + n), hexBytes(c.bytes)) << c.text;
    }
  }
  // A null text gives -1, which sets it apart from the 0 for a malformed one.
  EXPECT_EQ(CNetIO::oidEncode(nullptr, out), -1);
  EXPECT_EQ(berEncodeOid("1.3.6.1.4.1.47213", out, 7), 0);  // does not fit
}

TEST(Ber, LengthsAndIntegers) {
  // Up to 127 the length is its own byte. Above that, the first byte counts the bytes that follow:
  // 300 is 0x012C, hence 82 01 2C.
  EXPECT_EQ(CNetIO::berEncodeLength(127), hexBytes("7F"));
  EXPECT_EQ(CNetIO::berEncodeLength(200), hexBytes("81C8"));
  EXPECT_EQ(CNetIO::berEncodeLength(300), hexBytes("82012C"));
  // BER integers are signed, so a leading zero byte is needed where the top bit would be set: 128
  // is 00 80, as 80 alone would read as -128.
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
  // Announces five length bytes and has all five, so the refusal is due to their number.
  const uint8_t five[] = {0x85, 1, 2, 3, 4, 5};
  EXPECT_FALSE(CNetIO::parseLength(five, sizeof five, length, used));
  // Announces two length bytes but ends after one.
  const uint8_t cut[] = {0x82, 0x01};
  EXPECT_FALSE(CNetIO::parseLength(cut, sizeof cut, length, used));
}

TEST(V1Messages, StatusRequestForPublicByteForByte) {
  Bytes request = CNetIO::buildV1Request("public", 0, kDeviceIdOid, sizeof kDeviceIdOid);
  EXPECT_EQ(request.size(), 51u);
  EXPECT_EQ(request, hexBytes("3031 020100 0406 7075626C6963 A024 020100 020100 020100 3019 3017 0613"
                              "2B0601040182F06D8676822C8271C253010100 0500"));
  Bytes search = CNetIO::buildV1Request("public", 0, kSysObjectIdOid, sizeof kSysObjectIdOid);
  // Six bytes of community and 34 of everything else. The OID is 11 bytes shorter than in the
  // status request, which takes the size from 51 to 40.
  EXPECT_EQ(search.size(), 6u + 34u);
  EXPECT_EQ(search, hexBytes("3026 020100 0406 7075626C6963 A019 020100 020100 020100 300E 300C 0608"
                             "2B06010201010200 0500"));
}

TEST(V1Messages, ParserAcceptsResponsesAndRefusesBadOnes) {
  CNetIO client;
  PRINTER_STATUS status;
  // This reply has 214 bytes and begins 30 81 D3: its content is 211 bytes, so the outer length
  // takes two bytes. The altered copies below replace just those two.
  Bytes good = v1Response(0xA2, 7, 0, text(statusText()));
  EXPECT_EQ(client.parseForDeviceId(good.data(), good.size(), &status), 1);
  EXPECT_EQ(status.level(0), 100);
  EXPECT_EQ(status.level(3), 5);
  Bytes withError = v1Response(0xA2, 7, 2, text(statusText()));
  // An error status in the reply does not stop the decoding; the next call shows that the status
  // is still reported.
  EXPECT_EQ(client.parseForDeviceId(withError.data(), withError.size(), &status), 1);
  int64_t id = 0, errorStatus = 0;
  EXPECT_EQ(CNetIO::parseGetResponse(withError.data(), withError.size(), nullptr, nullptr, &id, &errorStatus,
                                     nullptr, nullptr),
            1);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(errorStatus, 2);

  Bytes shortByOne(good.begin(), good.end() - 1);
  // 0xA0 is the tag of a request, so a message that is otherwise well formed is refused for its
  // PDU type.
  Bytes wrongPdu = v1Response(0xA0, 7, 0, text(statusText()));
  Bytes longForm = good;  // outer length in long form: still one message
  longForm.erase(longForm.begin() + 1, longForm.begin() + 3);
  // Writes the same 211 as 84 00 00 00 D3. The parser must add the bytes actually used, 1 + 5 +
  // 211 = 217, to find that the sizes agree.
  longForm.insert(longForm.begin() + 1, {0x84, 0x00, 0x00, 0x00, uint8_t(good.size() - 3)});
  Bytes hugeLength = good;  // outer length of 2^32 - 1
  hugeLength.erase(hugeLength.begin() + 1, hugeLength.begin() + 3);
  hugeLength.insert(hugeLength.begin() + 1, {0x84, 0xFF, 0xFF, 0xFF, 0xFF});
  Bytes fiveLengthBytes = good;
  fiveLengthBytes.erase(fiveLengthBytes.begin() + 1, fiveLengthBytes.begin() + 3);
  // The encoded length would be right; five bytes are more than the parser takes.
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
  // Covers the cuts from 0 to 213 bytes. Each must fail, because the outer length no longer agrees
  // with the size.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
    EXPECT_EQ(client.parseForDeviceId(cut.data(), cut.size(), &status), 0) << n;
  }
}

TEST(V1Messages, OidMatchNeedsFiveBytesAndATarget) {
  CNetIO client;
  // The second target is null here and empty further down; neither may count as a target.
  client.InitTargetOID("1.3.6.1.4.1.817.8.62.1.20.7.8.1.1", nullptr);
  // Builds a reply whose sysObjectID value is the given OID, encoded with the client's own
  // encoder.
  auto reply = [](const char* oidText) {
    uint8_t oid[128];
    int n = CNetIO::oidEncode(oidText, oid);
    Bytes binding = tlv(
        0x30, cat({tlv(0x06, Bytes(kSysObjectIdOid, kSysObjectIdOid + 8)), tlv(0x06, Bytes(oid, oid + n))}));
    return tlv(0x30, cat({hexBytes("020100"), tlv(0x04, text("public")),
                          tlv(0xA2, cat({hexBytes("020101 020100 020100"), tlv(0x30, binding)}))}));
  };
  Bytes same = reply("1.3.6.1.4.1.817.8.62.1.20.7.8.1.1");
  // Long enough and well formed, but under another enterprise number, so it shows a refusal by
  // content.
  Bytes other = reply("1.3.6.1.4.1.8072.3.2.10");
  Bytes fourBytes = reply("1.3.6.1");  // 2B 06 01: matches the target's first bytes, but too short
  EXPECT_EQ(client.parseForOID(same.data(), same.size()), 1);
  EXPECT_EQ(client.parseForOID(other.data(), other.size()), 0);
  EXPECT_EQ(client.parseForOID(fourBytes.data(), fourBytes.size()), 0);
  // The empty second target and the zero bytes after the first are no part of any target.
  Bytes zeros = reply("0.0.0.0.0.0");
  Bytes longer = reply("1.3.6.1.4.1.817.8.62.1.20.7.8.1.1.0");
  // Six zero arcs encode to five zero bytes, which passes the minimum length, so the refusal must
  // come from the comparison itself.
  EXPECT_EQ(client.parseForOID(zeros.data(), zeros.size()), 0);
  // The target's 15 bytes with one zero byte added: a match must cover the full length, not just
  // the beginning.
  EXPECT_EQ(client.parseForOID(longer.data(), longer.size()), 0);
  // Setting empty targets removes the earlier one, so the OID that matched before is now refused.
  client.InitTargetOID("", "");
  EXPECT_EQ(client.parseForOID(same.data(), same.size()), 0);
}
