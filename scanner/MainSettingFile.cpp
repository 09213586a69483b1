// The settings file MainSetting4410.dat: the version tag and the record, written atomically.
#include "scanner/MainSetting.h"

#include "scanner/BundleHelpers.h"

#include <core/folders.h>

namespace scanner {

namespace {

// Keeps the scan settings in one file made of a four-byte version tag followed by the encoded
// record, 4 + 1156 = 1160 bytes. Saving writes the complete record, but loading takes just the
// port setting back into the caller's record. Both directions ask for the path first and fail with
// a reason when there is no Preferences folder.
constexpr std::size_t kFileSize = kMainSettingTag.size() + kMainSettingSize;

bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

}  // namespace

std::optional<std::string> MainSettingsFilePath() {
  std::optional<std::string> folder = GetPreferencesPath();
  if (!folder) return std::nullopt;
  return *folder + kMainSettingFileName;
}

bool SaveMainSettings(const _MainSetting& record, std::string* error) {
  std::optional<std::string> path = MainSettingsFilePath();
  if (!path) return Fail(error, "no Preferences folder for the scan settings");
  MainSettingBytes bytes = EncodeMainSetting(record);
  std::string file(kMainSettingTag.begin(), kMainSettingTag.end());
  file.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return core::writeFileAtomically(*path, file, 0600, error);
}

bool LoadMainSettings(_MainSetting& record, std::string* error) {
  std::optional<std::string> path = MainSettingsFilePath();
  if (!path) return Fail(error, "no Preferences folder for the scan settings");
  std::string file;
  if (!core::readFile(*path, file, error, 1 << 20)) return false;
  // Must come before the span below, which reads 1156 bytes from offset 4. A longer file passes,
  // and its extra bytes are ignored.
  if (file.size() < kFileSize)
    return Fail(error, "scan settings file too short: " + std::to_string(file.size()));
  if (file.compare(0, kMainSettingTag.size(), kMainSettingTag.data(), kMainSettingTag.size()) != 0)
    return Fail(error, "scan settings file has another version tag");
  std::span<const std::uint8_t, kMainSettingSize> bytes(
      reinterpret_cast<const std::uint8_t*>(file.data()) + kMainSettingTag.size(), kMainSettingSize);
  // The whole record is checked, so a bad field outside the port setting also rejects the file.
  // The caller's record is untouched until this has succeeded.
  std::optional<_MainSetting> saved = DecodeMainSetting(bytes, error);
  if (!saved) return false;
  record.basicScanning.portSetting = saved->basicScanning.portSetting;
  return true;
}

}  // namespace scanner
