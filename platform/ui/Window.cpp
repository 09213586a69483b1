// A window of the engine: focus, key routing and redraw.
#include "Window.h"

#include <algorithm>
#include <functional>

#include "Engine.h"

namespace ui {

Window::Window() : m_content(std::make_unique<View>("view")) {
  // Only the root holds the window pointer; other views find the window by climbing to it.
  m_content->m_window = this;
  engine().addWindow(this);
}

Window::~Window() { engine().removeWindow(this); }

void Window::setTitle(std::string t) {
  m_title = std::move(t);
  m_needsDisplay = true;
  // A hidden window sends no notice here; it is announced as Shown once it is ordered in.
  if (m_visible) engine().windowChanged(*this, WindowChange::Title);
}

void Window::setFrame(Rect r) {
  m_frame = r;
  if (m_visible) engine().windowChanged(*this, WindowChange::Frame);
}

void Window::setViewsNeedDisplay() {
  bool was = m_needsDisplay;
  m_needsDisplay = true;
  // Only the change from clean to dirty is announced, so a run of changes before the next
  // display() sends one notice.
  if (!was && m_visible) engine().windowChanged(*this, WindowChange::NeedsDisplay);
}

void Window::makeKeyAndOrderFront() {
  // The first view of the Tab order takes focus when the window first shows.
  if (!m_visible && !m_first) selectNextKeyView(false);
  bool was = m_visible;
  m_visible = true;
  m_needsDisplay = true;
  engine().setKeyWindow(this);
  engine().windowChanged(*this, was ? WindowChange::Ordered : WindowChange::Shown);
}

void Window::orderFront() {
  bool was = m_visible;
  m_visible = true;
  m_needsDisplay = true;
  engine().windowChanged(*this, was ? WindowChange::Ordered : WindowChange::Shown);
}

void Window::orderOut() {
  bool was = m_visible;
  m_visible = false;
  if (engine().keyWindow() == this) engine().setKeyWindow(nullptr);
  if (was) engine().windowChanged(*this, WindowChange::Hidden);
}

void Window::close() {
  // Read before orderOut, which resets m_visible. A visible window thus reports Hidden and then
  // Closed, and closing a hidden one reports neither.
  bool was = m_visible;
  orderOut();
  if (was) engine().windowChanged(*this, WindowChange::Closed);
}

void Window::center() { m_centered = true; }

bool Window::makeFirstResponder(View* v) {
  if (v == m_first) return true;
  // The new view is tested before the old one is asked to resign, so a view that takes no focus
  // does not end the current edit. If the old view refuses, nothing changes. Null skips this test
  // and just drops the focus.
  if (v && !v->acceptsFirstResponder()) return false;
  if (m_first && !m_first->resignFirstResponder()) return false;
  m_first = v;
  if (v) v->becomeFirstResponder();
  m_needsDisplay = true;
  return true;
}

void Window::selectNextKeyView(bool backwards) {
  std::vector<View*> chain;
  std::function<void(View&)> walk = [&](View& v) {
    if (v.focusOrder() > 0 && v.acceptsFirstResponder() && v.isReachable()) chain.push_back(&v);
    for (auto& c : v.subviews()) walk(*c);
  };
  walk(*m_content);
  if (chain.empty()) return;
  // Views with equal focus order keep their order in the tree, because the sort is stable.
  std::stable_sort(chain.begin(), chain.end(),
                   [](View* a, View* b) { return a->focusOrder() < b->focusOrder(); });
  auto it = std::find(chain.begin(), chain.end(), m_first);
  size_t n = chain.size();
  // Without a current place in the chain, Tab starts at the first view and BackTab at the last.
  // Otherwise it wraps: with 3 views, forward from index 2 gives (2 + 1) % 3 = 0, and backwards
  // from 0 gives (0 + 2) % 3 = 2. Adding n - 1 instead of subtracting 1 keeps the unsigned sum
  // from going below zero.
  size_t i = it == chain.end() ? (backwards ? n - 1 : 0)
                               : (static_cast<size_t>(it - chain.begin()) + (backwards ? n - 1 : 1)) % n;
  makeFirstResponder(chain[i]);
}

View* Window::buttonWithRole(const std::string& role) {
  std::function<View*(View&)> walk = [&](View& v) -> View* {
    // A disabled or hidden button is passed over, and the search goes on to another with the same
    // role.
    if (v.role() == role && v.isReachable()) return &v;
    for (auto& c : v.subviews())
      if (View* f = walk(*c)) return f;
    return nullptr;
  };
  return walk(*m_content);
}

bool Window::keyDown(Key k, unsigned modifiers) {
  // The focused view has first call on the key, so it can use Return or Escape itself before a
  // button gets it.
  if (m_first && m_first->keyDown(k, modifiers)) return true;
  switch (k) {
    case Key::Tab:
    case Key::BackTab:
      selectNextKeyView(k == Key::BackTab);
      return true;
    case Key::Return:
    case Key::Enter:
      if (View* b = buttonWithRole("default")) return b->performClick();
      return false;
    case Key::Escape:
      if (View* b = buttonWithRole("cancel")) return b->performClick();
      return false;
    default:
      return false;
  }
}

View* Window::trackingView() const {
  // The view may have gone from the tree since it was pressed.
  std::function<bool(const View&)> holds = [&](const View& v) {
    // Only addresses are compared, so m_tracking is not dereferenced until it has been found in
    // the tree; the pressed view may have been destroyed.
    if (&v == m_tracking) return true;
    for (auto& c : v.subviews())
      if (holds(*c)) return true;
    return false;
  };
  return m_tracking && holds(*m_content) ? m_tracking : nullptr;
}

bool Window::deliver(const InputEvent& e) {
  using T = InputEvent::Type;
  switch (e.type) {
    case T::PointerDown: {
      View* v = hitTest(*this, e.x, e.y);
      // Cleared before the early returns, so a refused press leaves no earlier view tracking the
      // pointer.
      m_tracking = nullptr;
      if (!v || !v->isReachable()) return false;
      // A field that cannot end its edit keeps the focus, and the press goes nowhere.
      if (v->acceptsFirstResponder() && !makeFirstResponder(v)) return false;
      m_tracking = v;
      // mouseDown's answer is not used: once a reachable view is hit and the focus allows it, the
      // press counts as taken.
      v->mouseDown(e);
      return true;
    }
    case T::PointerDragged: {
      View* t = trackingView();
      return t && t->mouseDragged(e);
    }
    case T::PointerUp: {
      View* t = trackingView();
      // The tracking ends before any handler runs, so events delivered from inside one find no
      // press under way.
      m_tracking = nullptr;
      if (!t) return false;
      View* under = hitTest(*this, e.x, e.y);
      bool dropped = false;
      // The drop is offered to the view under the pointer and then to its ancestors until one
      // accepts. A release over the pressed view itself is no drop.
      if (under && under != t && under->isReachable())
        for (View* d = under; d && !dropped; d = d->superview()) dropped = d->acceptDrop(*t, e);
      // The source hears the release either way: its drag is over.
      bool took = t->mouseUp(e);
      return dropped || took;
    }
    case T::PointerMoved: {
      View* v = hitTest(*this, e.x, e.y);
      return v && v->mouseMoved(e);
    }
    case T::Scroll:
      // Scrolling climbs from the view hit until one takes it, so a list can scroll while the
      // pointer is over something inside it.
      for (View* v = hitTest(*this, e.x, e.y); v; v = v->superview())
        if (v->isReachable() && v->scrollWheel(e)) return true;
      return false;
    case T::Key:
      // Text with command or control held is a shortcut and is not inserted, even when the view
      // does not take it.
      if (!e.text.empty() && (e.modifiers & (kCommand | kControl)))
        return m_first && m_first->keyEquivalent(e.text, e.modifiers);
      if (!e.text.empty()) return m_first && m_first->insertText(e.text);
      return keyDown(e.key, e.modifiers);
  }
  return false;
}

void Window::display() {
  m_recorder.clear();
  std::function<void(const View&)> walk = [&](const View& v) {
    // Returning here leaves out the whole subtree, so children of a hidden view are not recorded
    // either.
    if (v.isHidden()) return;
    v.draw(m_recorder);
    for (auto& c : v.subviews()) walk(*c);
  };
  walk(*m_content);
  // With the mark reset, the next setViewsNeedDisplay announces a redraw again.
  m_needsDisplay = false;
}

}  // namespace ui
