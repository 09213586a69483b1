// Views and controls as plain objects with state.
#include "View.h"

#include <algorithm>

#include "Window.h"

namespace ui {

View::View(std::string kind) : m_kind(std::move(kind)) {}

View::~View() = default;

View* View::addSubview(std::unique_ptr<View> v) {
  v->m_parent = this;
  m_children.push_back(std::move(v));
  setNeedsDisplay();
  return m_children.back().get();
}

std::unique_ptr<View> View::removeSubview(View* child) {
  for (auto it = m_children.begin(); it != m_children.end(); ++it) {
    if (it->get() != child) continue;
    // The focus is dealt with while the child is still attached. Climbing from the focused view
    // finds out whether it is the child or lies anywhere inside it.
    if (Window* w = window(); w && w->firstResponder()) {
      for (View* v = w->firstResponder(); v; v = v->superview())
        if (v == child) {
          // A view may refuse to give up the focus; it is then cleared by force, so the window
          // does not keep pointing into a removed subtree.
          if (!w->makeFirstResponder(nullptr)) w->clearFirstResponder();
          break;
        }
    }
    // Ownership moves out before the erase, which would otherwise destroy the child.
    std::unique_ptr<View> out = std::move(*it);
    m_children.erase(it);
    out->m_parent = nullptr;
    setNeedsDisplay();
    return out;
  }
  return nullptr;
}

void View::moveSubview(View* child, size_t index) {
  // A move keeps the view in the window, so its focus stays: no removeSubview here.
  auto it =
      std::find_if(m_children.begin(), m_children.end(), [&](const auto& c) { return c.get() == child; });
  if (it == m_children.end()) return;
  std::unique_ptr<View> v = std::move(*it);
  m_children.erase(it);
  // The index counts the siblings without the child: in A B C, moving A to 1 gives B A C, and 9
  // puts it last.
  m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(std::min(index, m_children.size())),
                    std::move(v));
  setNeedsDisplay();
}

View* View::find(const std::string& identifier) {
  // Unnamed views have an empty identifier, so an empty search matches nothing.
  if (!identifier.empty() && m_identifier == identifier) return this;
  for (auto& c : m_children)
    if (View* f = c->find(identifier)) return f;
  return nullptr;
}

Window* View::window() const {
  const View* v = this;
  while (v->m_parent) v = v->m_parent;
  return v->m_window;
}

Rect View::frameInWindow() const {
  if (!m_parent) {
    Window* w = window();
    return w ? Rect{0, 0, w->frame().width, w->frame().height} : Rect{0, 0, m_frame.width, m_frame.height};
  }
  Rect r = m_frame;
  // The sum stops below the root, whose own origin does not count: x 10 inside a box at x 30 gives
  // 40.
  for (const View* p = m_parent; p->m_parent; p = p->m_parent) {
    r.x += p->m_frame.x;
    r.y += p->m_frame.y;
  }
  return r;
}

bool View::containsPoint(double x, double y) const {
  Rect f = frameInWindow();
  // The right and bottom edges are outside, so adjoining views share no point.
  return x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height;
}

void View::setNeedsDisplay() {
  if (Window* w = window()) w->setViewsNeedDisplay();
}

bool View::isReachable() const {
  for (const View* v = this; v; v = v->m_parent)
    if (!v->m_enabled || v->m_hidden) return false;
  return true;
}

// Releasing outside the view cancels the click.
bool View::mouseUp(const InputEvent& e) { return containsPoint(e.x, e.y) && performClick(); }

void View::draw(Recorder& r) const {
  // Plain containers leave no operation.
  if (m_kind == "view") return;
  r.add({m_identifier, m_kind, frameInWindow(), m_title.empty() ? m_string : m_title, m_value, m_enabled});
}

}  // namespace ui
