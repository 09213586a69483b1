// The main window's controller as start-up sees it: made for a queue, or offline without one.
#pragma once

#include <string>

#include "appkit/Window.h"

namespace bookvane {

// The one main window; it marks the application offline when it has no device URI.
class MainWindowController : public appkit::NSWindowController {
 public:
  MainWindowController(const std::string& deviceUri, const std::string& printerName);
  const std::string& deviceUri() const { return m_deviceUri; }
  const std::string& printerName() const { return m_printerName; }

 private:
  std::string m_deviceUri, m_printerName;
};

}  // namespace bookvane
