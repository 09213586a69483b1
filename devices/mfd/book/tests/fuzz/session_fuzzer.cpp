// libFuzzer target over what a host may send the simulated device: any bytes, in any pieces.
#include <cstdint>
#include <vector>

#include "book/BookDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mfd::BookDevice device;
  mfd::BookDevice::Session session(device);
  std::vector<uint8_t> out;
  // The first byte sets the piece size, so requests arrive split at every place.
  size_t piece = size ? (data[0] % 32) + 1 : 1;
  for (size_t at = size ? 1 : 0; at < size; at += piece) {
    size_t n = std::min(piece, size - at);
    std::vector<uint8_t> chunk(data + at, data + at + n);
    if (session.feed(chunk.data(), chunk.size(), out) != mfd::After::Continue) break;
  }
  return 0;
}
