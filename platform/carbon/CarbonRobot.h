// The test robot's Carbon verbs: steps taken by the engine's passes, inside whatever loop runs then.
#pragma once

#include <string>
#include <vector>

#include "carbon/Carbon.h"
#include "carbon/CarbonBrowser.h"
#include "ui/Robot.h"

namespace carbon {

// The engine's robot (click by control ID "SIGN:n", type, paste, choose pop-up, tab or combo item,
// select list rows, answer alerts, advance time) with the input only Carbon windows take. Steps
// naming no window act on the window taking input; a failed step fails the run with what it was.
class Robot : public ui::Robot {
 public:
  // A press and release at a point of the window's content, with the modifiers held.
  Robot& clickAt(const std::string& window, double x, double y, EventModifiers modifiers = 0);
  // Focuses the field and types each character with the modifiers held.
  Robot& type(const std::string& control, const std::string& text, EventModifiers modifiers);
  using ui::Robot::type;
  // Chooses a pop-up item by its number (from 1).
  Robot& chooseItem(const std::string& control, MenuItemIndex item);
  // Press, moves and release, each move after the seconds given on the clock.
  Robot& drag(const std::string& window, CGPoint from, CGPoint to, int moves, double secondsPerMove = 0);
  // Holds a scroll bar's arrow or page part for that many action calls.
  Robot& holdPart(const std::string& control, ControlPartCode part, int repeats);
  // Drags a slider's or scroll bar's thumb through the values.
  Robot& slide(const std::string& control, const std::vector<SInt32>& values);
  // Clicks a list item by its ID, with modifiers (shift extends, command toggles) and click count.
  Robot& clickItem(const std::string& control, DataBrowserItemID item, EventModifiers modifiers = 0,
                   int clicks = 1);

  // The state of a control of the window taking input (or the window named); fails when none.
  ControlState state(const std::string& control) const { return state({}, control); }
  ControlState state(const std::string& window, const std::string& control) const;

 private:
  // The control of a step, reachable now.
  static ControlRef control(const std::string& window, const std::string& id, const std::string& what);
  // A step's status other than noErr fails the run.
  static void check(OSStatus status, const std::string& what);
};

}  // namespace carbon
