// The TWAIN data source's windows in sample states (each tab, the about box, the progress window),
// for the window pictures.
#pragma once

#include <string>

#include "halvor7twn/MainScanSettingDlg.h"

namespace shots {

// Paints them to <out>/halvor7twn-<window>.png (and @2x); false with a message when one does not
// paint. Answers the files written in *count.
bool writeTwainWindows(const std::string& out, const std::string& sourceDir, int* count, std::string* error);

// The window after a preview of the chart with its tracker, the Image Quality tab with histogram and curve,
// the threshold tab, and the favourites and custom-resolution dialogs.
bool writeTwainPreviewWindows(halvor7twn::MainScanSettingDlg& dlg, const std::string& base, int* count,
                              std::string* error);
// Paints a window to <base>.png and <base>@2x.png.
bool PaintTwainWindow(WindowRef window, const std::string& base, int* count, std::string* error);

}  // namespace shots
