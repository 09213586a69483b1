// The GTK 4 host: our own programs' windows on a live X11 or Wayland desktop.
#pragma once

#include <string>

namespace display {

// Opens the desktop named by WAYLAND_DISPLAY or DISPLAY with GTK 4 and shows the engine's windows
// there from now on, the run loop waiting in GLib's main loop; false with the reason when there is
// no display (the caller says "no display" and exits).
bool startGtkHost(std::string* error);
// Takes the host down again: its windows destroyed, the run loop back on its own waiter.
void stopGtkHost();
// Whether the GTK host shows the windows now.
bool gtkHostRunning();

}  // namespace display
