// Helpers the scanner deliverables share: folders, host recognition, texts, byte order, diagnostics.
#include "scanner/BundleHelpers.h"

#include <core/folders.h>
#include <dlfcn.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <utility>

#include "scanner/HostQuirks.h"

namespace scanner {

namespace {

std::mutex g_hostMutex;
bool g_hostKnown = false;
std::optional<std::string> g_MainIdentifier;
// Looked up whenever g_MainIdentifier is set, so that no behaviour asks the table again.
HostQuirks g_HostQuirks;

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The bundle of a program or library file that lies in "<bundle>/Contents/MacOS/", or none.
std::shared_ptr<core::Bundle> BundleOfCodeFile(const std::filesystem::path& file) {
  std::filesystem::path macos = file.parent_path();
  std::filesystem::path contents = macos.parent_path();
  if (macos.filename() != "MacOS" || contents.filename() != "Contents") return nullptr;
  return core::Bundle::open(contents.parent_path().string());
}

// The identifier of the bundle that holds the running program, or nothing.
std::optional<std::string> DiscoverHostIdentifier() {
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  std::shared_ptr<core::Bundle> host = BundleOfCodeFile(program);
  if (!host || host->bundleIdentifier().empty()) return std::nullopt;
  return host->bundleIdentifier();
}

char LowerAscii(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The territory of a locale name "language_TERRITORY.codeset@modifier", empty when it names none.
std::string_view Territory(std::string_view name) {
  size_t underscore = name.find('_');
  if (underscore == std::string_view::npos) return {};
  std::string_view rest = name.substr(underscore + 1);
  return rest.substr(0, rest.find_first_of(".@"));
}

}  // namespace

std::optional<std::string> GetPreferencesPath() {
  // No fallback to a shared folder: a token or settings file there could be planted by others.
  std::string folder = core::preferencesFolder();
  if (folder.empty() || folder[0] != '/' || !IsFolder(folder)) return std::nullopt;
  return folder + "/";
}

std::shared_ptr<core::Bundle> BundleOfLoadedCode() {
  // An object of internal linkage: its address is in this library even where another loaded
  // object carries its own copy of these helpers.
  static const char anchor = 0;
  Dl_info info{};
  if (::dladdr(&anchor, &info) == 0 || !info.dli_fname) return nullptr;
  std::error_code ec;
  std::filesystem::path file = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? nullptr : BundleOfCodeFile(file);
}

std::optional<std::string> BundleGetResourcePath(const core::Bundle* bundle) {
  if (!bundle || bundle->resourcePath().empty()) return std::nullopt;
  return bundle->resourcePath() + "/";
}

std::string GetLocalizedString(const core::Bundle* bundle, std::string_view key,
                               std::optional<std::string_view> suffix) {
  if (!bundle) return std::string(key);
  std::string text = bundle->localized(key, kScannerStringTable);
  return suffix ? CombiningTwoString(text, *suffix) : text;
}

std::unique_ptr<core::PreferencesDomain> ScanButtonAgentPreferences() {
  std::optional<std::string> folder = GetPreferencesPath();
  if (!folder) return nullptr;
  return std::make_unique<core::PreferencesDomain>(std::string(kHostScanButtonAgent), *folder);
}

std::optional<std::string> HostBundleIdentifier() {
  std::lock_guard lock(g_hostMutex);
  if (!g_hostKnown) {
    g_MainIdentifier = DiscoverHostIdentifier();
    g_HostQuirks = LookUpHostQuirks(g_MainIdentifier);
    g_hostKnown = true;
  }
  return g_MainIdentifier;
}

void SetHostBundleIdentifier(std::optional<std::string> identifier) {
  std::lock_guard lock(g_hostMutex);
  g_MainIdentifier = std::move(identifier);
  g_HostQuirks = LookUpHostQuirks(g_MainIdentifier);
  g_hostKnown = true;
}

HostQuirks CurrentHostQuirks() {
  HostBundleIdentifier();  // the host is known from here on
  std::lock_guard lock(g_hostMutex);
  return g_HostQuirks;
}

bool FindString(std::string_view string, std::string_view substring, CompareOptions options) {
  if (substring.empty()) return false;
  if (options == CompareOptions::CaseSensitive) return string.find(substring) != std::string_view::npos;
  auto same = [](char a, char b) { return LowerAscii(a) == LowerAscii(b); };
  return std::search(string.begin(), string.end(), substring.begin(), substring.end(), same) != string.end();
}

std::string CombiningTwoString(std::string_view a, std::string_view b) {
  std::string joined;
  joined.reserve(a.size() + b.size());
  joined.append(a).append(b);
  return joined;
}

void Big2LittleEndian(unsigned char* field) {
  if constexpr (std::endian::native == std::endian::big) {
    std::swap(field[0], field[3]);
    std::swap(field[1], field[2]);
  }
}

bool LocaleUsesMetricSystem() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_MEASUREMENT", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      name = value;
      break;
    }
  }
  if (!name) name = "C";
  if (locale_t locale = ::newlocale(LC_MEASUREMENT_MASK, name, nullptr)) {
    // glibc answers 1 for metric, 2 for US customary units.
    bool metric = ::nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, locale)[0] != 2;
    ::freelocale(locale);
    return metric;
  }
  // A locale that is not installed still names its territory; these three measure in inches.
  std::string_view territory = Territory(name);
  return territory != "US" && territory != "LR" && territory != "MM";
}

void DS_LogText(const char* format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
}

}  // namespace scanner
