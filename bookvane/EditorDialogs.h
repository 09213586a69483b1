// What the editing dialogs share: their modal loop and the set-up of their ID fields.
#pragma once

#include "appkit/Controls.h"
#include "appkit/Window.h"

namespace bookvane {

// Gives an ID field the editors' number formatter with the range that OK tests.
void installNumberFormatter(appkit::NSTextField& field, int min, int max);
// Runs a modal session for a window until a dialog's close flag is set (the dialog convention).
void runDialogModally(appkit::NSWindow* window, const bool& closeWindow);

}  // namespace bookvane
