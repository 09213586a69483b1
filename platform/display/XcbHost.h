// The plain X11 host for windows shown from inside another program's process (the TWAIN data source).
#pragma once

#include <string>

namespace display {

// Opens its own connection to the X server named by DISPLAY and shows the engine's windows there
// through xcb and cairo's xcb surface, never through the host program's toolkit. While the source
// waits (a modal alert) the run loop waits on the connection itself; false with the reason when
// no X server can be reached (the source then answers as one without a user interface).
bool startXcbHost(std::string* error);
// Closes the connection and its windows; the run loop goes back to its own waiter.
void stopXcbHost();
// Whether the xcb host shows the windows now.
bool xcbHostRunning();
// The X connection's descriptor, and the one a wake of the run loop makes readable; -1 while the host
// does not run.
int xcbHostDescriptor();
int xcbHostWakeDescriptor();
// Handles the X events that came and paints the windows that need it, without waiting.
void serviceXcbHost();

// Whether the calling thread is inside a GLib main loop's dispatch (a host program running one).
bool insideHostGLibLoop();
// Serves the engine's run loop (timers, calls, the xcb host's events and painting) from the default
// GLib main context on the calling thread, the host program's own loop; undone by stopServingOnHostGLibLoop.
void serveOnHostGLibLoop();
void stopServingOnHostGLibLoop();

}  // namespace display
