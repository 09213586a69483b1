// The main window's controller as start-up sees it.
#include "MainWindowController.h"

#include "Offline.h"

namespace bookvane {

MainWindowController::MainWindowController(const std::string& deviceUri, const std::string& printerName)
    : NSWindowController("MainWindow"), m_deviceUri(deviceUri), m_printerName(printerName) {
  if (m_deviceUri.empty()) setOffline(true);
}

}  // namespace bookvane
