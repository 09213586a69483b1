// The live display hosts' common part: which display a program has, and one engine window kept in
// step with one native window of a host.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ui/Input.h"
#include "ui/Window.h"

namespace render {
class Image;
}

namespace display {

// The message a program with windows gives on standard error when it has none to show them on.
inline constexpr const char* kNoDisplay = "no display";

// Which live display the environment names: WAYLAND_DISPLAY first, then DISPLAY.
enum class Kind { None, Wayland, X11 };
Kind kindFromEnvironment();

// One native window of a host: what the host does to it when its engine window changes.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  // Makes the window visible in front (transient for `parent` when it is modal and has one).
  virtual void show(NativeWindow* parent) = 0;
  virtual void hide() = 0;
  virtual void setTitle(const std::string& title) = 0;
  // The content size in points.
  virtual void setSize(double width, double height) = 0;
  // Asks for a repaint of the whole content (the host paints through the renderer later).
  virtual void invalidate() = 0;
  // Brings the window in front of the others.
  virtual void raise() {}
  // A modal session of the window began (transient for `parent`, when there is one) or ended.
  virtual void setModal(NativeWindow* parent, bool modal) = 0;
};

// Keeps a host's native windows in step with the engine's windows after every pass: created when an
// engine window first shows, shown, hidden, retitled, resized, repainted, and destroyed with it.
class WindowSync {
 public:
  using Factory = std::function<std::unique_ptr<NativeWindow>(ui::Window&)>;
  explicit WindowSync(Factory make) : m_make(std::move(make)) {}
  ~WindowSync();
  WindowSync(const WindowSync&) = delete;
  WindowSync& operator=(const WindowSync&) = delete;

  // Brings every native window up to date with its engine window.
  void sync();
  // Hooks sync() to the end of every run-loop pass; undone by the destructor.
  void attach();
  // The engine window still alive behind a native window's pointer, or null when it is gone.
  static ui::Window* alive(ui::Window* w);
  // The native window of an engine window, or null.
  NativeWindow* native(ui::Window* w) const;
  // Makes this sync the engine's display under the name: the engine's window operations (show,
  // hide, close, order, title, frame, needs display, modality) reach its native windows.
  void useAsDisplay(const char* name);

 private:
  struct Entry {
    std::unique_ptr<NativeWindow> native;
    bool shown = false;
    std::string title;
    ui::Rect frame;
  };
  // The topmost other visible window's native window: a modal window's parent.
  NativeWindow* parentOf(ui::Window* w) const;
  static WindowSync* s_display;
  Factory m_make;
  std::map<ui::Window*, Entry> m_entries;
  int m_hook = 0;
};

// With SUITE_WINDOW_PICTURES naming a folder, keeps a window's last painted pixels there as
// "<name>.png" (its interface name, else its title): what the display checks and the main job hold
// a screenshot taken from the X server against.
void keepPicture(ui::Window& w, const render::Image& image);

// Hands an input event from a host to the engine as the run loop's next main-thread call (taken in
// modal sessions too: the engine itself refuses input a modal session or sheet keeps out).
void post(ui::InputEvent e);

// The command a host's close button gives a window: the toolkit façade's close path (asking the
// delegate), else the engine window's own close().
void setCloseCommand(std::function<void(ui::Window&)> close);
// Posts the close command for the window.
void postClose(ui::Window* w);

}  // namespace display
