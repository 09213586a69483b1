// Hit testing and the delivery of input events to windows.
#include "Input.h"

#include <algorithm>
#include <utility>

#include "Engine.h"
#include "Pasteboard.h"
#include "View.h"
#include "Window.h"

namespace ui {

namespace {

View* hitIn(View& v, double x, double y) {
  if (v.isHidden()) return nullptr;
  if (v.hitsSubviews())
    // The last subview is drawn last, on top of its siblings.
    for (auto it = v.subviews().rbegin(); it != v.subviews().rend(); ++it)
      if (View* hit = hitIn(**it, x, y)) return hit;
  return v.superview() && v.containsPoint(x, y) ? &v : nullptr;
}

bool within(const View* v, const View& ancestor) {
  for (; v; v = v->superview())
    if (v == &ancestor) return true;
  return false;
}

std::string nameOf(const View& v) {
  return v.identifier().empty() ? "a " + v.kind() : "\"" + v.identifier() + "\"";
}

}  // namespace

Pasteboard& generalPasteboard() {
  static Pasteboard p;
  return p;
}

Pasteboard& dragPasteboard() {
  static Pasteboard p;
  return p;
}

View* hitTest(Window& w, double x, double y) {
  View& root = w.contentView();
  if (!root.containsPoint(x, y)) return nullptr;
  View* hit = hitIn(root, x, y);
  return hit ? hit : &root;
}

std::string whyUnreachable(const View& v, double x, double y) {
  Window* w = v.window();
  if (!w || !w->isVisible()) return "its window is not shown";
  if (!v.isReachable()) return "\"" + v.identifier() + "\" is disabled or hidden";
  if (!w->contentView().containsPoint(x, y)) return nameOf(v) + " is outside its window";
  View* hit = hitTest(*w, x, y);
  if (!within(hit, v)) return nameOf(v) + " is covered by " + (hit ? nameOf(*hit) : "nothing");
  return {};
}

bool deliver(const InputEvent& e) {
  Window* w = e.window;
  Engine& eng = engine();
  if (!w || !w->isVisible()) return false;
  // A sheet takes the input its window would, were it not covered by it.
  Window* owner = eng.sheetParent(w);
  if (ModalSession* s = eng.currentSession(); s && s->window != (owner ? owner : w)) return false;
  if (eng.hasSheet(w)) {
    // Keys typed into a window go to its sheet (the host may keep the focus on the window itself).
    Window* sheet = eng.shownSheetOf(w);
    if (!sheet || e.type != InputEvent::Type::Key) return false;
    InputEvent forwarded = e;
    forwarded.window = sheet;
    return sheet->deliver(forwarded);
  }
  return w->deliver(e);
}

namespace {
Window* g_hostHeld = nullptr;
PointerTap& pointerTap() {
  static PointerTap tap;
  return tap;
}
}  // namespace

bool deliverFromHost(const InputEvent& e) {
  using T = InputEvent::Type;
  if (e.type == T::PointerDown && e.button == 0) g_hostHeld = e.window;
  if (e.type == T::PointerUp && e.button == 0) g_hostHeld = nullptr;
  // Copied: a tap may remove itself while it runs.
  if (PointerTap tap = pointerTap(); tap && e.isPointer() && tap(e)) return true;
  return deliver(e);
}

Window* hostPointerHeld() {
  const auto& all = engine().windows();
  if (g_hostHeld && std::find(all.begin(), all.end(), g_hostHeld) == all.end()) g_hostHeld = nullptr;
  return g_hostHeld;
}

PointerTap setPointerTap(PointerTap tap) { return std::exchange(pointerTap(), std::move(tap)); }

}  // namespace ui
