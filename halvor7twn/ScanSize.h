// The window's three size texts: the scan's width and height in the ruler's unit, and its data size.
#pragma once

#include <array>
#include <string>

namespace halvor7twn {

// The width, height and data-size texts of a scan of `width` x `height` inches at `dpi`, in ruler
// unit `unit` (0 inches, 1 centimetres, 2 millimetres, 3 pixels) and image type `imageType` (0 black
// and white, 1 grey, 2 colour).
std::array<std::string, 3> ScanSizeTexts(double width, double height, int dpi, int unit, int imageType);
// Bytes of one line of `pixels` at the image type (black and white: whole bytes of 8 pixels).
int ScanLineBytes(double pixels, int imageType);
// A data size as the window shows it: "%.2fGB", "MB", "KB" above each threshold, else "%.2fB".
std::string DataSizeText(double bytes);

}  // namespace halvor7twn
