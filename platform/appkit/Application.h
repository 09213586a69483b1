// The application object: delegate hooks, the responder chain, modal sessions and termination.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "appkit/Menu.h"
#include "appkit/Object.h"
#include "ui/Engine.h"

namespace appkit {

class NSApplication;
class NSWindow;

// The answers of applicationShouldTerminate.
enum class TerminateReply { Cancel, Now };

// Hooks an application delegate may implement.
class NSApplicationDelegate {
 public:
  virtual ~NSApplicationDelegate() = default;
  virtual void applicationDidFinishLaunching(NSApplication&) {}
  virtual TerminateReply applicationShouldTerminate(NSApplication&) { return TerminateReply::Now; }
  virtual bool applicationShouldTerminateAfterLastWindowClosed(NSApplication&) { return false; }
  virtual void applicationWillTerminate(NSApplication&) {}
};

// A modal session handle (the engine's).
using NSModalSession = ui::ModalSession*;
constexpr int NSRunStoppedResponse = ui::kRunStopped;
constexpr int NSRunAbortedResponse = ui::kRunAborted;
constexpr int NSRunContinuesResponse = ui::kRunContinues;

// The process's application: one object, reached through NSApp().
class NSApplication : public NSResponder {
 public:
  NSApplication();
  ~NSApplication() override;

  // The delegate (owned by whoever made it, usually the main interface file).
  NSObject* delegate() const { return m_delegate; }
  void setDelegate(NSObject* d) { m_delegate = d; }
  NSMenu* mainMenu() const { return m_mainMenu; }
  void setMainMenu(NSMenu* m) { m_mainMenu = m; }

  // Tells the delegate that launching finished (its start-up work runs here).
  void finishLaunching();
  // Runs passes until terminate() (a program run by a person).
  void run();
  // Asks the delegate, then ends the application: its delegate's last hook runs, run() returns.
  void terminate();
  bool isTerminated() const { return m_terminated; }
  bool isRunning() const { return m_running; }

  // Windows of the façade that are visible, key, or take input.
  NSWindow* keyWindow() const;
  NSWindow* mainWindow() const;
  // Tells the application that a window closed: after the last one, it may terminate.
  void windowDidClose(NSWindow& w);

  // Sends an action to the target, or along the responder chain when it is null; false when no
  // object implements it.
  bool sendAction(const std::string& action, NSObject* target, NSObject* sender);
  // The object that would receive the action, or null.
  NSObject* targetForAction(const std::string& action, NSObject* target) const;

  // Modal sessions.
  NSModalSession beginModalSessionForWindow(NSWindow* w);
  int runModalSession(NSModalSession s);
  void endModalSession(NSModalSession s);
  int runModalForWindow(NSWindow* w);
  void stopModal();
  void stopModalWithCode(int code);
  void abortModal();

  // Updates the main menu's items from the responder chain (at the end of every pass).
  void updateMenus();

  // Forgets delegate, menu and state between tests.
  void reset();

 private:
  NSObject* m_delegate = nullptr;
  NSMenu* m_mainMenu = nullptr;
  bool m_terminated = false, m_running = false, m_launched = false;
  int m_hook = 0;
};

// The process's application.
NSApplication& NSApp();

// Runs a call on the main thread; workers wait for it when asked. Calls marked for modal sessions
// also run inside them (progress updates); others wait until no session runs.
void performOnMainThread(std::function<void()> call, bool waitUntilDone, bool inModalSessions);

// Loads the main interface file (its objects, menus and the application's delegate), finishes
// launching and runs the application; answers the process's exit status.
int NSApplicationMain(int argc, char** argv, const std::string& mainInterface);

}  // namespace appkit
