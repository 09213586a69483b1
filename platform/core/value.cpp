// Property-list values and the ordered dictionary.
#include "core/value.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/text.h"

namespace core {

// Keeps string-keyed pairs in a vector searched front to back, and reads a variant value as a
// number, boolean, text or date. Readers test the stored kind and give 0, false, empty text or
// none when it does not fit, so callers need no check first. The boolean and real readings fall
// back on intValue() for kinds they do not handle themselves.
const Value* Dict::find(std::string_view key) const {
  for (const auto& [k, v] : m_items)
    if (k == key) return &v;
  return nullptr;
}

Value* Dict::find(std::string_view key) {
  for (auto& [k, v] : m_items)
    if (k == key) return &v;
  return nullptr;
}

// Looking the key up first keeps keys unique, which find() and remove() rely on by stopping at the
// first match. Appending may reallocate the vector, so pointers from an earlier find() do not
// survive it.
void Dict::set(std::string key, Value value) {
  if (Value* v = find(key)) {
    *v = std::move(value);
    return;
  }
  m_items.emplace_back(std::move(key), std::move(value));
}

bool Dict::remove(std::string_view key) {
  for (auto it = m_items.begin(); it != m_items.end(); ++it) {
    if (it->first == key) {
      m_items.erase(it);
      return true;
    }
  }
  return false;
}

// Order counts: the same pairs in another order compare unequal.
bool Dict::operator==(const Dict& other) const { return m_items == other.m_items; }

std::optional<Date> Value::date() const {
  if (auto d = std::get_if<Date>(&m_value)) return *d;
  return std::nullopt;
}

std::int64_t Value::intValue() const {
  if (auto i = std::get_if<std::int64_t>(&m_value)) return *i;
  if (auto d = std::get_if<double>(&m_value)) {
    // A real beyond 64 bits (a hand-edited file may hold one) gives the nearest end, NaN gives 0.
    if (std::isnan(*d)) return 0;
    // 2^63 is one above the largest int64, hence >=; casting it would be undefined behaviour.
    if (*d >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
    if (*d <= -0x1p63) return std::numeric_limits<std::int64_t>::min();
    // Truncates toward zero: -2.7 gives -2.
    return static_cast<std::int64_t>(*d);
  }
  if (auto b = std::get_if<bool>(&m_value)) return *b ? 1 : 0;
  if (auto s = std::get_if<std::string>(&m_value)) return core::intValue(*s);
  return 0;
}

double Value::doubleValue() const {
  if (auto d = std::get_if<double>(&m_value)) return *d;
  if (auto s = std::get_if<std::string>(&m_value)) return std::strtod(s->c_str(), nullptr);
  return static_cast<double>(intValue());
}

bool Value::boolValue() const {
  if (auto s = std::get_if<std::string>(&m_value)) {
    // As the system reads a text as a boolean: YES/true/y/t or a non-zero number.
    size_t i = s->find_first_not_of(" \t");
    if (i == std::string::npos) return false;
    char c = (*s)[i];
    if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
    return core::intValue(*s) != 0;
  }
  return intValue() != 0;
}

std::string Value::stringValue() const {
  if (auto s = std::get_if<std::string>(&m_value)) return *s;
  return {};
}

const Value* Value::get(std::string_view key) const {
  const Dict* d = dict();
  return d ? d->find(key) : nullptr;
}

}  // namespace core
