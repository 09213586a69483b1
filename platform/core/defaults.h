// Preferences domains (one XML property list per domain in the Preferences folder) and user defaults.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace core {

// One preferences domain, "<domain>.plist" in the Preferences folder. Every change is written to
// disk at once, atomically; a failed write is reported by the setter's answer.
class PreferencesDomain {
 public:
  // The domain's file is read when it exists; a missing or unreadable file gives an empty domain.
  explicit PreferencesDomain(std::string domain, std::string folder = {});

  const std::string& domain() const { return m_domain; }
  const std::string& filePath() const { return m_path; }

  // The value of a key (none when unset).
  Value objectForKey(std::string_view key) const;
  std::int64_t integerForKey(std::string_view key) const { return objectForKey(key).intValue(); }
  bool boolForKey(std::string_view key) const { return objectForKey(key).boolValue(); }
  std::string stringForKey(std::string_view key) const { return objectForKey(key).stringValue(); }
  bool contains(std::string_view key) const;

  // Sets (or, with a none value, removes) a key and writes the domain; false when the write failed.
  bool setObject(const Value& value, std::string_view key, std::string* error = nullptr);
  bool removeObjectForKey(std::string_view key, std::string* error = nullptr);
  // Reads the file again (another process may have written it).
  void reload();
  // Writes the domain as it is.
  bool synchronize(std::string* error = nullptr);
  Dict dictionaryRepresentation() const;

 private:
  bool writeLocked(std::string* error);

  std::string m_domain, m_path;
  mutable std::mutex m_lock;
  Dict m_values;
};

// The standard user defaults: the domain named by the main bundle's identifier ("suite" without one).
// reset() drops it, so that the next call reads the domain again (tests change the folder).
namespace UserDefaults {
std::shared_ptr<PreferencesDomain> standard();
void reset();
}  // namespace UserDefaults

}  // namespace core
