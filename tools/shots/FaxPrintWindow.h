// The print dialog's window with faxdeck's fax pane on the fax queue, for the window pictures.
#pragma once

#include <string>

namespace shots {

// Paints the Print window on the fax queue with the fax pane to <out>/printdialog-Print-fax.png (and
// @2x); false with a message when a file is missing or does not paint.
bool writeFaxPrintWindow(const std::string& out, const std::string& sourceDir, std::string* error);

}  // namespace shots
