// libFuzzer target over the paste decoder: pasteboard data from another process, each record decoded
// into its entry as a paste does, no read past the data.
#include <cstdint>
#include <string>

#include "EntryPasteboard.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the data is caught.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::optional<bookvane::EntryPasteboard::Decoded> d = bookvane::EntryPasteboard::decode(bytes);
  if (!d) return 0;
  for (int mask : {255, 15, 7, 8, 240}) bookvane::EntryPasteboard::acceptsAll(*d, mask);
  for (const bookvane::EntryPasteboard::Record& r : d->records) {
    const std::string copy(r.bytes);  // exact size again
    const auto* b = reinterpret_cast<const std::uint8_t*>(copy.data());
    const int n = static_cast<int>(copy.size());
    if (n <= 0 || r.bytes.data() < bytes.data() || r.bytes.data() + n > bytes.data() + bytes.size())
      __builtin_trap();
    if (auto e = model::BaseEntry::createEntryByType(r.type)) {
      int used = e->decodeRiffFmtData(b, n);
      if (used > n) __builtin_trap();
    }
  }
  return 0;
}
