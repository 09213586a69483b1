// The window's size texts, as the scan-size and resolution controls keep them.
#include "halvor7twn/ScanSize.h"

#include <cstdio>

namespace halvor7twn {

namespace {

// Formats a scan's dimensions and data size for display. ScanSizeTexts converts inches to the
// chosen unit, then multiplies ScanLineBytes by the line count and passes the product to
// DataSizeText.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

int ScanLineBytes(double pixels, int imageType) {
  // Rounds up to whole bytes: 8 pixels give 1 and 9 give 2.
  if (imageType == 0) return static_cast<int>((pixels + 7) * 0.125);
  if (imageType == 1) return static_cast<int>(pixels);
  // The fraction goes before the multiplication, so 100.9 pixels take 300 bytes.
  return static_cast<int>(pixels) * 3;
}

std::string DataSizeText(double bytes) {
  // Each threshold is exclusive: exactly 1024 bytes stays "1024.00B".
  if (bytes > 1073741824.0) return Format("%.2fGB", bytes / 1073741824.0);
  if (bytes > 1048576.0) return Format("%.2fMB", bytes / 1048576.0);
  if (bytes > 1024.0) return Format("%.2fKB", bytes / 1024.0);
  return Format("%.2fB", bytes);
}

std::array<std::string, 3> ScanSizeTexts(double width, double height, int dpi, int unit, int imageType) {
  std::array<std::string, 3> out;
  const double r = dpi;
  switch (unit) {
    case 0:
      out = {Format("%.2f in", width), Format("%.2f in", height), ""};
      break;
    case 1:
      out = {Format("%.2f cm", width * 2.54), Format("%.2f cm", height * 2.54), ""};
      break;
    case 2:
      out = {Format("%.1fmm", width * 25.4), Format("%.1fmm", height * 25.4), ""};
      break;
    default: {
      char w[32], h[32];
      std::snprintf(w, sizeof w, "%d px", static_cast<int>(r * width + 0.1));
      std::snprintf(h, sizeof h, "%d px", static_cast<int>(r * height + 0.1));
      out = {w, h, ""};
    }
  }
  // Kept as a double because the product can exceed an int: 8.5 x 11 inches in colour at 4800 dpi
  // is 122400 x 52800 bytes, "6.02GB".
  const double lines = static_cast<int>(r * height);
  out[2] = DataSizeText(static_cast<double>(ScanLineBytes(r * width, imageType)) * lines);
  return out;
}

}  // namespace halvor7twn
