// A codec that keeps table images as raw bytes: for tests and for moving tables without a book.
#pragma once

#include <map>
#include <vector>

#include "link/DeviceTableCodec.h"

namespace model {

// Keeps each catalog's received blocks back to back and writes back whatever it holds.
class RawTableCodec : public DeviceTableCodec {
 public:
  bool encodeDeviceFmtData(uint8_t* buffer, uint32_t size, int catalog) override;
  bool decodeDeviceFmtData(const uint8_t* data, uint32_t size, int catalog) override;

  // The bytes held for a catalog (empty when none).
  std::vector<uint8_t>& table(int catalog) { return m_tables[catalog]; }
  // How many blocks were decoded for a catalog.
  int blocks(int catalog) const;
  // Makes decodes of catalog refuse (a book that rejects an entry).
  void refuse(int catalog) { m_refused = catalog; }

 private:
  std::map<int, std::vector<uint8_t>> m_tables;
  std::map<int, int> m_blocks;
  int m_refused = 0;
};

}  // namespace model
