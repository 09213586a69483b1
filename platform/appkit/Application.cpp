// The application object: launching, the responder chain, modal sessions and termination.
#include "appkit/Application.h"

#include <unistd.h>

#include <climits>
#include <cstdio>

#include "appkit/Controls.h"
#include "appkit/Nib.h"
#include "appkit/Toolbar.h"
#include "appkit/Window.h"
#include "core/bundle.h"
#include "core/runloop.h"

namespace appkit {

namespace {

// The chain from a window's focused view up to its delegate.
template <typename F>
bool walkWindow(NSWindow* w, F&& visit) {
  // A missing window ends the walk at once, so callers may pass a null key or main window.
  if (!w) return false;
  NSResponder* first = w->firstResponderObject();
  // When the window is its own first responder the climb through the views is skipped, and the
  // window is visited once, below.
  if (first != w) {
    for (ui::View* v = dynamic_cast<ui::View*>(first); v; v = v->superview())
      if (auto* r = dynamic_cast<NSResponder*>(v); r && visit(r)) return true;
  }
  if (visit(w)) return true;
  NSResponder* controller = w->windowController();
  if (controller && visit(controller)) return true;
  auto* delegate = dynamic_cast<NSResponder*>(w->delegate());
  // A delegate that is also the window controller has already been asked, so it is not visited
  // twice.
  return delegate && delegate != controller && visit(delegate);
}

}  // namespace

NSApplication::NSApplication() {
  addAction("terminate:", [this](NSObject*) { terminate(); });
}

NSApplication::~NSApplication() = default;

NSApplication& NSApp() {
  // Made on first use and not deleted, so references to it stay valid while other statics are
  // destroyed at exit.
  static NSApplication* app = new NSApplication();
  return *app;
}

void NSApplication::finishLaunching() {
  // The stored handle keeps a second launch from adding the hook again: reset() clears m_launched
  // but leaves m_hook as it is.
  if (!m_hook) m_hook = core::RunLoop::main().addEndOfPassHook([this] { updateMenus(); });
  // Set before the delegate is called, so a run() started from the delegate's hook does not launch
  // a second time.
  m_launched = true;
  if (auto* d = dynamic_cast<NSApplicationDelegate*>(m_delegate)) d->applicationDidFinishLaunching(*this);
}

namespace {
// How long one idle wait of the application's loop lasts at most; wakes end it sooner.
constexpr double kIdleWait = 60;
}  // namespace

void NSApplication::run() {
  if (!m_launched) finishLaunching();
  m_running = true;
  // The flag is read between passes: a terminate() called inside a pass takes effect once that
  // pass returns, and one called during launching keeps the loop from starting.
  while (!m_terminated)
    // Idle: wait on the host (its waiter wakes for worker calls, timers and input).
    if (!ui::engine().pass()) core::RunLoop::main().runOnce(kIdleWait);
  m_running = false;
}

void NSApplication::terminate() {
  auto* d = dynamic_cast<NSApplicationDelegate*>(m_delegate);
  // A Cancel returns before any state changes, so the loop goes on. Without a delegate nobody is
  // asked and the application ends.
  if (d && d->applicationShouldTerminate(*this) == TerminateReply::Cancel) return;
  if (d) d->applicationWillTerminate(*this);
  m_terminated = true;
}

NSWindow* NSApplication::keyWindow() const {
  // During a modal session the session's window counts as the key window. The cast gives null when
  // that window is not an NSWindow.
  if (ui::ModalSession* s = ui::engine().currentSession()) return dynamic_cast<NSWindow*>(s->window);
  return dynamic_cast<NSWindow*>(ui::engine().keyWindow());
}

NSWindow* NSApplication::mainWindow() const {
  // Searched from the end of the engine's list; the first visible window that is not a panel wins.
  const auto& windows = ui::engine().windows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (auto* w = dynamic_cast<NSWindow*>(*it); w && w->isVisible() && w->style() != "panel") return w;
  return nullptr;
}

void NSApplication::windowDidClose(NSWindow&) {
  // Asked once the current work is done, as the toolkit does: a program that closes one window
  // and then shows the next (a selector, then the main window) has not closed its last one.
  core::RunLoop::main().performOnMainThread(
      [this] {
        // One visible window is enough to keep the application running, and here panels count too,
        // unlike in mainWindow().
        for (ui::Window* w : ui::engine().windows())
          if (w->isVisible()) return;
        auto* d = dynamic_cast<NSApplicationDelegate*>(m_delegate);
        if (d && d->applicationShouldTerminateAfterLastWindowClosed(*this)) terminate();
      },
      false);
}

NSObject* NSApplication::targetForAction(const std::string& action, NSObject* target) const {
  // An explicit target is the only candidate: when it does not implement the action the answer is
  // null, with no fallback to the chain.
  if (target) {
    auto* r = dynamic_cast<NSResponder*>(target);
    return r && r->respondsToAction(action) ? target : nullptr;
  }
  NSResponder* found = nullptr;
  auto visit = [&](NSResponder* r) {
    if (!r->respondsToAction(action)) return false;
    found = r;
    return true;
  };
  NSWindow* key = keyWindow();
  if (walkWindow(key, visit)) return found;
  // In a modal session the main window is left out, so an action cannot reach a window behind the
  // modal one.
  NSWindow* main = ui::engine().currentSession() ? nullptr : mainWindow();
  // When one window is both key and main, its chain has already been walked without success.
  if (main != key && walkWindow(main, visit)) return found;
  auto* self = const_cast<NSApplication*>(this);
  // After the windows come the application itself, which answers "terminate:", and last its
  // delegate.
  if (visit(self)) return found;
  if (auto* d = dynamic_cast<NSResponder*>(m_delegate); d && visit(d)) return found;
  return nullptr;
}

bool NSApplication::sendAction(const std::string& action, NSObject* target, NSObject* sender) {
  auto* r = dynamic_cast<NSResponder*>(targetForAction(action, target));
  return r && r->tryToPerform(action, sender);
}

NSModalSession NSApplication::beginModalSessionForWindow(NSWindow* w) {
  return ui::engine().beginModalSession(w);
}

int NSApplication::runModalSession(NSModalSession s) { return ui::engine().runModalSession(s); }

void NSApplication::endModalSession(NSModalSession s) { ui::engine().endModalSession(s); }

int NSApplication::runModalForWindow(NSWindow* w) { return ui::engine().runModalForWindow(w); }

void NSApplication::stopModal() { ui::engine().stopModal(); }

void NSApplication::stopModalWithCode(int code) { ui::engine().stopModalWithCode(code); }

void NSApplication::abortModal() { ui::engine().abortModal(); }

void NSApplication::updateMenus() {
  if (m_mainMenu) m_mainMenu->update();
  for (ui::Window* w : ui::engine().windows())
    if (auto* nw = dynamic_cast<NSWindow*>(w); nw && nw->isVisible() && nw->toolbar())
      nw->toolbar()->validateVisibleItems();
}

void NSApplication::reset() {
  m_delegate = nullptr;
  m_mainMenu = nullptr;
  m_terminated = m_running = m_launched = false;
}

void performOnMainThread(std::function<void()> call, bool waitUntilDone, bool inModalSessions) {
  core::RunLoop::main().performOnMainThread(std::move(call), waitUntilDone, inModalSessions);
}

namespace {

// The application owns what its main interface file made.
class MainNibOwner : public NibOwner {
 public:
  // Names the member the loader connects as "delegate"; it stays null when the interface file
  // makes no such connection.
  MainNibOwner() { outlet("delegate", m_delegate); }
  NSObject* m_delegate = nullptr;
};

}  // namespace

int NSApplicationMain(int, char**, const std::string& mainInterface) {
  core::RunLoop::setMainThread();
  if (!core::Bundle::main()) {
    // The program lives in <bundle>/Contents/MacOS/.
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink does not end the text with a zero byte, so the string is built from the returned
    // length.
    if (n > 0) {
      std::string path(exe, static_cast<size_t>(n));
      // Cuts three path components: "/opt/App/Contents/MacOS/app" becomes "/opt/App".
      for (int i = 0; i < 3 && path.find('/') != std::string::npos; ++i) path.erase(path.rfind('/'));
      core::Bundle::setMain(core::Bundle::open(path));
    }
  }
  // Both are static so that the loaded objects, among them the delegate that NSApp() holds by
  // plain pointer, outlive this call.
  static MainNibOwner owner;
  static LoadedObjects loaded;
  std::string error;
  if (!loadNib(mainInterface, owner, loaded, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  NSApp().setDelegate(owner.m_delegate);
  NSApp().run();
  return 0;
}

}  // namespace appkit
