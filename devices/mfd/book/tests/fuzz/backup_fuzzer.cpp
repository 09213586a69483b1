// libFuzzer target over the backup files the simulated device may be asked to load: any bytes.
#include <cstdint>
#include <string>

#include "book/BookBackup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  if (std::optional<mfd::BookTables> tables = mfd::readBackup(data, size, error)) {
    // Whatever loaded must read back as records of the device's own tables.
    (void)mfd::personalEntries(tables->personal);
    (void)mfd::groupEntries(tables->groups);
    (void)mfd::serverEntries(tables->servers);
  }
  return 0;
}
