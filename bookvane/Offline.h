// The process-wide offline flag: whether Bookvane works without a device.
#pragma once

namespace bookvane {

// Whether the application is offline (NO at launch).
bool isOffline();
// Sets the flag; the main window and the device flows call it.
void setOffline(bool offline);

}  // namespace bookvane
