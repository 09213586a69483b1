// Helpers the scanner deliverables share: folders, host recognition, texts, byte order, diagnostics.
#include "lld/BundleHelpers.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <sys/stat.h>
#include <utility>

namespace {

// Small services for the scanner code: the preferences folder, the host's identifier, text
// matching, byte order, the measurement system and log formatting. The identifier is the one piece
// of shared state; SetHostBundleIdentifier writes it, HostBundleIdentifier hands out a copy, and
// both hold this mutex. HostIs builds on that reader and on FindString, and answers no until an
// identifier has been set.
std::mutex g_hostMutex;
bool g_hostKnown = false;
std::optional<std::string> g_MainIdentifier;

// Makes `path` a folder (0700 when new); false when it is not one afterwards.
bool MakeFolder(const std::string& path) {
  // An existing path is no failure yet, as it may already be the folder; the stat below then turns
  // away a plain file of that name.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

char LowerAscii(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The territory of a locale name "language_TERRITORY.codeset@modifier", empty when it names none.
std::string_view Territory(std::string_view name) {
  // "en_US.UTF-8" gives "US"; "C" has no underscore and gives an empty view.
  size_t underscore = name.find('_');
  if (underscore == std::string_view::npos) return {};
  std::string_view rest = name.substr(underscore + 1);
  return rest.substr(0, rest.find_first_of(".@"));
}

}  // namespace

std::optional<std::string> GetPreferencesPath() {
  std::string config;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored and HOME decides instead.
  if (xdg && xdg[0] == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return std::nullopt;
    config = std::string(home) + "/.config";
  }
  std::string folder = config + "/Preferences";
  // The order matters: mkdir creates only the last part of a path, so the parent has to exist
  // first.
  if (!MakeFolder(config) || !MakeFolder(folder)) return std::nullopt;
  return folder + "/";
}

std::optional<std::string> HostBundleIdentifier() {
  std::lock_guard lock(g_hostMutex);
  return g_hostKnown ? g_MainIdentifier : std::nullopt;
}

void SetHostBundleIdentifier(std::optional<std::string> identifier) {
  std::lock_guard lock(g_hostMutex);
  g_MainIdentifier = std::move(identifier);
  g_hostKnown = true;
}

bool HostIs(std::string_view name) {
  std::optional<std::string> host = HostBundleIdentifier();
  return host && FindString(*host, name, CompareOptions::CaseInsensitive);
}

bool FindString(std::string_view string, std::string_view substring, CompareOptions options) {
  // Without this test, string.find would report an empty text as found at position 0.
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
  // Bytes 12 34 56 78 become 78 56 34 12 on a big-endian processor; `field` must hold four bytes.
  if constexpr (std::endian::native == std::endian::big) {
    std::swap(field[0], field[3]);
    std::swap(field[1], field[2]);
  }
}

bool LocaleUsesMetricSystem() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_MEASUREMENT", "LANG"}) {
    const char* value = std::getenv(variable);
    // The first variable with text wins; an empty one counts as unset.
    if (value && *value) {
      name = value;
      break;
    }
  }
  if (!name) name = "C";
  // A separate locale object is loaded, so the process's own locale stays as it is.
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
