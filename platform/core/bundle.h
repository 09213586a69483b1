// Bundles: a folder with Contents/Info.plist and Contents/Resources, their resources and string tables.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace core {

// One bundle folder. A folder without "Contents" is taken as a flat bundle whose resources are
// the folder itself (as a module's resources folder in the source tree).
class Bundle {
 public:
  // Opens a bundle folder; none when the path is not a folder.
  static std::shared_ptr<Bundle> open(const std::string& path);
  // The process's main bundle (set by the program; tests set it too); may be none.
  static std::shared_ptr<Bundle> main();
  static void setMain(std::shared_ptr<Bundle> bundle);

  const std::string& bundlePath() const { return m_path; }
  const std::string& resourcePath() const { return m_resources; }
  // The Info.plist dictionary (empty when there is none).
  const Dict& infoDictionary() const { return m_info; }
  const Value* objectForInfoDictionaryKey(std::string_view key) const { return m_info.find(key); }
  std::string bundleIdentifier() const;

  // The path of a resource "name.type" (type may be empty), searched in the resources folder,
  // then in the language folder; none when missing.
  std::optional<std::string> pathForResource(std::string_view name, std::string_view type,
                                             std::string_view subfolder = {}) const;

  // The text of a key in a string table ("Localizable" when table is empty); the key when missing.
  std::string localized(std::string_view key, std::string_view table = {}) const;

  // The language folder chosen for this process ("de.lproj", "English.lproj", ...), or empty.
  const std::string& languageFolder() const { return m_language; }

 private:
  Bundle() = default;
  const Dict& table(std::string_view name) const;

  std::string m_path, m_resources, m_language;
  Dict m_info;
  mutable std::mutex m_lock;
  mutable std::map<std::string, Dict, std::less<>> m_tables;
};

// Language folders to try, most wanted first, from LC_ALL, LC_MESSAGES and LANG ("hu_HU.lproj",
// "hu.lproj", then the older "Hungarian.lproj"); English last.
std::vector<std::string> preferredLanguageFolders();

// Reads a string table: the text form ("key" = "value"; with comments) in UTF-8 or UTF-16 with a
// byte-order mark, or an XML property-list dictionary.
std::optional<Dict> parseStringTable(std::string_view bytes);

// The text of a key in a table of the main bundle; the key itself when there is no main bundle.
std::string localized(std::string_view key, std::string_view table = {});

}  // namespace core
