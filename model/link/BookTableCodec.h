// The device link's table codec over an address-book manager: the real book side of a transfer.
#pragma once

#include <map>

#include "link/DeviceTableCodec.h"
#include "model/AddressBookManager.h"

namespace model {

// Moves tables between the device link and a book; keeps each table's slot count across its blocks.
class BookTableCodec : public DeviceTableCodec {
 public:
  explicit BookTableCodec(AddressBookManager& manager) : m_manager(manager) {}

  void beginTable(int catalog) override { m_slotBase[catalog] = 0; }
  bool encodeDeviceFmtData(uint8_t* buffer, uint32_t size, int catalog) override {
    return m_manager.encodeDeviceFmtData(buffer, size, catalog, &m_skipped[catalog]);
  }
  bool decodeDeviceFmtData(const uint8_t* data, uint32_t size, int catalog) override {
    return m_manager.decodeDeviceFmtData(data, size, catalog, &m_slotBase[catalog]);
  }
  // Entries the last encode of a table left out because their ID has no slot (the save reports them).
  int skipped(int catalog) const {
    auto it = m_skipped.find(catalog);
    return it == m_skipped.end() ? 0 : it->second;
  }

 private:
  AddressBookManager& m_manager;
  std::map<int, uint32_t> m_slotBase;
  std::map<int, int> m_skipped;
};

}  // namespace model
