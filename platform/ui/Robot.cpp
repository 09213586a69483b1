// The test robot's steps and state readers.
#include "Robot.h"

#include <algorithm>
#include <vector>

#include "core/runloop.h"

namespace ui {

namespace {

// Splits a text into its UTF-8 characters, as a keyboard would send them one by one.
std::vector<std::string> splitCharacters(const std::string& text) {
  // A character begins at one byte and runs on through the continuation bytes, those of the form
  // 10xxxxxx. For "é", bytes C3 A9, the second gives A9 & C0 = 80, so n becomes 2 and both bytes
  // leave as one string. Since n starts at 1, the loop moves on even over malformed bytes.
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

Robot::Robot() { engine().attachRobot(); }

Robot::~Robot() { engine().detachRobot(); }

// A named window wins; otherwise the modal session's window goes before the key window. The result
// may be null, so callers check it before use.
Window* Robot::target(const std::string& window) {
  Engine& e = engine();
  if (!window.empty()) return e.findWindow(window);
  if (ModalSession* s = e.currentSession()) return s->window;
  return e.keyWindow();
}

View& Robot::reach(const std::string& window, const std::string& outlet, const std::string& what) {
  Window* w = target(window);
  engine().checkReachable(w, what);
  View* v = w->find(outlet);
  // The lines below dereference v, so this code counts on fail not returning.
  if (!v) engine().fail(what + ": \"" + w->title() + "\" has no view \"" + outlet + "\"");
  if (!v->isReachable()) engine().fail(what + ": \"" + outlet + "\" is disabled or hidden");
  return *v;
}

// Nothing acts here: the action runs when a pass takes the step. By then the caller's arguments
// may be gone, which is why the steps capture their strings by value.
void Robot::queue(std::string what, std::function<void()> act) {
  engine().queueStep(Step{std::move(what), std::move(act)});
}

namespace {

bool shown(Window* w) {
  const auto& all = engine().windows();
  // The pointer is looked up in the engine's list before it is dereferenced, because a handler may
  // have destroyed the window. Swapping the two tests would read a dead window.
  return std::find(all.begin(), all.end(), w) != all.end() && w->isVisible();
}

InputEvent pointer(InputEvent::Type t, Window* w, double x, double y, int clicks, int button = 0) {
  InputEvent e;
  e.type = t;
  e.window = w;
  e.x = x;
  e.y = y;
  e.clickCount = clicks;
  e.button = button;
  return e;
}

// A press and release at the point; true when both were taken. The press's handlers may close the
// window: then the release has nothing to reach, as with a real mouse.
bool pressAndRelease(Window* w, double x, double y, int clicks, int button = 0) {
  bool took = deliver(pointer(InputEvent::Type::PointerDown, w, x, y, clicks, button));
  if (!shown(w)) return took;
  // deliver stands before `took` so that the release is sent even when the press was refused; the
  // other order would skip it.
  return deliver(pointer(InputEvent::Type::PointerUp, w, x, y, clicks, button)) && took;
}

// The key event of committed text or of a key, for the window.
InputEvent keyEvent(Window* w, Key k, std::string text, unsigned modifiers) {
  InputEvent e;
  e.type = InputEvent::Type::Key;
  e.window = w;
  e.key = k;
  // Window::deliver looks at the text first: with text the event is an insertion or a shortcut,
  // and only with empty text does the key count.
  e.text = std::move(text);
  e.modifiers = modifiers;
  return e;
}

}  // namespace

View& Robot::reachAt(const std::string& window, const std::string& outlet, const std::string& what, double* x,
                     double* y) {
  View& v = reach(window, outlet, what);
  // The point is the centre of the frame: one at 20,40 measuring 80 by 24 gives 60,52.
  Rect f = v.frameInWindow();
  *x = f.x + f.width / 2;
  *y = f.y + f.height / 2;
  // Being enabled and visible is not enough, so the point itself is checked too, before any event
  // is sent.
  if (std::string why = whyUnreachable(v, *x, *y); !why.empty()) engine().fail(what + ": " + why);
  return v;
}

void Robot::focus(View& v, double x, double y, const std::string& what) {
  Window* w = v.window();
  // A field that has the focus keeps its caret: one types on; another is clicked first.
  if (w->firstResponder() != &v) pressAndRelease(w, x, y, 1);
  // The click's own result is ignored; what counts is who has the focus afterwards. shown comes
  // first because the click's handlers may have closed the window.
  if (!shown(w) || w->firstResponder() != &v) engine().fail(what + ": the field takes no focus");
}

Robot& Robot::click(const std::string& window, const std::string& outlet) {
  std::string what = "click " + outlet;
  queue(what, [=] {
    double x, y;
    View& v = reachAt(window, outlet, what, &x, &y);
    // For a view with the default mouseUp, the release is taken only if performClick returns true,
    // so a view that ignores clicks fails the step.
    if (!pressAndRelease(v.window(), x, y, 1)) engine().fail(what + ": the view takes no clicks");
  });
  return *this;
}

Robot& Robot::type(const std::string& outlet, const std::string& text) {
  std::string what = "type into " + outlet;
  queue(what, [=] {
    double x, y;
    View& v = reachAt({}, outlet, what, &x, &y);
    focus(v, x, y, what);
  });
  // The focusing click is a step of its own, followed by one step for each character: "ab" queues
  // three steps, and an empty text only focuses the field.
  for (const std::string& ch : splitCharacters(text)) {
    queue(what + " \"" + ch + "\"", [=] {
      // The window is resolved again for each character, since handlers of an earlier one may have
      // opened or closed a window. The character goes to whatever has the focus there, not to the
      // outlet by name.
      Window* w = target({});
      engine().checkReachable(w, what);
      deliver(keyEvent(w, Key::None, ch, 0));  // a refused character is simply not taken
    });
  }
  return *this;
}

Robot& Robot::paste(const std::string& outlet, const std::string& text) {
  std::string what = "paste into " + outlet;
  queue(what, [=] {
    double x, y;
    View& v = reachAt({}, outlet, what, &x, &y);
    focus(v, x, y, what);
    // The whole text travels in one event, so the field gets a single insertText call. Whether it
    // took the text is not checked.
    deliver(keyEvent(v.window(), Key::None, text, 0));
  });
  return *this;
}

Robot& Robot::press(Key k, unsigned modifiers) {
  // The key's numeric value is the index here, so the names must stay in the order of the Key
  // values and cover each of them.
  static const char* names[] = {"Return", "Enter", "Escape", "Tab", "BackTab",       "Up",  "Down", "Delete",
                                "Left",   "Right", "Home",   "End", "ForwardDelete", "None"};
  std::string what = std::string("press ") + names[static_cast<int>(k)];
  queue(what, [=] {
    Window* w = target({});
    engine().checkReachable(w, what);
    deliver(keyEvent(w, k, {}, modifiers));
  });
  return *this;
}

Robot& Robot::shortcut(const std::string& ch, unsigned modifiers) {
  std::string what = "press command-" + ch;
  queue(what, [=] {
    Window* w = target({});
    engine().checkReachable(w, what);
    // The command bit makes Window::deliver route the character to keyEquivalent instead of
    // inserting it as text.
    deliver(keyEvent(w, Key::None, ch, modifiers | kCommand));
  });
  return *this;
}

void Robot::clickRow(const std::string& outlet, int row, int clicks, const std::string& what) {
  View& v = reach({}, outlet, what);
  double x, y;
  // The row's point is asked for before the reach check, because pointForRow may scroll the row
  // into view and so decides which point to test.
  if (!v.pointForRow(row, &x, &y)) engine().fail(what + ": the view shows no such row");
  if (std::string why = whyUnreachable(v, x, y); !why.empty()) engine().fail(what + ": " + why);
  Window* w = v.window();
  pressAndRelease(w, x, y, 1);
  if (clicks < 2 || !shown(w)) return;
  // The first click's handlers may have closed the window or replaced the view.
  View* again = w->find(outlet);
  // The point is computed afresh, as the first click may have moved the rows. If the view or row
  // has gone, the second click is dropped without failing the step.
  if (again && again->pointForRow(row, &x, &y)) pressAndRelease(w, x, y, 2);
}

Robot& Robot::select(const std::string& outlet, int row) {
  std::string what = "select row " + std::to_string(row) + " of " + outlet;
  queue(what, [=] { clickRow(outlet, row, 1, what); });
  return *this;
}

Robot& Robot::doubleClick(const std::string& outlet, int row) {
  std::string what = "double-click row " + std::to_string(row) + " of " + outlet;
  queue(what, [=] { clickRow(outlet, row, 2, what); });
  return *this;
}

Robot& Robot::choose(const std::string& outlet, const std::string& item) {
  std::string what = "choose \"" + item + "\" in " + outlet;
  queue(what, [=] {
    double x, y;
    View& v = reachAt({}, outlet, what, &x, &y);
    // Reached at its place, the pop-up opens its menu and the item is picked from it.
    if (!v.chooseItem(item)) engine().fail(what + ": no such item, or it is disabled");
  });
  return *this;
}

Robot& Robot::drag(const std::string& window, Point from, Point to, int moves) {
  std::string what = "drag from " + std::to_string(from.x) + "," + std::to_string(from.y) + " to " +
                     std::to_string(to.x) + "," + std::to_string(to.y);
  queue(what, [=] {
    Window* w = target(window);
    engine().checkReachable(w, what);
    if (!deliver(pointer(InputEvent::Type::PointerDown, w, from.x, from.y, 1)))
      engine().fail(what + ": nothing takes the press there");
    // The moves are evenly spaced and the last one lands on the end point: from x 0 to 100 in 4
    // moves gives 25, 50, 75 and 100. With 0 moves the loop is skipped, so nothing divides by zero
    // and the release follows the press directly.
    for (int i = 1; i <= moves && shown(w); ++i) {
      double t = static_cast<double>(i) / moves;
      deliver(pointer(InputEvent::Type::PointerDragged, w, from.x + (to.x - from.x) * t,
                      from.y + (to.y - from.y) * t, 1));
    }
    if (shown(w)) deliver(pointer(InputEvent::Type::PointerUp, w, to.x, to.y, 1));
  });
  return *this;
}

Robot& Robot::dragRow(const std::string& fromOutlet, int row, const std::string& toOutlet) {
  std::string what = "drag row " + std::to_string(row) + " of " + fromOutlet + " to " + toOutlet;
  queue(what, [=] {
    View& source = reach({}, fromOutlet, what);
    double x, y, tx, ty;
    if (!source.pointForRow(row, &x, &y)) engine().fail(what + ": the view has no such row");
    if (std::string why = whyUnreachable(source, x, y); !why.empty()) engine().fail(what + ": " + why);
    // Both ends are checked before the press, so a step that fails here leaves no drag half done.
    reachAt({}, toOutlet, what, &tx, &ty);
    Window* w = source.window();
    deliver(pointer(InputEvent::Type::PointerDown, w, x, y, 1));
    // One move halfway and one on the target come before the release, which lets Window::deliver
    // offer the drop to the view under the pointer. Each event first checks that the window is
    // still there.
    if (shown(w)) deliver(pointer(InputEvent::Type::PointerDragged, w, (x + tx) / 2, (y + ty) / 2, 1));
    if (shown(w)) deliver(pointer(InputEvent::Type::PointerDragged, w, tx, ty, 1));
    if (shown(w)) deliver(pointer(InputEvent::Type::PointerUp, w, tx, ty, 1));
  });
  return *this;
}

Robot& Robot::answer(int code) {
  // An answer step has no action to run; it carries just the code, with the title left empty.
  engine().queueStep(Step{"answer " + std::to_string(code), {}, true, code, {}});
  return *this;
}

Robot& Robot::answer(const std::string& buttonTitle) {
  // Here the title identifies the button, and the code 0 only fills its place.
  engine().queueStep(Step{"answer \"" + buttonTitle + "\"", {}, true, 0, buttonTitle});
  return *this;
}

Robot& Robot::advance(double seconds) {
  queue("advance " + std::to_string(seconds) + " s",
        [seconds] { core::RunLoop::main().advanceTime(seconds); });
  return *this;
}

Robot& Robot::then(std::string what, std::function<void()> act) {
  queue(std::move(what), std::move(act));
  return *this;
}

void Robot::run(const std::function<void()>& code) {
  // A modal session opened by the code holds it here until the session ends, so the steps that end
  // it must be queued by then. drain takes whatever is left.
  code();
  drain();
}

Window& Robot::current() const {
  // The readers look at the state at once instead of queueing a step, so they see only what the
  // passes so far have done.
  Window* w = target({});
  if (!w) engine().fail("no window takes input");
  return *w;
}

Window& Robot::window(const std::string& titleOrName) const {
  Window* w = engine().findWindow(titleOrName);
  if (!w) engine().fail("no window \"" + titleOrName + "\" is shown");
  return *w;
}

View& Robot::view(const std::string& outlet) const {
  Window& w = current();
  View* v = w.find(outlet);
  if (!v) engine().fail("\"" + w.title() + "\" has no view \"" + outlet + "\"");
  return *v;
}

View& Robot::view(const std::string& window, const std::string& outlet) const {
  // `this->` is needed because the parameter `window` hides the method of that name.
  Window& w = this->window(window);
  View* v = w.find(outlet);
  if (!v) engine().fail("\"" + w.title() + "\" has no view \"" + outlet + "\"");
  return *v;
}

}  // namespace ui
