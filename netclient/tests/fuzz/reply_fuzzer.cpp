// Feeds arbitrary datagrams to the SNMP reply parsers and device-ID texts to the status decoder.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "netclient/NetIO.h"

// Passes each input to the client's datagram parsers, to the version 3 parser with and without
// keys set, and to the status decoder. Results are ignored, so only a crash or a sanitizer report
// counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace netclient;
  std::vector<uint8_t> message(data, data + size);
  CNetIO client;
  client.InitTargetOID("1.3.6.1.4.1.817.8.62.1.20.7.8.1.1", nullptr);
  PRINTER_STATUS status;
  client.parseForDeviceId(message.data(), message.size(), &status);
  client.parseForOID(message.data(), message.size());
  for (bool keys : {false, true}) {
    _SNMP_PARAM_V3 param;
    param.keysSet = keys;
    param.engineIdLength = 9;
    std::memset(param.engineId, 0x80, 9);
    param.callback = [](const uint8_t*, size_t, uint8_t, const uint8_t*, size_t) { return true; };
    std::vector<uint8_t> copy = message;  // the parser decrypts in place
    CNetIO::parseSnmpV3Response(copy.data(), copy.size(), nullptr, nullptr, nullptr, nullptr, param);
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  // The decoder gets a C string, so it sees the input only up to its first zero byte.
  DecodStatusFromDeviceID(text.c_str(), &status);
  return 0;
}
