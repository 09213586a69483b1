// Preferences domains and user defaults.
#include "core/defaults.h"

#include "core/bundle.h"
#include "core/folders.h"
#include "core/plist.h"

namespace core {

// Keeps a preferences domain as a dictionary in memory and mirrors it to one property-list file.
// The constructor derives the file path and loads the file; lookups then answer from memory, so
// outside changes show only after reload(). Each change rewrites the whole dictionary through
// writeLocked(), under the same m_lock that guards the reads. UserDefaults holds one shared
// domain, made on first use under its own lock.
PreferencesDomain::PreferencesDomain(std::string domain, std::string folder) : m_domain(std::move(domain)) {
  if (folder.empty()) folder = preferencesFolder();
  // A domain names a file of the Preferences folder and never leaves it.
  std::string file = m_domain;
  for (char& c : file)
    if (c == '/') c = '_';
  // A leading dot would make a hidden file, so ".." becomes "_..", and an empty domain becomes
  // "_".
  if (file.empty() || file[0] == '.') file = "_" + file;
  m_path = joinPath(folder, file + ".plist");
  reload();
}

void PreferencesDomain::reload() {
  std::lock_guard lock(m_lock);
  // Cleared first, so a file that is missing or holds no dictionary leaves no old values behind.
  m_values = Dict();
  if (auto v = readPropertyList(m_path); v && v->dict()) m_values = *v->dict();
}

Value PreferencesDomain::objectForKey(std::string_view key) const {
  std::lock_guard lock(m_lock);
  const Value* v = m_values.find(key);
  return v ? *v : Value();
}

bool PreferencesDomain::contains(std::string_view key) const {
  std::lock_guard lock(m_lock);
  return m_values.contains(key);
}

bool PreferencesDomain::setObject(const Value& value, std::string_view key, std::string* error) {
  std::lock_guard lock(m_lock);
  if (value.isNone())
    m_values.remove(key);
  else
    m_values.set(std::string(key), value);
  // The change stays in memory even when this write fails, so a later synchronize() can try again.
  return writeLocked(error);
}

bool PreferencesDomain::removeObjectForKey(std::string_view key, std::string* error) {
  return setObject(Value(), key, error);
}

bool PreferencesDomain::synchronize(std::string* error) {
  std::lock_guard lock(m_lock);
  return writeLocked(error);
}

Dict PreferencesDomain::dictionaryRepresentation() const {
  std::lock_guard lock(m_lock);
  return m_values;
}

// The caller must hold m_lock; it is not recursive, so locking here again would hang.
bool PreferencesDomain::writeLocked(std::string* error) {
  size_t slash = m_path.rfind('/');
  if (slash != std::string::npos && !makeFolders(m_path.substr(0, slash), 0700, error)) return false;
  return writePropertyList(m_path, Value(m_values), 0600, error);
}

namespace UserDefaults {
namespace {
std::mutex g_lock;
std::shared_ptr<PreferencesDomain> g_standard;
}  // namespace

std::shared_ptr<PreferencesDomain> standard() {
  std::lock_guard lock(g_lock);
  if (!g_standard) {
    auto main = Bundle::main();
    std::string id = main ? main->bundleIdentifier() : std::string();
    g_standard = std::make_shared<PreferencesDomain>(id.empty() ? std::string("suite") : id);
  }
  return g_standard;
}

void reset() {
  std::lock_guard lock(g_lock);
  // Callers that still hold the old domain keep it alive through their shared_ptr; only the next
  // standard() call makes a new one.
  g_standard.reset();
}

}  // namespace UserDefaults
}  // namespace core
