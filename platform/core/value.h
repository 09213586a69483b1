// Property-list values: texts, numbers, booleans, dates, data, arrays and dictionaries that keep order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/date.h"

namespace core {

class Value;
using Array = std::vector<Value>;
using Data = std::vector<std::uint8_t>;

// A dictionary that keeps its keys in the order they were read or first set.
class Dict {
 public:
  using Item = std::pair<std::string, Value>;

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Replaces the value of an existing key in place, or appends the key.
  void set(std::string key, Value value);
  bool remove(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  size_t size() const;
  bool empty() const;
  const std::vector<Item>& items() const { return m_items; }
  std::vector<Item>::const_iterator begin() const;
  std::vector<Item>::const_iterator end() const;
  bool operator==(const Dict& other) const;

 private:
  std::vector<Item> m_items;
};

// One property-list value, or none.
class Value {
 public:
  using Storage =
      std::variant<std::monostate, bool, std::int64_t, double, std::string, Date, Data, Array, Dict>;

  Value() = default;
  Value(bool b) : m_value(b) {}
  Value(int i) : m_value(static_cast<std::int64_t>(i)) {}
  Value(unsigned i) : m_value(static_cast<std::int64_t>(i)) {}
  Value(long i) : m_value(static_cast<std::int64_t>(i)) {}
  Value(unsigned long i) : m_value(static_cast<std::int64_t>(i)) {}
  Value(long long i) : m_value(static_cast<std::int64_t>(i)) {}
  Value(unsigned long long i) : m_value(static_cast<std::int64_t>(i)) {}
  Value(double d) : m_value(d) {}
  Value(const char* s) : m_value(std::string(s)) {}
  Value(std::string s) : m_value(std::move(s)) {}
  Value(std::string_view s) : m_value(std::string(s)) {}
  Value(Date d) : m_value(d) {}
  Value(Data d) : m_value(std::move(d)) {}
  Value(Array a) : m_value(std::move(a)) {}
  Value(Dict d) : m_value(std::move(d)) {}

  bool isNone() const { return std::holds_alternative<std::monostate>(m_value); }
  bool isBool() const { return std::holds_alternative<bool>(m_value); }
  bool isInteger() const { return std::holds_alternative<std::int64_t>(m_value); }
  bool isReal() const { return std::holds_alternative<double>(m_value); }
  bool isNumber() const { return isInteger() || isReal() || isBool(); }
  bool isString() const { return std::holds_alternative<std::string>(m_value); }
  bool isDate() const { return std::holds_alternative<Date>(m_value); }
  bool isData() const { return std::holds_alternative<Data>(m_value); }
  bool isArray() const { return std::holds_alternative<Array>(m_value); }
  bool isDict() const { return std::holds_alternative<Dict>(m_value); }

  // Typed views; none when the value is of another kind.
  const std::string* string() const { return std::get_if<std::string>(&m_value); }
  const Array* array() const { return std::get_if<Array>(&m_value); }
  Array* array() { return std::get_if<Array>(&m_value); }
  const Dict* dict() const { return std::get_if<Dict>(&m_value); }
  Dict* dict() { return std::get_if<Dict>(&m_value); }
  const Data* data() const { return std::get_if<Data>(&m_value); }
  std::optional<Date> date() const;

  // The value as a number (texts read by their leading integer, as the system's intValue does).
  std::int64_t intValue() const;
  double doubleValue() const;
  bool boolValue() const;
  // The text of a text value, or the empty text.
  std::string stringValue() const;

  // Member of a dictionary value; none when this is not a dictionary or lacks the key.
  const Value* get(std::string_view key) const;

  const Storage& storage() const { return m_value; }
  bool operator==(const Value& other) const { return m_value == other.m_value; }

 private:
  Storage m_value;
};

// Defined here, where Value is complete.
inline size_t Dict::size() const { return m_items.size(); }
inline bool Dict::empty() const { return m_items.empty(); }
inline std::vector<Dict::Item>::const_iterator Dict::begin() const { return m_items.begin(); }
inline std::vector<Dict::Item>::const_iterator Dict::end() const { return m_items.end(); }

}  // namespace core
