// Views and controls as plain objects with state; the toolkit façades derive from them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Geometry.h"
#include "Input.h"
#include "Look.h"
#include "Recorder.h"

namespace ui {

class Window;

// A view or control: its state as the interface file and the program set it, and the hooks through
// which the engine hands it input.
class View {
 public:
  explicit View(std::string kind = "view");
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // The kind named in the interface file ("button", "text", "table", ...).
  const std::string& kind() const { return m_kind; }
  // Outlet name (AppKit) or control ID "SIGN:n" (Carbon) that identifies the view in its window.
  const std::string& identifier() const { return m_identifier; }
  void setIdentifier(std::string id) { m_identifier = std::move(id); }

  // The frame relative to the superview, as the interface file pins it.
  Rect frame() const { return m_frame; }
  // The frame in the window's content coordinates; the root view covers the content area.
  Rect frameInWindow() const;
  // True when the point (in window content coordinates) lies inside the view's frame.
  bool containsPoint(double x, double y) const;
  void setFrame(Rect r) {
    m_frame = r;
    setNeedsDisplay();
  }
  const std::string& title() const { return m_title; }
  virtual void setTitle(std::string t) {
    m_title = std::move(t);
    setNeedsDisplay();
  }
  const std::string& stringValue() const { return m_string; }
  virtual void setStringValue(std::string s) {
    m_string = std::move(s);
    setNeedsDisplay();
  }
  virtual double doubleValue() const { return m_value; }
  virtual void setDoubleValue(double v) {
    m_value = v;
    setNeedsDisplay();
  }
  virtual int intValue() const { return static_cast<int>(m_value); }
  double minValue() const { return m_min; }
  double maxValue() const { return m_max; }
  void setMinValue(double v) { m_min = v; }
  void setMaxValue(double v) { m_max = v; }
  int tag() const { return m_tag; }
  void setTag(int t) { m_tag = t; }
  bool isEnabled() const { return m_enabled; }
  virtual void setEnabled(bool e) {
    m_enabled = e;
    setNeedsDisplay();
  }
  bool isHidden() const { return m_hidden; }
  void setHidden(bool h) {
    m_hidden = h;
    setNeedsDisplay();
  }
  // Action selector name and target ("File's Owner", "First Responder", or an outlet name).
  const std::string& actionName() const { return m_action; }
  void setActionName(std::string a) { m_action = std::move(a); }
  const std::string& targetName() const { return m_target; }
  void setTargetName(std::string t) { m_target = std::move(t); }
  // "default" (Return) or "cancel" (Escape), or empty.
  const std::string& role() const { return m_role; }
  void setRole(std::string r) { m_role = std::move(r); }
  // Position in the window's Tab order; 0 means not in it.
  int focusOrder() const { return m_focusOrder; }
  void setFocusOrder(int n) { m_focusOrder = n; }

  // Fonts, text layout, colours and images from the interface file.
  const Look& look() const { return m_look; }
  void setLook(Look l) {
    m_look = std::move(l);
    setNeedsDisplay();
  }

  // Tree of views.
  View* superview() const { return m_parent; }
  const std::vector<std::unique_ptr<View>>& subviews() const { return m_children; }
  View* addSubview(std::unique_ptr<View> v);
  // Takes a child out of the tree and hands it back (a print dialog returns a pane's view to its pane);
  // the window's focus leaves it. Null when it is no child.
  std::unique_ptr<View> removeSubview(View* child);
  // Moves a child to another place among its siblings (clamped to the last place).
  void moveSubview(View* child, size_t index);
  // The first view of this subtree with the identifier, or null.
  View* find(const std::string& identifier);
  Window* window() const;

  // Marks the window for a redraw at the end of the pass.
  void setNeedsDisplay();

  // True when the view may be shown, reached and used: enabled and not hidden, nor any ancestor.
  bool isReachable() const;

  // Input hooks; each answers whether the view took the input.
  virtual bool acceptsFirstResponder() const { return false; }
  // Whether the view takes typed text only from Roman input sources; a display host picks its input
  // method by it while the view has the focus.
  virtual bool acceptsOnlyRomanInput() const { return false; }
  virtual bool performClick() { return false; }
  virtual bool insertText(const std::string&) { return false; }
  virtual bool keyDown(Key, unsigned /*modifiers*/) { return false; }
  // A command-key shortcut with its character ("a" select all, "x" cut, "c" copy, "v" paste).
  virtual bool keyEquivalent(const std::string& /*ch*/, unsigned /*modifiers*/) { return false; }
  // Pointer hooks, points in window coordinates. The view pressed tracks the pointer: it gets the
  // drags and the release, wherever they are; by default a release inside the view clicks it.
  virtual bool mouseDown(const InputEvent&) { return false; }
  virtual bool mouseDragged(const InputEvent&) { return false; }
  virtual bool mouseUp(const InputEvent& e);
  virtual bool mouseMoved(const InputEvent&) { return false; }
  virtual bool scrollWheel(const InputEvent&) { return false; }
  // A drag that started in another view ends on this one; true when it takes what was dragged.
  virtual bool acceptDrop(View& /*source*/, const InputEvent&) { return false; }
  // Where a person presses to hit the row (-1: the space below the last row), scrolling it into view
  // first; false when the view has no rows or no such place.
  virtual bool pointForRow(int /*row*/, double* /*x*/, double* /*y*/) { return false; }
  // False for views that handle the points over their subviews themselves (a table's columns).
  virtual bool hitsSubviews() const { return true; }
  // Chooses an item of a pop-up or matrix by its title.
  virtual bool chooseItem(const std::string&) { return false; }
  // Called as focus arrives or leaves; a view may refuse to leave (an edit that cannot end).
  virtual void becomeFirstResponder() {}
  virtual bool resignFirstResponder() { return true; }

  // Records the view itself (not its subviews).
  virtual void draw(Recorder& r) const;

 private:
  friend class Window;
  std::string m_kind;
  std::string m_identifier;
  Rect m_frame;
  std::string m_title, m_string;
  double m_value = 0, m_min = 0, m_max = 0;
  int m_tag = 0;
  bool m_enabled = true, m_hidden = false;
  std::string m_action, m_target, m_role;
  int m_focusOrder = 0;
  Look m_look;
  View* m_parent = nullptr;
  Window* m_window = nullptr;  // set on the root view only
  std::vector<std::unique_ptr<View>> m_children;
};

}  // namespace ui
