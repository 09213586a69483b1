// The print dialog's stored settings: each queue's last print settings, kept in the host's preferences.
#pragma once

#include <string>

#include "printing/PrintCore.h"

namespace printing {

// The preferences domain of the print dialog; one plist holds every queue's settings.
inline constexpr const char* kPrintDialogPreferences = "com.zenta.printdialog";

// Adds the queue's stored settings to the settings (nothing when none are stored); the folder is the
// Preferences folder's, or another for tests.
void restoreStoredSettings(const std::string& queue, PMPrintSettings& settings,
                           const std::string& folder = {});
// Stores the settings as the queue's last ones, written at once, atomically, readable by the user only.
Status storeSettings(const std::string& queue, const PMPrintSettings& settings,
                     const std::string& folder = {});

}  // namespace printing
