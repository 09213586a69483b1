// The workspace's launch of an application by name, the desktop's opener of files, and the system's beep.
#pragma once

#include <string>

namespace appkit {

// Starts the named application program; false when the name is empty or it cannot be started.
bool launchApplication(const std::string& name);
// Opens a file or an address with the desktop's default opener (the one Carbon's opener uses too);
// false when the text is empty or the opener cannot be started.
bool openFile(const std::string& path);

// The system's alert sound; the count lets tests see that it sounded.
void NSBeep();
int beepCount();

}  // namespace appkit
