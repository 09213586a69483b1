// libFuzzer target over every record decoder: the first byte picks the decoder, the rest is the record.
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/EMail.h"
#include "model/GroupEntry.h"
#include "model/PersonalEntry.h"
#include "model/ServerEntry.h"

using namespace model;

namespace {

// Writing back what was read must fit the size the entry announces and stay inside it.
void reencode(BaseEntry& e) {
  std::vector<std::uint8_t> out(static_cast<size_t>(e.sizeOfRiffFmtData()));
  int n = e.encodeRiffFmtData(out.data(), static_cast<int>(out.size()));
  if (n != static_cast<int>(out.size())) __builtin_trap();
  std::vector<std::uint8_t> device(400);
  e.encodeDeviceFmtData(device.data(), static_cast<int>(device.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::uint8_t selector = data[0];
  // An exact-size copy, so that any read past the record is caught.
  std::vector<std::uint8_t> record(data + 1, data + size);
  const std::uint8_t* b = record.empty() ? nullptr : record.data();
  int n = static_cast<int>(record.size());
  static const int kCatalogs[] = {1, 2, 4, 8, 32, 64};
  int which = selector % 9;
  if (which < 6) {
    auto e = BaseEntry::createEntryByType(kCatalogs[which]);
    int r = e->decodeRiffFmtData(b, n);
    if (r < 0 || r > n) __builtin_trap();
    if (r > 0) reencode(*e);
    auto d = BaseEntry::createEntryByType(kCatalogs[which]);
    if (d->decodeDeviceFmtData(b, n, static_cast<std::uint16_t>(selector)) && which != 4) reencode(*d);
  } else if (which == 6) {
    EMail m;
    int r = m.decodeRiffFmtData(b, n);
    if (r < 0 || r > n) __builtin_trap();
    EMail d;
    if (d.decodeDeviceFmtData(b, n)) {
      std::vector<std::uint8_t> out(EMail::kDeviceRecordSize);
      d.encodeDeviceFmtData(out.data(), EMail::kDeviceRecordSize);
    }
  } else {
    std::optional<std::string> text;
    int r = BaseEntry::decodeString(&text, b, n);
    if (r < 0 || r > n) __builtin_trap();
  }
  return 0;
}
