// The device's own constants of the book protocol: headers, command codes, statuses and table shapes.
#pragma once

#include <cstdint>

namespace mfd {

// Every request opens with ESC "ADB".
constexpr uint8_t kBookSignature[4] = {0x1B, 0x41, 0x44, 0x42};
constexpr uint32_t kBookRequestHeader = 16;
constexpr uint32_t kBookReplyHeader = 12;

// The command codes the device answers.
namespace cmd {
constexpr uint8_t kPasswordQuery = 0x10;
constexpr uint8_t kLogin = 0x11;
constexpr uint8_t kLogout = 0x1F;
constexpr uint8_t kReadPersonal = 0x21;
constexpr uint8_t kReadGroups = 0x22;
constexpr uint8_t kReadServers = 0x23;
constexpr uint8_t kReadEmail = 0x24;
constexpr uint8_t kWritePersonal = 0x41;
constexpr uint8_t kWriteGroups = 0x42;
constexpr uint8_t kWriteServers = 0x43;
constexpr uint8_t kWriteEmail = 0x44;
constexpr uint8_t kStamp = 0xD0;
constexpr uint8_t kLockState = 0xD1;
}  // namespace cmd

// Reply statuses; the host reads anything but 0 (and 0x10 for the lock query) as a failure.
namespace status {
constexpr uint8_t kOk = 0x00;
constexpr uint8_t kRefused = 0x01;  // not logged in, or a wrong password
constexpr uint8_t kBadLength = 0x02;
constexpr uint8_t kBookInUse = 0x10;
constexpr uint8_t kUnknownCommand = 0xFF;
}  // namespace status

// The four tables, named by the catalog argument the host uses for them.
enum BookTable : int { kPersonalTable = 1, kGroupTable = 6, kServerTable = 8, kEmailTable = 16 };

// The catalog types that frame the records of a device-book backup file.
namespace catalog {
constexpr int32_t kPersonal = 1;
constexpr int32_t kFaxGroup = 2;
constexpr int32_t kEmailGroup = 4;
constexpr int32_t kServer = 8;
constexpr int32_t kEmail = 16;
}  // namespace catalog

// One table's geometry: fixed records back to back, slot i holding ID i + 1.
struct TableShape {
  int catalog;
  uint8_t readCommand;
  uint32_t recordSize;
  uint32_t slots;
  // The table's whole size in bytes.
  constexpr uint32_t size() const { return recordSize * slots; }
};

constexpr TableShape kTableShapes[4] = {
    {kPersonalTable, cmd::kReadPersonal, 160, 99},  // 15840 bytes
    {kGroupTable, cmd::kReadGroups, 48, 16},        // 768 bytes: fax groups 1-6, e-mail groups 7-16
    {kServerTable, cmd::kReadServers, 368, 32},     // 11776 bytes
    {kEmailTable, cmd::kReadEmail, 256, 1},         // the e-mail settings block
};

// The shape of a table named by its catalog argument; null for any other value.
constexpr const TableShape* shapeOfTable(int catalog) {
  for (const TableShape& s : kTableShapes)
    if (s.catalog == catalog) return &s;
  return nullptr;
}

// The table a read (0x21-0x24) or write (0x41-0x44) command moves; null for any other command.
constexpr const TableShape* shapeOfCommand(uint8_t command) {
  for (const TableShape& s : kTableShapes)
    if (s.readCommand == command || s.readCommand + 0x20 == command) return &s;
  return nullptr;
}

// The largest payload a request may carry: the biggest table.
constexpr uint32_t kLargestBookPayload = shapeOfTable(kPersonalTable)->size();

}  // namespace mfd
