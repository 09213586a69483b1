// What the scanner module's tests share: TWAIN one-value settings and the scanner behind an object.
#pragma once

#include "halvor7ICA/VirtualScanner.h"

#include <core/value.h>

namespace halvor7ica {

// A one-value setting as the property list and the client give it.
inline core::Dict OneValue(double v) {
  core::Dict d;
  d.set("type", "TWON_ONEVALUE");
  d.set("value", v);
  return d;
}

// The scanner that an object's info was opened for, or null.
inline VirtualScanner* ScannerOf(const ScannerObjectInfo* info) {
  return info ? static_cast<VirtualScanner*>(info->privateData) : nullptr;
}

}  // namespace halvor7ica
