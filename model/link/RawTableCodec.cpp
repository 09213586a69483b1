// Raw table images in memory.
#include "link/RawTableCodec.h"

#include <algorithm>
#include <cstring>

#include "link/Protocol.h"

namespace model {

// Stores table bytes by catalog in a map: decoding appends a received block and counts it,
// encoding copies the stored bytes back out. Both turn away a catalog without a table size and the
// one set through refuse.
bool RawTableCodec::encodeDeviceFmtData(uint8_t* buffer, uint32_t size, int catalog) {
  if (tableSizeOfCatalog(catalog) == 0 || m_refused == catalog) return false;
  const std::vector<uint8_t>& t = m_tables[catalog];
  // Copies at most size bytes; when fewer are held, the rest of the buffer stays as the caller
  // left it.
  if (!t.empty()) std::memcpy(buffer, t.data(), std::min<size_t>(size, t.size()));
  return true;
}

bool RawTableCodec::decodeDeviceFmtData(const uint8_t* data, uint32_t size, int catalog) {
  if (tableSizeOfCatalog(catalog) == 0 || m_refused == catalog) return false;
  m_tables[catalog].insert(m_tables[catalog].end(), data, data + size);
  ++m_blocks[catalog];
  return true;
}

int RawTableCodec::blocks(int catalog) const {
  auto it = m_blocks.find(catalog);
  return it == m_blocks.end() ? 0 : it->second;
}

}  // namespace model
