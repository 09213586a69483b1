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
  const std::vector<Item>& items() const { return items_; }
  std::vector<Item>::const_iterator begin() const;
  std::vector<Item>::const_iterator end() const;
  bool operator==(const Dict& other) const;

 private:
  std::vector<Item> items_;
};

// One property-list value, or none.
class Value {
 public:
  using Storage =
      std::variant<std::monostate, bool, std::int64_t, double, std::string, Date, Data, Array, Dict>;

  Value() = default;
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned long long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Date d) : v_(d) {}
  Value(Data d) : v_(std::move(d)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Dict d) : v_(std::move(d)) {}

  bool isNone() const { return std::holds_alternative<std::monostate>(v_); }
  bool isBool() const { return std::holds_alternative<bool>(v_); }
  bool isInteger() const { return std::holds_alternative<std::int64_t>(v_); }
  bool isReal() const { return std::holds_alternative<double>(v_); }
  bool isNumber() const { return isInteger() || isReal() || isBool(); }
  bool isString() const { return std::holds_alternative<std::string>(v_); }
  bool isDate() const { return std::holds_alternative<Date>(v_); }
  bool isData() const { return std::holds_alternative<Data>(v_); }
  bool isArray() const { return std::holds_alternative<Array>(v_); }
  bool isDict() const { return std::holds_alternative<Dict>(v_); }

  // Typed views; none when the value is of another kind.
  const std::string* string() const { return std::get_if<std::string>(&v_); }
  const Array* array() const { return std::get_if<Array>(&v_); }
  Array* array() { return std::get_if<Array>(&v_); }
  const Dict* dict() const { return std::get_if<Dict>(&v_); }
  Dict* dict() { return std::get_if<Dict>(&v_); }
  const Data* data() const { return std::get_if<Data>(&v_); }
  std::optional<Date> date() const;

  // The value as a number (texts read by their leading integer, as the system's intValue does).
  std::int64_t intValue() const;
  double doubleValue() const;
  bool boolValue() const;
  // The text of a text value, or the empty text.
  std::string stringValue() const;

  // Member of a dictionary value; none when this is not a dictionary or lacks the key.
  const Value* get(std::string_view key) const;

  const Storage& storage() const { return v_; }
  bool operator==(const Value& other) const { return v_ == other.v_; }

 private:
  Storage v_;
};

// Defined here, where Value is complete.
inline size_t Dict::size() const { return items_.size(); }
inline bool Dict::empty() const { return items_.empty(); }
inline std::vector<Dict::Item>::const_iterator Dict::begin() const { return items_.begin(); }
inline std::vector<Dict::Item>::const_iterator Dict::end() const { return items_.end(); }

}  // namespace core
