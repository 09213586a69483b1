// Fuzzes the decoding of scan-settings records read from the settings and favourites files.
#include "scanner/MainSetting.h"

#include <cstdlib>
#include <cstring>

using namespace scanner;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kMainSettingSize) return 0;
  std::span<const std::uint8_t, kMainSettingSize> bytes(data, kMainSettingSize);
  // Whatever the bytes, the repaired record is one the strict decoding takes.
  if (!DecodeMainSetting(EncodeMainSetting(DecodeMainSettingRepaired(bytes)))) std::abort();
  std::optional<_MainSetting> record = DecodeMainSetting(bytes);
  if (!record) return 0;
  // What decodes is in range; it encodes back to the same fields (padding aside) and decodes again.
  MainSettingBytes again = EncodeMainSetting(*record);
  std::optional<_MainSetting> second = DecodeMainSetting(again);
  if (!second || EncodeMainSetting(*second) != again) std::abort();
  for (const char* text :
       {record->basicScanning.portSetting.szMachineIP, record->basicScanning.portSetting.szCommunity})
    if (std::strlen(text) >= 256) std::abort();
  return 0;
}
