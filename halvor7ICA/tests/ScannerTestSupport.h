// What the scanner module's tests share: TWAIN one-value settings, dictionary reads, the scanner behind an
// object.
#pragma once

#include "halvor7ICA/VirtualScanner.h"

#include <core/value.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace halvor7ica {

// A one-value setting as the property list and the client give it.
inline core::Dict OneValue(double v) {
  core::Dict d;
  d.set("type", "TWON_ONEVALUE");
  d.set("value", v);
  return d;
}

// A text of a notification or parameter dictionary; empty when missing or not a text.
inline std::string Text(const core::Dict& d, std::string_view key) {
  const core::Value* v = d.find(key);
  return v && v->string() ? *v->string() : std::string();
}

// A number of such a dictionary; -1 when missing or not a number.
inline std::int64_t Number(const core::Dict& d, std::string_view key) {
  const core::Value* v = d.find(key);
  return v && v->isNumber() ? v->intValue() : -1;
}

// The scanner that an object's info was opened for, or null.
inline VirtualScanner* ScannerOf(const ica::ScannerObjectInfo* info) {
  return info ? static_cast<VirtualScanner*>(info->privateData) : nullptr;
}

}  // namespace halvor7ica
