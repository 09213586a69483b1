// Fuzz target: faxweave's readers of the fax job options (numbers, delay, base64 names, password).
#include "FaxJobInfo.h"

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* sink = fopen("/dev/null", "w");
  std::string text(reinterpret_cast<const char*>(data), size);
  faxweave::JobOptions options(text.c_str());
  faxweave::FaxJobInfo info;
  faxweave::readFaxJobInfo(options, info, sink);
  return 0;
}
