// The column store of the entry table.
#include "CustomizeViewController.h"

#include "core/bundle.h"
#include "core/defaults.h"
#include "core/plist.h"

namespace bookvane::CustomizeViewController {

namespace {

// The "TableView" dictionary of AddressBook.plist, or none.
std::optional<core::Dict> tableViewSettings() {
  // No main bundle, no file, a file that is not a dictionary and a missing key all end as none, so
  // callers need a single test.
  auto bundle = core::Bundle::main();
  auto path = bundle ? bundle->pathForResource("AddressBook", "plist") : std::nullopt;
  if (!path) return std::nullopt;
  std::optional<core::Value> plist = core::readPropertyList(*path);
  const core::Value* tv = plist && plist->dict() ? plist->dict()->find("TableView") : nullptr;
  if (!tv || !tv->dict()) return std::nullopt;
  // A copy is returned because tv points into plist, which is destroyed when the function ends.
  return *tv->dict();
}

// The texts of an array value; other elements are skipped (the defaults file may hold anything).
std::optional<std::vector<std::string>> identifiers(const core::Value* v) {
  if (!v || !v->array()) return std::nullopt;
  std::vector<std::string> out;
  for (const core::Value& e : *v->array())
    if (e.isString()) out.push_back(e.stringValue());
  return out;
}

// Reads the shipped columns without looking at the user defaults, so it can serve both as the
// fallback and as the seed copied into them.
std::optional<core::Dict> plistAvailable() {
  std::optional<core::Dict> tv = tableViewSettings();
  const core::Value* a = tv ? tv->find("AvailableColumns") : nullptr;
  if (!a || !a->dict()) return std::nullopt;
  return *a->dict();
}

}  // namespace

std::optional<std::vector<std::string>> defaultItemsForDisplay() {
  std::optional<core::Dict> tv = tableViewSettings();
  return tv ? identifiers(tv->find("DefaultColumns")) : std::nullopt;
}

std::optional<std::vector<std::string>> selectedItemsForDisplay() {
  core::Value stored = core::UserDefaults::standard()->objectForKey("SelectedColumns");
  // An array counts as a choice even when it is empty: a stored [] gives an empty list, while a
  // stored text or a missing key leads to the defaults.
  if (auto user = identifiers(&stored)) return user;
  return defaultItemsForDisplay();
}

std::optional<core::Dict> availableItemsForSelect() {
  core::Value stored = core::UserDefaults::standard()->objectForKey("AvailableColumns");
  // A stored dictionary replaces the property list's as a whole. The two are not merged, so a
  // column found only in the property list is not offered.
  if (stored.dict()) return *stored.dict();
  return plistAvailable();
}

bool updateSelectedItemsForDisplay(const std::vector<std::string>& items) {
  core::Array a;
  // The order of the items is kept, and it is the order selectedItemsForDisplay() gives back.
  for (const std::string& i : items) a.emplace_back(i);
  return core::UserDefaults::standard()->setObject(core::Value(std::move(a)), "SelectedColumns");
}

bool updateAvailableItemsForSelect(const core::Dict& items) {
  return core::UserDefaults::standard()->setObject(core::Value(items), "AvailableColumns");
}

void makeSureUserDefaultAvailableExist() {
  // Only a dictionary counts as present: an empty one is kept, a value of another type is
  // overwritten.
  if (core::UserDefaults::standard()->objectForKey("AvailableColumns").dict()) return;
  if (std::optional<core::Dict> a = plistAvailable()) updateAvailableItemsForSelect(*a);
}

int tagOfColumn(const core::Dict& available, const std::string& identifier) {
  const core::Value* c = available.find(identifier);
  const core::Value* tag = c && c->dict() ? c->dict()->find("tag") : nullptr;
  return tag && tag->isNumber() ? static_cast<int>(tag->intValue()) : -1;
}

int widthOfColumn(const core::Dict& available, const std::string& identifier, int fallback) {
  const core::Value* c = available.find(identifier);
  const core::Value* w = c && c->dict() ? c->dict()->find("Width") : nullptr;
  if (!w || !w->isNumber()) return fallback;
  // The range is checked on the 64-bit value before it is narrowed to int: 10000 is kept, 0 and
  // 10001 give the fallback.
  std::int64_t width = w->intValue();
  return width >= 1 && width <= 10000 ? static_cast<int>(width) : fallback;
}

}  // namespace bookvane::CustomizeViewController
