// Helpers the scanner deliverables share: folders, host recognition, texts, byte order, diagnostics.
#pragma once

#include <core/bundle.h>
#include <core/defaults.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace scanner {

// The user's Preferences folder, created when missing, ending in "/"; nothing when it cannot be had.
std::optional<std::string> GetPreferencesPath();

// The string table of the scanner deliverables' bundles.
inline constexpr std::string_view kScannerStringTable = "Lanik_Zenta_StringTable";

// The bundle that holds this library's loaded code (found through dladdr), or none when the code
// does not lie in "<bundle>/Contents/MacOS/".
std::shared_ptr<core::Bundle> BundleOfLoadedCode();
// The bundle's Resources folder ending in "/", or nothing without a bundle.
std::optional<std::string> BundleGetResourcePath(const core::Bundle* bundle);
// The text of `key` in the bundle's scanner string table (the key when missing), then the suffix;
// without a bundle, the key alone.
std::string GetLocalizedString(const core::Bundle* bundle, std::string_view key,
                               std::optional<std::string_view> suffix = std::nullopt);

// The maker's scan-button agent: a host (scanner/HostQuirks.h) and the name of its preferences domain.
inline constexpr std::string_view kHostScanButtonAgent = "com.ZENTA Kestrelbox.Scanwick";

// The host's bundle identifier: what was set, else that of the bundle holding the host program
// ("<bundle>/Contents/MacOS/<program>"), else nothing.
std::optional<std::string> HostBundleIdentifier();
// Sets the host's bundle identifier, or that it has none (tests, and the host discovery); its quirks
// (CurrentHostQuirks) are looked up here.
void SetHostBundleIdentifier(std::optional<std::string> identifier);

// How `FindString` compares.
enum class CompareOptions { CaseSensitive, CaseInsensitive };

// Whether `substring` occurs in `string`; an empty substring is never found.
bool FindString(std::string_view string, std::string_view substring,
                CompareOptions options = CompareOptions::CaseInsensitive);
// `a` followed by `b`.
std::string CombiningTwoString(std::string_view a, std::string_view b);
// Puts a 32-bit file field into little-endian order in place (nothing on a little-endian processor).
void Big2LittleEndian(unsigned char* field);

// The scan-button agent's preferences domain and the keys of its hand-over.
inline constexpr std::string_view kAgentLocationIDKey = "LocationID";
inline constexpr std::string_view kAgentEventDataKey = "EventData";
// The agent's domain in the Preferences folder, or none when there is no such folder.
std::unique_ptr<core::PreferencesDomain> ScanButtonAgentPreferences();

// Whether the user's measurement locale (LC_ALL, LC_MEASUREMENT, LANG) uses the metric system.
bool LocaleUsesMetricSystem();

// Diagnostic text of the scanner deliverables: formatted, bounded, and discarded.
void DS_LogText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace scanner
