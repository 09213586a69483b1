// MD5 after RFC 1321 on 32-bit words, and the HMAC and key localisation built on it.
#include "netclient/Md5.h"

#include <cstring>
#include <vector>

namespace netclient {
namespace {

// Computes MD5 over a stream of bytes and derives keyed digests and pass phrase keys from it.
// update feeds 64-byte blocks to transform and keeps the remainder in m_buffer; final pads through
// update, writes the digest and clears the context, which then needs init before it is used again.
// AuthKey2K1K2 prepares the pads that CalcuateAuthParams takes, while hmacMd5 does both steps in
// one call. MD5Init, MD5Update and MD5Final share one context without a lock, so two digests must
// not overlap there.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must be 1 to 31, since a shift by 32 is undefined; the steps pass 4 to 23.
uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

Md5 g_context;

}  // namespace

void Md5::init() {
  m_state[0] = 0x67452301;
  m_state[1] = 0xEFCDAB89;
  m_state[2] = 0x98BADCFE;
  m_state[3] = 0x10325476;
  m_count[0] = m_count[1] = 0;
  std::memset(m_buffer, 0, sizeof m_buffer);
}

// The four rounds written out step by step, as RFC 1321 gives them.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  (a) += f((b), (c), (d)) + (x) + (t);   \
  (a) = rotl((a), (s)) + (b);

// Picks the bits of y where x is 1 and those of z elsewhere; MD5_G picks between x and y by z in
// the same way.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

void Md5::transform(const uint8_t block[64]) {
  uint32_t x[16];
  // Words are built byte by byte, low byte first, so host byte order and alignment do not matter:
  // 01 02 03 04 gives 0x04030201.
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
           uint32_t(block[4 * i + 3]) << 24;
  uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
  // The register names rotate from step to step instead of the values, so after four steps each is
  // back in its place.
  for (int i = 0; i < 16; i += 4) {
    MD5_STEP(MD5_F, a, b, c, d, x[i], kSine[i], 7)
    MD5_STEP(MD5_F, d, a, b, c, x[i + 1], kSine[i + 1], 12)
    MD5_STEP(MD5_F, c, d, a, b, x[i + 2], kSine[i + 2], 17)
    MD5_STEP(MD5_F, b, c, d, a, x[i + 3], kSine[i + 3], 22)
  }
  for (int i = 16; i < 32; i += 4) {
    // The word index advances by 5 modulo 16: i = 16 takes words 1, 6, 11 and 0.
    MD5_STEP(MD5_G, a, b, c, d, x[(5 * i + 1) % 16], kSine[i], 5)
    MD5_STEP(MD5_G, d, a, b, c, x[(5 * i + 6) % 16], kSine[i + 1], 9)
    MD5_STEP(MD5_G, c, d, a, b, x[(5 * i + 11) % 16], kSine[i + 2], 14)
    MD5_STEP(MD5_G, b, c, d, a, x[(5 * i + 16) % 16], kSine[i + 3], 20)
  }
  for (int i = 32; i < 48; i += 4) {
    // Here the index advances by 3: i = 32 takes words 5, 8, 11 and 14.
    MD5_STEP(MD5_H, a, b, c, d, x[(3 * i + 5) % 16], kSine[i], 4)
    MD5_STEP(MD5_H, d, a, b, c, x[(3 * i + 8) % 16], kSine[i + 1], 11)
    MD5_STEP(MD5_H, c, d, a, b, x[(3 * i + 11) % 16], kSine[i + 2], 16)
    MD5_STEP(MD5_H, b, c, d, a, x[(3 * i + 14) % 16], kSine[i + 3], 23)
  }
  for (int i = 48; i < 64; i += 4) {
    // Here the index advances by 7: i = 48 takes words 0, 7, 14 and 5.
    MD5_STEP(MD5_I, a, b, c, d, x[(7 * i) % 16], kSine[i], 6)
    MD5_STEP(MD5_I, d, a, b, c, x[(7 * i + 7) % 16], kSine[i + 1], 10)
    MD5_STEP(MD5_I, c, d, a, b, x[(7 * i + 14) % 16], kSine[i + 2], 15)
    MD5_STEP(MD5_I, b, c, d, a, x[(7 * i + 21) % 16], kSine[i + 3], 21)
  }
  // Adding to the state from before the block chains each block to the earlier ones.
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}

void Md5::update(const uint8_t* data, uint32_t length) {
  uint32_t used = (m_count[0] >> 3) & 63;
  // The shift loses the top three bits of length, which are added to the high word below:
  // 0x20000000 bytes give bits = 0 and a high word raised by 1.
  uint32_t bits = length << 3;
  m_count[0] += bits;
  // A sum smaller than what was added has wrapped, so it carries.
  if (m_count[0] < bits) ++m_count[1];
  m_count[1] += length >> 29;
  uint32_t i = 0;
  // With 60 bytes buffered and 70 new ones, 4 complete the buffer, 64 are hashed straight from
  // data and 2 are kept.
  if (used + length >= 64) {
    uint32_t fill = 64 - used;
    std::memcpy(m_buffer + used, data, fill);
    transform(m_buffer);
    for (i = fill; i + 64 <= length; i += 64) transform(data + i);
    used = 0;
  }
  if (length > i) std::memcpy(m_buffer + used, data + i, length - i);
}

void Md5::final(uint8_t out[16]) {
  // The bit count must be saved before padding, because update counts the padding too.
  uint8_t bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = uint8_t(m_count[0] >> (8 * i));
    bits[4 + i] = uint8_t(m_count[1] >> (8 * i));
  }
  static const uint8_t kPadding[64] = {0x80};
  uint32_t used = (m_count[0] >> 3) & 63;
  // Leaves exactly 8 bytes of a block for the count: 3 buffered bytes get 53 of padding, while 60
  // get 60 and run into a second block.
  update(kPadding, used < 56 ? 56 - used : 120 - used);
  update(bits, 8);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = uint8_t(m_state[i] >> (8 * j));
  std::memset(m_state, 0, sizeof m_state);
  std::memset(m_count, 0, sizeof m_count);
  std::memset(m_buffer, 0, sizeof m_buffer);
}

void MD5Init() { g_context.init(); }
void MD5Update(const uint8_t* data, uint32_t length) { g_context.update(data, length); }
void MD5Final(uint8_t out[16]) { g_context.final(out); }

Md5Digest md5(const uint8_t* data, size_t length) {
  Md5 ctx;
  // The chunk is a multiple of 64, so nothing stays buffered between chunks and used + length in
  // update cannot wrap.
  while (length > 0xFFFFFFC0u) {  // the update takes a 32-bit count
    ctx.update(data, 0xFFFFFFC0u);
    data += 0xFFFFFFC0u;
    length -= 0xFFFFFFC0u;
  }
  ctx.update(data, uint32_t(length));
  Md5Digest out;
  ctx.final(out.data());
  return out;
}

void AuthKey2K1K2(const uint8_t key[16], uint8_t innerPad[64], uint8_t outerPad[64]) {
  for (int i = 0; i < 64; ++i) {
    uint8_t k = i < 16 ? key[i] : 0;
    innerPad[i] = k ^ 0x36;
    outerPad[i] = k ^ 0x5C;
  }
}

void CalcuateAuthParams(const uint8_t* message, size_t length, const uint8_t innerPad[64],
                        const uint8_t outerPad[64], uint8_t out[12]) {
  Md5 ctx;
  ctx.update(innerPad, 64);
  ctx.update(message, uint32_t(length));
  uint8_t inner[16];
  ctx.final(inner);
  // final left the state zeroed, which is not MD5's starting state, so the outer pass needs init.
  ctx.init();
  ctx.update(outerPad, 64);
  ctx.update(inner, 16);
  uint8_t digest[16];
  ctx.final(digest);
  std::memcpy(out, digest, 12);
}

Md5Digest hmacMd5(const uint8_t* key, size_t keyLength, const uint8_t* message, size_t length) {
  uint8_t block[64] = {};
  // A key of exactly 64 bytes is used as it is; a longer one is replaced by its 16-byte digest,
  // and the rest of the block stays zero.
  if (keyLength > 64) {
    Md5Digest hashed = md5(key, keyLength);
    std::memcpy(block, hashed.data(), 16);
  } else if (keyLength > 0) {
    std::memcpy(block, key, keyLength);
  }
  uint8_t ipad[64], opad[64];
  for (int i = 0; i < 64; ++i) {
    ipad[i] = block[i] ^ 0x36;
    opad[i] = block[i] ^ 0x5C;
  }
  Md5 ctx;
  ctx.update(ipad, 64);
  ctx.update(message, uint32_t(length));
  uint8_t inner[16];
  ctx.final(inner);
  ctx.init();
  ctx.update(opad, 64);
  ctx.update(inner, 16);
  Md5Digest out;
  ctx.final(out.data());
  return out;
}

bool Password_to_Key_md5(const uint8_t* passphrase, size_t passphraseLength, const uint8_t* engineId,
                         size_t engineIdLength, uint8_t key[16]) {
  // An empty phrase would also make the modulo below divide by zero.
  if (passphrase == nullptr || passphraseLength == 0) return false;
  Md5 ctx;
  // The phrase repeated past 64 bytes beyond any start offset: each 64-byte piece is a window of it.
  std::vector<uint8_t> repeated(passphraseLength + 64);
  for (size_t i = 0; i < repeated.size(); ++i) repeated[i] = passphrase[i % passphraseLength];
  size_t offset = 0;
  // Hashes exactly 1048576 bytes of the repeated phrase in 16384 pieces.
  for (uint32_t count = 0; count < 1048576; count += 64) {
    ctx.update(repeated.data() + offset, 64);
    // A 10-byte phrase gives offsets 0, 4, 8, 2 and so on; the largest possible, 9, ends at byte
    // 73 of the 74 held.
    offset = (offset + 64) % passphraseLength;
  }
  uint8_t ku[16];
  ctx.final(ku);
  ctx.init();
  // Hashing the engine id between two copies of the phrase digest gives the same phrase a
  // different key on each engine.
  ctx.update(ku, 16);
  ctx.update(engineId, uint32_t(engineIdLength));
  ctx.update(ku, 16);
  ctx.final(key);
  return true;
}

}  // namespace netclient
