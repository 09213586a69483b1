// Bookvane's application delegate.
#include "AppDelegate.h"

#include <cstdio>
#include <string>
#include <utility>

#include "BookWindowController.h"
#include "appkit/Alert.h"
#include "core/bundle.h"

using namespace model;

namespace bookvane {

// Runs the application's start and end around one loop: show the printer selector, test the chosen
// queue, and hand over to a main window. The loop ends with a window on screen, with the user
// closing the selector, or with a window that fails to load, whose reason is kept in
// g_launchError. The selector is released before the main window is made. At quit the main window
// is asked first, and its controller is destroyed once termination goes ahead.
std::string g_launchError;

// queues only borrows the object that m_cupsQueues owns. The two makers run only when the
// selection loop needs them, so replacements must be in place before launching finishes.
AppDelegate::AppDelegate() : m_cupsQueues(std::make_unique<printing::CupsPrintQueues>()) {
  queues = m_cupsQueues.get();
  makePrinter = [] { return std::make_unique<Printer>(); };
  makeMainWindow = [](const std::string& uri, const std::string& name) {
    return std::make_unique<BookWindowController>(uri, name);
  };
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching(appkit::NSApplication& app) {
  // False covers both a closed selector and a failed window; only the latter goes through
  // failToLaunch and sets g_launchError.
  if (!connectToPrinter()) app.terminate();
}

bool AppDelegate::connectToPrinter() {
  for (bool firstPass = true;; firstPass = false) {
    priterSelectorController = std::make_unique<PrinterSelectorController>(*queues);
    int response = priterSelectorController->selectPrinter(firstPass);
    // A selector that cannot be loaded answers Close: that is no choice of the user's.
    if (response == 0 && !priterSelectorController->loadError().empty()) {
      // Copied before the reset, since the text is read from the selector that the next line
      // destroys.
      std::string why = priterSelectorController->loadError();
      priterSelectorController.reset();
      return failToLaunch(std::move(why));
    }
    if (response == 0) {
      priterSelectorController->close();
      priterSelectorController.reset();
      return false;
    }
    if (response == 2) {
      std::fprintf(stderr, "Offline!\n");
      priterSelectorController->close();
      priterSelectorController.reset();
      mainWindowController = makeMainWindow({}, {});
      if (!mainWindowController->window()) return failToLaunch(mainWindowController->loadError());
      mainWindowController->showWindow();
      return true;
    }
    // The location and name are taken out now because the selector is gone before the main window
    // needs them.
    std::string uri = priterSelectorController->selectedPrinterLocation();
    std::string name = priterSelectorController->selectedPrinterName();
    if (!uri.empty()) {
      std::unique_ptr<Printer> printer = makePrinter();
      priterSelectorController->close();
      priterSelectorController.reset();
      // This open is only a probe: the link is dropped again, and the main window receives just
      // the URI and name.
      if (printer->openPrinter(uri)) {
        printer.reset();  // logs out and closes the link
        mainWindowController = makeMainWindow(uri, name);
        if (!mainWindowController->window()) return failToLaunch(mainWindowController->loadError());
        mainWindowController->showWindow();
        return true;
      }
    }
    // The selector is still held here only when the URI was empty; a failed open has already
    // released it. Either way the alert shows and the loop starts over with a new selector.
    if (priterSelectorController) {
      priterSelectorController->close();
      priterSelectorController.reset();
    }
    appkit::runAlertPanel(
        core::localized("Unable to connect to the device."),
        core::localized("The USB or Network may be disconnected, or the power may be off."));
  }
}

bool AppDelegate::failToLaunch(std::string why) {
  mainWindowController.reset();  // after `why` was copied: it may be the controller's text
  g_launchError = why.empty() ? "a window could not be loaded" : std::move(why);
  std::fprintf(stderr, "Bookvane cannot start: %s\n", g_launchError.c_str());
  return false;
}

appkit::TerminateReply AppDelegate::applicationShouldTerminate(appkit::NSApplication&) {
  // With no window there is nobody to ask, as after a failed launch or a closed selector, so
  // quitting goes ahead at once.
  if (!mainWindowController || !mainWindowController->window()) return appkit::TerminateReply::Now;
  return mainWindowController->windowShouldClose(*mainWindowController->window())
             ? appkit::TerminateReply::Now
             : appkit::TerminateReply::Cancel;
}

// With the default maker this can block, as BookWindowController's destructor waits for a running
// file worker.
void AppDelegate::applicationWillTerminate(appkit::NSApplication&) { mainWindowController.reset(); }

}  // namespace bookvane
