// The main window's controller as start-up sees it.
#include "MainWindowController.h"

#include "Offline.h"

MainWindowController::MainWindowController(const std::string& deviceUri, const std::string& printerName)
    : NSWindowController("MainWindow"), deviceUri_(deviceUri), printerName_(printerName) {
  if (deviceUri_.empty()) setOffline(true);
}
