// Display back ends: the operations through which the engine shows its windows on a host.
#pragma once

#include <string>
#include <vector>

namespace ui {

class Window;

// A host's table of window operations, registered by name (one per kind of host: the headless
// robot, GTK 4, X11). Input comes back through ui::deliver in window coordinates; the
// host's waiter, set on the core run loop, is where the program waits for it.
struct Backend {
  const char* name;
  void (*show)(Window& w);
  void (*hide)(Window& w);
  void (*close)(Window& w);
  void (*order)(Window& w);  // the window came to the front
  void (*title)(Window& w);
  void (*frame)(Window& w);
  void (*needsDisplay)(Window& w);
  void (*modality)(Window& w, bool modal);
};

// Registers a host; a later one of the same name replaces it.
void registerBackend(const Backend& b);
// The registered host of that name, or null.
const Backend* findBackend(const std::string& name);
// Makes the named host the display; false when none is registered so.
bool useDisplay(const std::string& name);
// The display host in use, or null when the program has none (no display).
const Backend* display();

// The headless robot's host: it shows nothing and records each operation as a line ("show Title").
const Backend& headlessBackend();
// The operations the headless host took, oldest first (a bounded log).
const std::vector<std::string>& headlessLog();
void clearHeadlessLog();

}  // namespace ui
