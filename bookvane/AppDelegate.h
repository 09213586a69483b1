// Bookvane's application delegate: the printer selection loop at launch, and termination.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "PrinterSelectorController.h"
#include "appkit/Application.h"
#include "appkit/Window.h"
#include "link/Printer.h"
#include "printing/PrintQueues.h"

namespace bookvane {

// Why start-up could not bring up its windows (empty while it could); the program then exits non-zero.
extern std::string g_launchError;

// Runs start-up: a queue that opens gets the main window; Offline gets it without a device.
class AppDelegate : public appkit::NSResponder, public appkit::NSApplicationDelegate {
 public:
  // Makes the main window's controller (an empty URI and name: offline).
  using MainWindowMaker = std::function<std::unique_ptr<appkit::NSWindowController>(const std::string& uri,
                                                                                    const std::string& name)>;

  AppDelegate();
  ~AppDelegate() override;

  void applicationDidFinishLaunching(appkit::NSApplication& app) override;
  // The selection loop; YES once a main window is up.
  bool connectToPrinter();
  appkit::TerminateReply applicationShouldTerminate(appkit::NSApplication& app) override;
  bool applicationShouldTerminateAfterLastWindowClosed(appkit::NSApplication&) override { return true; }
  void applicationWillTerminate(appkit::NSApplication& app) override;

  appkit::NSWindowController* mainWindow() const { return mainWindowController.get(); }

  // What start-up uses; tests put their own in.
  printing::PrintQueues* queues = nullptr;
  std::function<std::unique_ptr<model::Printer>()> makePrinter;
  MainWindowMaker makeMainWindow;

 private:
  // Reports a window that cannot be loaded and ends the selection loop.
  bool failToLaunch(std::string why);

  std::unique_ptr<printing::CupsPrintQueues> m_cupsQueues;
  std::unique_ptr<appkit::NSWindowController> mainWindowController;
  std::unique_ptr<PrinterSelectorController> priterSelectorController;
};

}  // namespace bookvane
