// The workspace's launch of an application by name, and the system's beep.
#pragma once

#include <string>

namespace appkit {

// Starts the named application program; false when the name is empty or it cannot be started.
bool launchApplication(const std::string& name);

// The system's alert sound; the count lets tests see that it sounded.
void NSBeep();
int beepCount();

}  // namespace appkit
