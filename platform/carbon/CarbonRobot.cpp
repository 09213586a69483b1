// The test robot's Carbon verbs as engine steps.
#include "carbon/CarbonRobot.h"

#include "ui/Engine.h"

namespace carbon {

// Finds a step's control through the engine's reach test and fails the run when the view has no
// Carbon reference. The verbs below only queue their work: the description is built at once, while
// the window or control is looked up when the step runs, so a step can name something an earlier
// step opens. Their lambdas copy the arguments, which may be gone by then. Results go through
// check, which fails the run under the step's description; state alone reads at once.
ControlRef Robot::control(const std::string& window, const std::string& id, const std::string& what) {
  double x, y;  // a person reaches the control at its place: not when it is covered or outside
  ui::View& v = reachAt(window, id, what, &x, &y);
  ControlRef c = ControlRefOf(&v);
  if (!c) ui::engine().fail(what + ": \"" + id + "\" is no Carbon control");
  return c;
}

void Robot::check(OSStatus status, const std::string& what) {
  if (status != noErr) ui::engine().fail(what + ": refused with status " + std::to_string(status));
}

// Coordinates appear in the description with six decimals, as in "click at 10.000000,20.000000".
Robot& Robot::clickAt(const std::string& window, double x, double y, EventModifiers modifiers) {
  std::string what = "click at " + std::to_string(x) + "," + std::to_string(y);
  queue(what, [=] {
    ui::Window* w = target(window);
    ui::engine().checkReachable(w, what);
    WindowRef ref = WindowRefOf(w);
    if (!ref) ui::engine().fail(what + ": the window is no Carbon window");
    OSStatus r = ClickAt(ref, x, y, modifiers);
    // A click that no handler took is still a click a user can make, so that status passes; other
    // errors fail the run.
    if (r != noErr && r != eventNotHandledErr) check(r, what);
  });
  return *this;
}

Robot& Robot::type(const std::string& id, const std::string& text, EventModifiers modifiers) {
  std::string what = "type \"" + text + "\" into " + id + " with modifiers " + std::to_string(modifiers);
  queue(what, [=] {
    ControlRef c = control({}, id, what);
    // Focus comes first because TypeText is given the window, not the control: without it the keys
    // would go to whatever has the focus.
    check(SetKeyboardFocus(GetControlOwner(c), c, kControlEditTextPart), what);
    check(TypeText(GetControlOwner(c), text, modifiers), what);
  });
  return *this;
}

Robot& Robot::chooseItem(const std::string& id, MenuItemIndex item) {
  std::string what = "choose item " + std::to_string(item) + " of " + id;
  // An empty window name stands for the window taking input, here and in the other verbs that name
  // just a control.
  queue(what, [=] { check(ChoosePopupItem(control({}, id, what), item), what); });
  return *this;
}

Robot& Robot::drag(const std::string& window, CGPoint from, CGPoint to, int moves, double secondsPerMove) {
  std::string what = "drag from " + std::to_string(from.x) + "," + std::to_string(from.y) + " to " +
                     std::to_string(to.x) + "," + std::to_string(to.y);
  queue(what, [=] {
    // Window and reach are tested once, before the press; the moves that follow are not tested
    // again here.
    ui::Window* w = target(window);
    ui::engine().checkReachable(w, what);
    WindowRef ref = WindowRefOf(w);
    if (!ref) ui::engine().fail(what + ": the window is no Carbon window");
    OSStatus r = Drag(ref, from, to, moves, secondsPerMove);
    // As in clickAt, a drag that nothing handled is no failure.
    if (r != noErr && r != eventNotHandledErr) check(r, what);
  });
  return *this;
}

Robot& Robot::holdPart(const std::string& id, ControlPartCode part, int repeats) {
  std::string what = "hold part " + std::to_string(part) + " of " + id;
  // The part is not checked here; a status other than noErr from the call fails the step.
  queue(what, [=] { check(HoldScrollBarPart(control({}, id, what), part, repeats), what); });
  return *this;
}

Robot& Robot::slide(const std::string& id, const std::vector<SInt32>& values) {
  std::string what = "slide " + id;
  // The values are copied into the step and passed on in the order given.
  queue(what, [=] { check(DragThumb(control({}, id, what), values), what); });
  return *this;
}

Robot& Robot::clickItem(const std::string& id, DataBrowserItemID item, EventModifiers modifiers, int clicks) {
  std::string what = "click item " + std::to_string(item) + " of " + id;
  // The item is named by its ID, not its row, so sorting does not change which one is meant.
  queue(what, [=] { check(ClickDataBrowserItem(control({}, id, what), item, modifiers, clicks), what); });
  return *this;
}

// Not queued: it reads the control as it is at the moment of the call, so steps still waiting do
// not show in the result.
ControlState Robot::state(const std::string& window, const std::string& id) const {
  ui::Window* w = target(window);
  if (!w) ui::engine().fail("state of " + id + ": no such window");
  ControlState s;
  ControlRef c = nullptr;
  // Looks the view up directly instead of through control, so a control that is covered and could
  // not be clicked can still be read.
  if (ui::View* v = w->find(id)) c = ControlRefOf(v);
  if (!c || !ReadControlState(c, &s))
    ui::engine().fail("state of " + id + ": \"" + w->title() + "\" has no such control");
  return s;
}

}  // namespace carbon
