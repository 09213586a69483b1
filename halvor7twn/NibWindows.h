// Windows made from the source's interface file.
#pragma once

#include "carbon/Carbon.h"
#include "core/bundle.h"

namespace halvor7twn {

// The window of that name from the bundle's "main" interface file, or null when the bundle, the
// file or the window is missing.
WindowRef CreateMainNibWindow(const core::Bundle* bundle, const char* name);

}  // namespace halvor7twn
