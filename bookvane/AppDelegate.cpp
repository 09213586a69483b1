// Bookvane's application delegate.
#include "AppDelegate.h"

#include <cstdio>

#include "MainWindowController.h"
#include "appkit/Alert.h"
#include "core/bundle.h"

AppDelegate::AppDelegate() : cupsQueues_(std::make_unique<printing::CupsPrintQueues>()) {
  queues = cupsQueues_.get();
  makePrinter = [] { return std::make_unique<Printer>(); };
  makeMainWindow = [](const std::string& uri, const std::string& name) {
    return std::make_unique<MainWindowController>(uri, name);
  };
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching(appkit::NSApplication& app) {
  if (!connectToPrinter()) app.terminate();
}

bool AppDelegate::connectToPrinter() {
  for (bool firstPass = true;; firstPass = false) {
    priterSelectorController = std::make_unique<PrinterSelectorController>(*queues);
    int response = priterSelectorController->selectPrinter(firstPass);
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
      mainWindowController->showWindow();
      return true;
    }
    std::string uri = priterSelectorController->selectedPrinterLocation();
    std::string name = priterSelectorController->selectedPrinterName();
    if (!uri.empty()) {
      std::unique_ptr<Printer> printer = makePrinter();
      priterSelectorController->close();
      priterSelectorController.reset();
      if (printer->openPrinter(uri)) {
        printer.reset();  // logs out and closes the link
        mainWindowController = makeMainWindow(uri, name);
        mainWindowController->showWindow();
        return true;
      }
    }
    if (priterSelectorController) {
      priterSelectorController->close();
      priterSelectorController.reset();
    }
    appkit::runAlertPanel(
        core::localized("Unable to connect to the device."),
        core::localized("The USB or Network may be disconnected, or the power may be off."));
  }
}

appkit::TerminateReply AppDelegate::applicationShouldTerminate(appkit::NSApplication&) {
  if (!mainWindowController || !mainWindowController->window()) return appkit::TerminateReply::Now;
  return mainWindowController->windowShouldClose(*mainWindowController->window())
             ? appkit::TerminateReply::Now
             : appkit::TerminateReply::Cancel;
}

void AppDelegate::applicationWillTerminate(appkit::NSApplication&) { mainWindowController.reset(); }
