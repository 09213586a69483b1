// Helpers the scanner deliverables share: folders, host recognition, texts, byte order, diagnostics.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The user's Preferences folder, created when missing, ending in "/"; nothing when it cannot be had.
std::optional<std::string> GetPreferencesPath();

// Hosts the data source adapts to, matched as case-insensitive substrings of the bundle identifier.
inline constexpr std::string_view kHostTWAINBridge = "TWAINBridge";
inline constexpr std::string_view kHostImageCaptureApp = "ImageCaptureApp";
inline constexpr std::string_view kHostMicrosoft = "microsoft";
inline constexpr std::string_view kHostPhotoshop = "Photoshop";
inline constexpr std::string_view kHostPhotoshopElements = "PhotoshopElements";
inline constexpr std::string_view kHostExactScan = "ExactScan";
inline constexpr std::string_view kHostScanButtonAgent = "com.ZENTA Kestrelbox.Scanwick";

// The host's bundle identifier: what a test set, else the host bundle's, else nothing.
std::optional<std::string> HostBundleIdentifier();
// Sets the host's bundle identifier, or that it has none (tests, and the host discovery).
void SetHostBundleIdentifier(std::optional<std::string> identifier);
// Whether the host's bundle identifier holds `name`, case-insensitively; a host without one holds none.
bool HostIs(std::string_view name);

// How `FindString` compares.
enum class CompareOptions { CaseSensitive, CaseInsensitive };

// Whether `substring` occurs in `string`; an empty substring is never found.
bool FindString(std::string_view string, std::string_view substring,
                CompareOptions options = CompareOptions::CaseInsensitive);
// `a` followed by `b`.
std::string CombiningTwoString(std::string_view a, std::string_view b);
// Puts a 32-bit file field into little-endian order in place (nothing on a little-endian processor).
void Big2LittleEndian(unsigned char* field);

// Whether the user's measurement locale (LC_ALL, LC_MEASUREMENT, LANG) uses the metric system.
bool LocaleUsesMetricSystem();

// Diagnostic text of the scanner deliverables: formatted, bounded, and discarded.
void DS_LogText(const char* format, ...) __attribute__((format(printf, 1, 2)));
