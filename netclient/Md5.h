// MD5 (RFC 1321), HMAC-MD5-96 and USM key localisation (RFC 3414) for the SNMP client.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace netclient {

using Md5Digest = std::array<uint8_t, 16>;

// One MD5 computation in progress; Init, Update, Final in one sequence.
class Md5 {
 public:
  Md5() { init(); }
  // Starts a new digest.
  void init();
  // Adds length bytes to the digest.
  void update(const uint8_t* data, uint32_t length);
  // Pads, writes the 16-byte digest and clears the context.
  void final(uint8_t out[16]);

 private:
  void transform(const uint8_t block[64]);
  uint32_t m_state[4];
  uint32_t m_count[2];  // bit count, low word first
  uint8_t m_buffer[64];
};

// The process's one MD5 context, for callers that use the classic three calls.
void MD5Init();
void MD5Update(const uint8_t* data, uint32_t length);
void MD5Final(uint8_t out[16]);

// MD5 of one buffer.
Md5Digest md5(const uint8_t* data, size_t length);

// Inner and outer HMAC pads of a 16-byte key.
void AuthKey2K1K2(const uint8_t key[16], uint8_t innerPad[64], uint8_t outerPad[64]);

// HMAC-MD5-96 of a message from the pads: the first 12 bytes of the HMAC-MD5.
void CalcuateAuthParams(const uint8_t* message, size_t length, const uint8_t innerPad[64],
                        const uint8_t outerPad[64], uint8_t out[12]);

// HMAC-MD5 of a message with a key of any length (RFC 2104), all 16 bytes.
Md5Digest hmacMd5(const uint8_t* key, size_t keyLength, const uint8_t* message, size_t length);

// The localized key of a pass phrase for an engine (RFC 3414 A.2.1); false for an empty pass phrase.
bool Password_to_Key_md5(const uint8_t* passphrase, size_t passphraseLength, const uint8_t* engineId,
                         size_t engineIdLength, uint8_t key[16]);

}  // namespace netclient
