// MD5, HMAC-MD5-96, key localisation and DES-CBC against published vectors and OpenSSL.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "netclient/Des.h"
#include "netclient/Md5.h"

using namespace netclient;

namespace {

// Checks the digest, keyed-hash and cipher routines by comparing lowercase hex text, so a failed
// expectation prints both values readably. Fixed vectors cover known answers, while OpenSSL serves
// as the reference for lengths around the block boundaries. MD5Init, MD5Update and MD5Final take
// no context argument, so they work on shared state and must run in that order, one digest at a
// time.
std::string hex(const uint8_t* data, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    // The high nibble goes first, so the byte 0xd4 becomes "d4".
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::string md5Hex(const std::string& text) {
  Md5Digest d = md5(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return hex(d.data(), d.size());
}

std::string opensslMd5(const std::vector<uint8_t>& data) {
  uint8_t out[16];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, EVP_md5(), nullptr);
  return hex(out, n);
}

}  // namespace

TEST(Md5, Rfc1321Suite) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (auto [text, digest] : cases) EXPECT_EQ(md5Hex(text), digest) << '"' << text << '"';
}

TEST(Md5, PaddingEdgesAgreeWithOpenSsl) {
  // 55 bytes fit one padded block, 56 need a second, 64 fill a block exactly; the rest for good measure.
  for (size_t n : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000}) {
    // For n = 0 the vector's data() may be null, so md5 has to cope with that pointer when the
    // length is zero.
    std::vector<uint8_t> data(n);
    // The pattern runs 3, 10, 17 and wraps modulo 256. As 7 is odd it repeats only after 256
    // bytes, so neighbouring 64-byte blocks differ and a skipped or repeated block shows in the
    // digest.
    for (size_t i = 0; i < n; ++i) data[i] = uint8_t(i * 7 + 3);
    Md5Digest d = md5(data.data(), data.size());
    EXPECT_EQ(hex(d.data(), 16), opensslMd5(data)) << n << " bytes";
  }
}

TEST(Md5, PieceByPieceEqualsWholeAndGivesRfc3414Ku) {
  // Ku of "maplesyrup" (RFC 3414 A.3.1) is MD5 of 1 MiB of the phrase repeated, fed in 64-byte updates.
  const std::string phrase = "maplesyrup";
  std::vector<uint8_t> whole(1048576);
  // 1048576 is not a multiple of the phrase's 10 letters: the last copy is cut after 6, at
  // "maples".
  for (size_t i = 0; i < whole.size(); ++i) whole[i] = uint8_t(phrase[i % phrase.size()]);
  MD5Init();
  // The size divides into exactly 16384 updates. A size that is not a multiple of 64 would make
  // the last update read past the vector.
  for (size_t i = 0; i < whole.size(); i += 64) MD5Update(whole.data() + i, 64);
  uint8_t pieces[16];
  MD5Final(pieces);
  Md5Digest once = md5(whole.data(), whole.size());
  EXPECT_EQ(hex(pieces, 16), hex(once.data(), 16));
  EXPECT_EQ(hex(pieces, 16), "9faf3283884e92834ebc9847d8edd963");
}

TEST(Md5, KeyLocalisationRfc3414) {
  const std::string phrase = "maplesyrup";
  const uint8_t engine[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  uint8_t key[16];
  // An assertion, because key stays uninitialised if the call fails and the comparison below would
  // read it.
  ASSERT_TRUE(
      Password_to_Key_md5(reinterpret_cast<const uint8_t*>(phrase.data()), phrase.size(), engine, 12, key));
  EXPECT_EQ(hex(key, 16), "526f5eed9fcce26f8964c2930787d82b");
  // An empty phrase has no bytes to repeat into the 1 MiB that is hashed, so it must be refused.
  EXPECT_FALSE(Password_to_Key_md5(reinterpret_cast<const uint8_t*>(""), 0, engine, 12, key));
}

TEST(Md5, HmacMd5Rfc2202) {
  struct Case {
    std::vector<uint8_t> key;
    std::vector<uint8_t> data;
    const char* digest;
  };
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  // AuthKey2K1K2 gets no key length, so each key here is 16 bytes long, the size of a localised
  // MD5 key.
  const Case cases[] = {
      {std::vector<uint8_t>(16, 0x0b), bytes("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
      {std::vector<uint8_t>(16, 0xaa), std::vector<uint8_t>(50, 0xdd), "56be34521d144c88dbb8c733f0e8b3f6"},
      {std::vector<uint8_t>(16, 0x0c), bytes("Test With Truncation"), "56461ef2342edc00f9bab995690efd4c"},
  };
  for (const Case& c : cases) {
    uint8_t inner[64], outer[64], mac[12];
    // The two 64-byte pads must be derived first, since CalcuateAuthParams works from them and not
    // from the key.
    AuthKey2K1K2(c.key.data(), inner, outer);
    CalcuateAuthParams(c.data.data(), c.data.size(), inner, outer, mac);
    // The message carries only the first 96 bits of the digest: 12 bytes, hence 24 of the 32 hex
    // digits.
    EXPECT_EQ(hex(mac, 12), std::string(c.digest).substr(0, 24));
    Md5Digest full = hmacMd5(c.key.data(), c.key.size(), c.data.data(), c.data.size());
    EXPECT_EQ(hex(full.data(), 16), c.digest);
  }
}

TEST(Des, Fips81CbcVectorAndBack) {
  const uint8_t key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  const uint8_t iv[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};
  std::string text = "Now is the time for all ";
  std::vector<uint8_t> data(text.begin(), text.end());
  // The cipher works in place and adds no padding: the text is 24 characters, exactly three 8-byte
  // blocks. The last argument is false to encrypt and true to decrypt, and the second call must
  // get the same starting vector to restore the text.
  ASSERT_TRUE(desCbc(data.data(), data.size(), key, iv, false));
  EXPECT_EQ(hex(data.data(), data.size()), "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");
  ASSERT_TRUE(desCbc(data.data(), data.size(), key, iv, true));
  EXPECT_EQ(std::string(data.begin(), data.end()), text);
}

TEST(Des, RefusesPartialBlocks) {
  const uint8_t key[8] = {}, iv[8] = {};
  uint8_t data[12] = {};
  // 12 bytes are one and a half blocks. Zero is refused too, although it is a multiple of 8.
  EXPECT_FALSE(desCbc(data, 12, key, iv, false));
  EXPECT_FALSE(desCbc(data, 0, key, iv, false));
}
