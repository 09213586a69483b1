// DES in CBC mode over whole 8-byte blocks, through FFmpeg's libavutil.
#pragma once

#include <cstddef>
#include <cstdint>

namespace netclient {

// Encrypts (or decrypts) length bytes in place with DES-CBC; false unless length is a
// non-zero multiple of 8.
bool desCbc(uint8_t* data, size_t length, const uint8_t key[8], const uint8_t iv[8], bool decrypt);

}  // namespace netclient
