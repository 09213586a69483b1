// Byte-building helpers the message tests share: hex text, TLVs, concatenation, the status text.
#pragma once

#include <initializer_list>
#include <string>

#include "netclient/Ber.h"

namespace netclient::testbytes {

inline Bytes hexBytes(const std::string& text) {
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

inline Bytes tlv(uint8_t tag, const Bytes& content) {
  Bytes out;
  berAppendTlv(out, tag, content);
  return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline std::string statusText() {
  // 108 bytes of which the first four are levels 100, 50, 25, 5; as base64, 144 characters.
  return "MFG:ZENTA;STS:ZDIZBQ" + std::string(138, 'A');
}

}  // namespace netclient::testbytes
