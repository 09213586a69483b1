// What the device link needs of the book: encoding a table image and decoding received table blocks.
#pragma once

#include <cstdint>

namespace model {

// The book side of a table transfer (the address-book manager implements it).
class DeviceTableCodec {
 public:
  virtual ~DeviceTableCodec() = default;
  // Called before the first block of a table read, so that slot numbers restart for each table.
  virtual void beginTable(int catalog) { (void)catalog; }
  // Fills the table image of catalog 1, 6, 8 or 16 into a buffer of the table's size, already 0xFF.
  virtual bool encodeDeviceFmtData(uint8_t* buffer, uint32_t size, int catalog) = 0;
  // Adds the entries of one received block of table data to the book.
  virtual bool decodeDeviceFmtData(const uint8_t* data, uint32_t size, int catalog) = 0;
};

}  // namespace model
