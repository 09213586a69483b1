// A window of the engine: title, frame, its view tree, keyboard focus and its recorded drawing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Look.h"
#include "Recorder.h"
#include "View.h"

namespace ui {

// A top-level window; the toolkit façades derive from it.
class Window {
 public:
  Window();
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The name of the window in its interface file.
  const std::string& name() const { return m_name; }
  void setName(std::string n) { m_name = std::move(n); }
  const std::string& title() const { return m_title; }
  void setTitle(std::string t);
  Rect frame() const { return m_frame; }
  void setFrame(Rect r);
  // Style word from the interface file ("titled", "panel", "utility", ...).
  const std::string& style() const { return m_style; }
  void setStyle(std::string s) { m_style = std::move(s); }
  // Modality from the interface file ("application", "sheet", or empty for a modeless window).
  const std::string& modality() const { return m_modality; }
  void setModality(std::string m) { m_modality = std::move(m); }

  // Minimum and maximum sizes and resizability from the interface file.
  const WindowLook& windowLook() const { return m_windowLook; }
  void setWindowLook(WindowLook l) { m_windowLook = l; }

  // The root of the view tree.
  View& contentView() { return *m_content; }
  // The first view with the identifier, or null.
  View* find(const std::string& identifier) { return m_content->find(identifier); }

  bool isVisible() const { return m_visible; }
  // Shows the window in front and makes it the key window.
  void makeKeyAndOrderFront();
  // Shows the window in front, leaving the key window as it is (sheets).
  void orderFront();
  // Hides the window.
  void orderOut();
  // Hides the window for good; the owner may delete it afterwards.
  virtual void close();
  // Centres the window on the (virtual) screen.
  void center();
  bool isCentered() const { return m_centered; }

  // Keyboard focus.
  View* firstResponder() const { return m_first; }
  // Moves focus to the view (null: to the window); false when the current one refuses to give it up.
  bool makeFirstResponder(View* v);
  // Drops the focus without asking the focused view (it is leaving the window's tree).
  void clearFirstResponder() {
    m_first = nullptr;
    m_needsDisplay = true;
  }
  // Moves focus along the Tab order.
  void selectNextKeyView(bool backwards);
  // The reachable view with the role "default" or "cancel", or null.
  View* buttonWithRole(const std::string& role);

  // Routes a key: to the focused view, then Tab order, default and cancel buttons.
  virtual bool keyDown(Key k, unsigned modifiers = 0);
  // Routes an input event the engine let through: pointer events to the view under the point (or
  // the one tracking a drag), committed text to the focused view, keys along the key chain.
  virtual bool deliver(const InputEvent& e);
  // The view that took the last press and gets its drags and release; null when none.
  View* trackingView() const;

  // Drawing: marked by views, redrawn by the engine at the end of a pass.
  void setViewsNeedDisplay();
  bool needsDisplay() const { return m_needsDisplay; }
  void display();
  const Recorder& recorder() const { return m_recorder; }

 private:
  std::string m_name, m_title, m_style, m_modality;
  Rect m_frame;
  WindowLook m_windowLook;
  std::unique_ptr<View> m_content;
  View* m_first = nullptr;
  View* m_tracking = nullptr;
  bool m_visible = false, m_centered = false, m_needsDisplay = true;
  Recorder m_recorder;
};

}  // namespace ui
