// The live display hosts' common part: the display choice, window sync and input hand-over.
#include "display/Host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/runloop.h"
#include "render/Render.h"
#include "ui/Backend.h"
#include "ui/Engine.h"
#include "ui/Input.h"

namespace display {

namespace {

// Holds what the hosts share: it keeps a map from engine windows to native windows in step and
// carries input the other way. Changes flow through WindowSync::sync, called at the end of
// run-loop passes once attached and from the backend callbacks that useAsDisplay registers. Input
// and close requests are queued on the main run loop, and each checks that its window still exists
// before touching it. The current display sync and the close command are process-wide state.
bool nonEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Empty until setCloseCommand is called; postClose then falls back to the window's own close.
std::function<void(ui::Window&)>& closeCommand() {
  static std::function<void(ui::Window&)> c;
  return c;
}

}  // namespace

void keepPicture(ui::Window& w, const render::Image& image) {
  const char* folder = std::getenv("SUITE_WINDOW_PICTURES");
  // The variable is read on every paint, and an unset or empty one turns the pictures off.
  if (!folder || !*folder) return;
  std::string name = w.name().empty() ? w.title() : w.name();
  // A separator in the name would point into another folder: a window titled "a/b" is kept as
  // a_b.png.
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  std::string error;
  if (!render::writePng(image, std::string(folder) + "/" + name + ".png", &error))
    std::fprintf(stderr, "display: %s\n", error.c_str());
}

// A variable set to nothing counts as unset. With both set, as is common on a Wayland desktop, the
// answer is Wayland.
Kind kindFromEnvironment() {
  if (nonEmpty("WAYLAND_DISPLAY")) return Kind::Wayland;
  if (nonEmpty("DISPLAY")) return Kind::X11;
  return Kind::None;
}

// The sync that the registered backend callbacks act on. They look it up on every call and do
// nothing while it is null.
WindowSync* WindowSync::s_display = nullptr;

WindowSync::~WindowSync() {
  // The hook captures this, so it must be gone before the object is. The native windows are
  // destroyed after this body, when members go.
  if (m_hook) core::RunLoop::main().removeEndOfPassHook(m_hook);
  if (s_display == this) {
    s_display = nullptr;
    ui::useDisplay("");
  }
}

void WindowSync::useAsDisplay(const char* name) {
  s_display = this;
  // Captures nothing and reads s_display instead, so the registered backend may outlast this
  // object.
  auto sync = [](ui::Window&) {
    if (s_display) s_display->sync();
  };
  ui::registerBackend(ui::Backend{name, sync, sync, sync,
                                  [](ui::Window& w) {
                                    if (!s_display) return;
                                    // Syncing first gives a window that has only just become
                                    // visible its native window, so there is something to raise.
                                    s_display->sync();
                                    if (NativeWindow* n = s_display->native(&w)) n->raise();
                                  },
                                  sync, sync,
                                  [](ui::Window& w) {
                                    // A repaint request only marks the native window; a window
                                    // without one is painted when it is first shown.
                                    if (NativeWindow* n = s_display ? s_display->native(&w) : nullptr)
                                      n->invalidate();
                                  },
                                  [](ui::Window& w, bool modal) {
                                    if (!s_display) return;
                                    s_display->sync();
                                    if (NativeWindow* n = s_display->native(&w))
                                      n->setModal(s_display->parentOf(&w), modal);
                                  }});
  ui::useDisplay(name);
}

void WindowSync::attach() {
  // A hook number of 0 means not attached, so a second call adds no second hook.
  if (!m_hook) m_hook = core::RunLoop::main().addEndOfPassHook([this] { sync(); });
}

// Compares addresses and never reads through w, which is why a pointer to a deleted window may be
// passed in.
ui::Window* WindowSync::alive(ui::Window* w) {
  const auto& all = ui::engine().windows();
  return std::find(all.begin(), all.end(), w) != all.end() ? w : nullptr;
}

NativeWindow* WindowSync::native(ui::Window* w) const {
  auto it = m_entries.find(w);
  return it == m_entries.end() ? nullptr : it->second.native.get();
}

NativeWindow* WindowSync::parentOf(ui::Window* w) const {
  const auto& all = ui::engine().windows();
  // Walks from the end, where the topmost window stands. With A, B and C open and C asking, B is
  // the parent if it is visible and has a native window, else A.
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (*it != w && (*it)->isVisible())
      if (NativeWindow* n = native(*it)) return n;
  return nullptr;
}

void WindowSync::sync() {
  // Windows the engine no longer has are gone for good.
  for (auto it = m_entries.begin(); it != m_entries.end();)
    it = alive(it->first) ? std::next(it) : m_entries.erase(it);
  ui::Engine& e = ui::engine();
  for (ui::Window* w : e.windows()) {
    auto it = m_entries.find(w);
    if (it == m_entries.end()) {
      if (!w->isVisible()) continue;  // made on first show only
      std::unique_ptr<NativeWindow> n = m_make(*w);
      // A factory may decline; no entry is stored, so the next sync tries again.
      if (!n) continue;
      it = m_entries.emplace(w, Entry{std::move(n), false, {}, {}}).first;
    }
    Entry& entry = it->second;
    // The entry remembers what was last sent, so an unchanged title or size costs no native call.
    // Both go out before show, so the window appears with them in place.
    if (entry.title != w->title()) {
      entry.title = w->title();
      entry.native->setTitle(entry.title);
    }
    ui::Rect f = w->frame();
    if (f.width != entry.frame.width || f.height != entry.frame.height)
      entry.native->setSize(f.width, f.height);
    entry.frame = f;
    if (w->isVisible() && !entry.shown) {
      entry.native->show(w->modality().empty() ? nullptr : parentOf(w));
      entry.shown = true;
    } else if (!w->isVisible() && entry.shown) {
      entry.native->hide();
      entry.shown = false;
    }
    // Every shown window is marked on each sync, whether or not anything in it changed.
    if (entry.shown) entry.native->invalidate();
  }
}

// The event is copied into the call. Its window may close while the call waits, hence the check
// when it runs.
void post(ui::InputEvent e) {
  core::RunLoop::main().performOnMainThread(
      [e] {
        if (!WindowSync::alive(e.window)) return;
        ui::deliverFromHost(e);
      },
      false, true);
}

void setCloseCommand(std::function<void(ui::Window&)> close) { closeCommand() = std::move(close); }

void postClose(ui::Window* w) {
  core::RunLoop::main().performOnMainThread(
      [w] {
        if (!WindowSync::alive(w)) return;
        // Read when the call runs, not when the button was pressed, so a session begun in between
        // counts.
        ui::ModalSession* s = ui::engine().currentSession();
        // Input that a modal session keeps out cannot close a window behind it either.
        if (s && s->window != w) return;
        if (closeCommand())
          closeCommand()(*w);
        else
          w->close();
      },
      false, true);
}

}  // namespace display
