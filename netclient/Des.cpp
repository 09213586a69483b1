// DES-CBC on top of libavutil's DES, which keeps the IV up to date between blocks.
#include "netclient/Des.h"

#include <cstring>

extern "C" {
#include <libavutil/des.h>
#include <libavutil/mem.h>
}

namespace netclient {

bool desCbc(uint8_t* data, size_t length, const uint8_t key[8], const uint8_t iv[8], bool decrypt) {
  if (length == 0 || length % 8 != 0 || length / 8 > 0x7FFFFFFF) return false;
  AVDES* des = av_des_alloc();
  if (des == nullptr) return false;
  bool ok = av_des_init(des, key, 64, decrypt ? 1 : 0) == 0;
  if (ok) {
    uint8_t chain[8];
    std::memcpy(chain, iv, 8);
    av_des_crypt(des, data, data, int(length / 8), chain, decrypt ? 1 : 0);
  }
  av_free(des);
  return ok;
}

}  // namespace netclient
