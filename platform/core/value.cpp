// Property-list values and the ordered dictionary.
#include "core/value.h"

#include <cstdlib>

#include "core/text.h"

namespace core {

const Value* Dict::find(std::string_view key) const {
  for (const auto& [k, v] : items_)
    if (k == key) return &v;
  return nullptr;
}

Value* Dict::find(std::string_view key) {
  for (auto& [k, v] : items_)
    if (k == key) return &v;
  return nullptr;
}

void Dict::set(std::string key, Value value) {
  if (Value* v = find(key)) {
    *v = std::move(value);
    return;
  }
  items_.emplace_back(std::move(key), std::move(value));
}

bool Dict::remove(std::string_view key) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->first == key) {
      items_.erase(it);
      return true;
    }
  }
  return false;
}

bool Dict::operator==(const Dict& other) const { return items_ == other.items_; }

std::optional<Date> Value::date() const {
  if (auto d = std::get_if<Date>(&v_)) return *d;
  return std::nullopt;
}

std::int64_t Value::intValue() const {
  if (auto i = std::get_if<std::int64_t>(&v_)) return *i;
  if (auto d = std::get_if<double>(&v_)) return static_cast<std::int64_t>(*d);
  if (auto b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
  if (auto s = std::get_if<std::string>(&v_)) return core::intValue(*s);
  return 0;
}

double Value::doubleValue() const {
  if (auto d = std::get_if<double>(&v_)) return *d;
  if (auto s = std::get_if<std::string>(&v_)) return std::strtod(s->c_str(), nullptr);
  return static_cast<double>(intValue());
}

bool Value::boolValue() const {
  if (auto s = std::get_if<std::string>(&v_)) {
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
  if (auto s = std::get_if<std::string>(&v_)) return *s;
  return {};
}

const Value* Value::get(std::string_view key) const {
  const Dict* d = dict();
  return d ? d->find(key) : nullptr;
}

}  // namespace core
