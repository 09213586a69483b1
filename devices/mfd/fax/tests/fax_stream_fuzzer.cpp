// Fuzz target: the device's reader of fax streams (PJL, records, JBIG planes).
#include "FaxJobReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mfd::FaxJobIn job;
  std::string error;
  mfd::readFaxJob(std::vector<uint8_t>(data, data + size), job, error);
  return 0;
}
