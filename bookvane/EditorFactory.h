// Bookvane's editing dialogs as the main window makes them: the editor of each interface file, and the
// e-mail message settings.
#pragma once

#include <memory>
#include <string>

#include "RecordEditor.h"

namespace bookvane {

class MainWindowController;

// The editor of an interface file ("PersonalAddress", "Group", "ServerAddress"); null for any other.
std::unique_ptr<RecordEditor> makeBookvaneEditor(const std::string& nibName);

// Runs the e-mail message settings dialog on the window's book; refreshes the window after OK.
bool emailMessageSetting(MainWindowController& window);

}  // namespace bookvane
