// A window of the engine: focus, key routing and redraw.
#include "Window.h"

#include <algorithm>
#include <functional>

#include "Engine.h"

namespace ui {

Window::Window() : m_content(std::make_unique<View>("view")) {
  m_content->m_window = this;
  engine().addWindow(this);
}

Window::~Window() { engine().removeWindow(this); }

void Window::setTitle(std::string t) {
  m_title = std::move(t);
  m_needsDisplay = true;
}

void Window::makeKeyAndOrderFront() {
  // The first view of the Tab order takes focus when the window first shows.
  if (!m_visible && !m_first) selectNextKeyView(false);
  m_visible = true;
  m_needsDisplay = true;
  engine().setKeyWindow(this);
}

void Window::orderOut() {
  m_visible = false;
  if (engine().keyWindow() == this) engine().setKeyWindow(nullptr);
}

void Window::close() { orderOut(); }

void Window::center() { m_centered = true; }

bool Window::makeFirstResponder(View* v) {
  if (v == m_first) return true;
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
  std::stable_sort(chain.begin(), chain.end(),
                   [](View* a, View* b) { return a->focusOrder() < b->focusOrder(); });
  auto it = std::find(chain.begin(), chain.end(), m_first);
  size_t n = chain.size();
  size_t i = it == chain.end() ? (backwards ? n - 1 : 0)
                               : (static_cast<size_t>(it - chain.begin()) + (backwards ? n - 1 : 1)) % n;
  makeFirstResponder(chain[i]);
}

View* Window::buttonWithRole(const std::string& role) {
  std::function<View*(View&)> walk = [&](View& v) -> View* {
    if (v.role() == role && v.isReachable()) return &v;
    for (auto& c : v.subviews())
      if (View* f = walk(*c)) return f;
    return nullptr;
  };
  return walk(*m_content);
}

bool Window::keyDown(Key k) {
  if (m_first && m_first->keyDown(k)) return true;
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

void Window::display() {
  m_recorder.clear();
  std::function<void(const View&)> walk = [&](const View& v) {
    if (v.isHidden()) return;
    v.draw(m_recorder);
    for (auto& c : v.subviews()) walk(*c);
  };
  walk(*m_content);
  m_needsDisplay = false;
}

}  // namespace ui
