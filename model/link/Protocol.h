// The device book protocol's constants: request signature, command codes, statuses and table sizes.
#pragma once

#include <cstdint>

#include "model/BaseEntry.h"

namespace model {

constexpr uint8_t kRequestSignature[4] = {0x1B, 0x41, 0x44, 0x42};  // ESC "ADB"
constexpr uint32_t kRequestHeaderSize = 16;
constexpr uint32_t kReplyHeaderSize = 12;

constexpr uint8_t kCmdPasswordQuery = 0x10;
constexpr uint8_t kCmdLogin = 0x11;
constexpr uint8_t kCmdLogout = 0x1F;
constexpr uint8_t kCmdReadPersonal = 0x21;
constexpr uint8_t kCmdReadGroups = 0x22;
constexpr uint8_t kCmdReadServers = 0x23;
constexpr uint8_t kCmdReadEmail = 0x24;
constexpr uint8_t kCmdWritePersonal = 0x41;
constexpr uint8_t kCmdWriteGroups = 0x42;
constexpr uint8_t kCmdWriteServers = 0x43;
constexpr uint8_t kCmdWriteEmail = 0x44;
constexpr uint8_t kCmdTimestamp = 0xD0;
constexpr uint8_t kCmdLockState = 0xD1;

constexpr uint8_t kStatusSuccess = 0x00;
constexpr uint8_t kStatusBookInUse = 0x10;

// The four tables are named by their catalog arguments: 1, 6 (both group kinds), 8 and 16.

constexpr uint32_t kPersonalTableSize = 15840;  // 99 records of 160
constexpr uint32_t kGroupTableSize = 768;       // 16 records of 48
constexpr uint32_t kServerTableSize = 11776;    // 32 records of 368
constexpr uint32_t kEmailTableSize = 256;       // one block

constexpr uint32_t kServerRecordSize = 368;
constexpr uint32_t kServerPasswordOffset = 208;
constexpr uint32_t kServerPasswordWidth = 32;

// The table size of a catalog argument; 0 for any other value.
constexpr uint32_t tableSizeOfCatalog(int catalog) {
  switch (catalog) {
    case kCatalogPersonal:
      return kPersonalTableSize;
    case kCatalogDeviceGroups:
      return kGroupTableSize;
    case kCatalogServer:
      return kServerTableSize;
    case kCatalogEmail:
      return kEmailTableSize;
    default:
      return 0;
  }
}

// The read command of a catalog argument (0x21 to 0x24); 0 for any other value.
constexpr uint8_t readCommandOfCatalog(int catalog) {
  switch (catalog) {
    case kCatalogPersonal:
      return kCmdReadPersonal;
    case kCatalogDeviceGroups:
      return kCmdReadGroups;
    case kCatalogServer:
      return kCmdReadServers;
    case kCatalogEmail:
      return kCmdReadEmail;
    default:
      return 0;
  }
}

// The write command of a catalog argument (0x41 to 0x44); 0 for any other value.
constexpr uint8_t writeCommandOfCatalog(int catalog) {
  uint8_t read = readCommandOfCatalog(catalog);
  return read ? static_cast<uint8_t>(read + 0x20) : 0;
}

}  // namespace model
