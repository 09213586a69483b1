// The data source's scan-settings record `_MainSetting`, its defaults, encoding and settings file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace scanner {

// How the scanner is reached (bytes 32 to 1056 of the record).
struct _PortSetting {
  std::uint8_t nDeviceMode;  // 0 USB, 1 network address, 2 network device found again by discovery
  char szBroadcastIp[256];   // the network entry as the user typed or picked it
  char szLocationIp[256];    // the name or address by which discovery finds the device again
  char szMachineIP[256];     // the device's network address
  char szCommunity[256];     // SNMP community of the discovery
};

// Where and how to scan (bytes 0 to 1059).
struct _BasicScanning {
  std::uint8_t nScanSource;            // 0 glass, 1 feeder
  std::uint8_t nImageType;             // 0 black and white, 1 grey, 2 colour
  std::uint8_t nResolution;            // index into {75 .. 4800, custom 1..3}
  std::uint8_t nScanSize;              // paper index of the source's list
  std::uint32_t nCustomResolution[3];  // dpi
  float fScanZone[4];                  // x, y, width, height in inches
  _PortSetting portSetting;
};

// One channel's tone curve, in the record's order.
struct _ToneCurve {
  float fOutputHigh, fOutputLow, fShadow, fHighlight, fGamma;
};

// Tone curve and threshold (bytes 1060 to 1143).
struct _ImageQuality {
  std::uint8_t nColorChannel;  // 0 RGB, 1 red, 2 green, 3 blue
  std::uint8_t nThreshold;
  std::uint8_t bSRGBConversion;
  _ToneCurve toneCurve[4];  // RGB, red, green, blue
};

// Sharpness, descreen, rotation and edge erase (bytes 1144 to 1155).
struct _ImageOptions {
  std::uint8_t nSharpness, nDescreen, nRotation;
  std::uint8_t bEraseTopBottom, bEraseLeftRight, bEraseBinding;
  std::uint8_t nEraseTopBottom, nEraseLeftRight, nEraseBinding;  // millimetres
};

// The complete scan settings of the data source.
struct _MainSetting {
  _BasicScanning basicScanning;
  _ImageQuality imageQuality;
  _ImageOptions imageOptions;
};
using MAINSETTING = _MainSetting;

// Bytes of the record in the settings and favourites files.
inline constexpr std::size_t kMainSettingSize = 1156;
// Offset and size of the port setting inside the record.
inline constexpr std::size_t kPortSettingOffset = 32;
inline constexpr std::size_t kPortSettingSize = 1025;
// Fixed resolutions of each source; indexes above select a custom resolution.
inline constexpr int kGlassFixedResolutions = 9;
inline constexpr int kFeederFixedResolutions = 6;
// Name of the settings file in the Preferences folder, and its version tag.
inline constexpr const char* kMainSettingFileName = "MainSetting4410.dat";
inline constexpr std::array<char, 4> kMainSettingTag = {'3', '3', '.', '1'};

// The default record: glass, colour, 300 dpi, A4, USB, identity curves, 2 mm edge erase.
constexpr _MainSetting MakeDefaultMainSettings() {
  _MainSetting r{};
  _BasicScanning& b = r.basicScanning;
  b.nScanSource = 0;
  b.nImageType = 2;
  b.nResolution = 4;
  b.nScanSize = 0;
  b.nCustomResolution[0] = 125;
  b.nCustomResolution[1] = 250;
  b.nCustomResolution[2] = 400;
  b.fScanZone[2] = 8.2677f;
  b.fScanZone[3] = 11.6929f;
  b.portSetting.nDeviceMode = 0;
  const char community[] = "public";
  for (std::size_t i = 0; i < sizeof community; ++i) b.portSetting.szCommunity[i] = community[i];
  r.imageQuality.nColorChannel = 0;
  r.imageQuality.nThreshold = 127;
  r.imageQuality.bSRGBConversion = 1;
  for (_ToneCurve& c : r.imageQuality.toneCurve) c = {255.0f, 0.0f, 0.0f, 255.0f, 1.0f};
  r.imageOptions = {0, 0, 0, 1, 1, 0, 2, 2, 2};
  return r;
}
// The defaults, constant-initialised, so that other globals may copy them at load.
inline constexpr _MainSetting gDefaultMainSettings = MakeDefaultMainSettings();

using MainSettingBytes = std::array<std::uint8_t, kMainSettingSize>;

// The record byte for byte, little-endian, as the files store it.
MainSettingBytes EncodeMainSetting(const _MainSetting& record);
// The record from its bytes, or nothing (with the field in `error`) when a field is out of range
// or a text is not terminated.
std::optional<_MainSetting> DecodeMainSetting(std::span<const std::uint8_t, kMainSettingSize> bytes,
                                              std::string* error = nullptr);
// The record from its bytes with every field out of range, text without its terminator and curve
// whose low is not below its high (or shadow below highlight) taking the default's value.
_MainSetting DecodeMainSettingRepaired(std::span<const std::uint8_t, kMainSettingSize> bytes);
// Whether the port setting's fields are in range and its texts terminated.
bool CheckPortSetting(const _PortSetting& port, std::string* error = nullptr);

// Path of the settings file, or nothing without a Preferences folder.
std::optional<std::string> MainSettingsFilePath();
// Writes the tag and the record to the settings file (0600, through a temporary file); the
// caller has copied its window's scan area into fScanZone. False with the reason in `error`.
bool SaveMainSettings(const _MainSetting& record, std::string* error = nullptr);
// Takes the port setting of the settings file into `record`; every other field keeps its value.
// A missing, short, mistagged or damaged file changes nothing and gives false.
bool LoadMainSettings(_MainSetting& record, std::string* error = nullptr);

}  // namespace scanner
