// The TWAIN data source's windows in sample states (each tab, the about box, the progress window),
// for the window pictures.
#pragma once

#include <string>

namespace shots {

// Paints them to <out>/halvor7twn-<window>.png (and @2x); false with a message when one does not
// paint. Answers the files written in *count.
bool writeTwainWindows(const std::string& out, const std::string& sourceDir, int* count, std::string* error);

}  // namespace shots
