// Bookvane's editors with their lists filled, for the window shots.
#pragma once

#include <string>

// Paints the entry, group and PC-fax editors and both choosers as their controllers open them on a
// sample book (rows with their icons) to <out>/Bookvane-<window>-controller.png and @2x; the count of
// files in *count; false with a message.
bool shootBookvaneEditors(const std::string& out, int* count, std::string* why);
