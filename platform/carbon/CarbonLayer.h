// What the robot and the drawing side reach of the Carbon layer: the engine objects behind its
// references, the alerts it showed, and the user's input it takes.
#pragma once

#include <string>
#include <vector>

#include "carbon/CarbonControlIDs.h"
#include "carbon/CarbonStandardAlerts.h"
#include "carbon/CarbonTypes.h"
#include "carbon/CarbonWindows.h"

namespace ui {
class View;
class Window;
}  // namespace ui

namespace carbon {
class CarbonWindow;
// The engine's window behind a reference; null once disposed.
CarbonWindow* WindowOf(WindowRef w);
// The reference of an engine window of this layer, or null.
WindowRef WindowRefOf(ui::Window* w);
// For the drawing side: the reference of a view of this layer's windows (a window's content view
// is its root view), and the engine's view behind a reference (null once its window is gone).
ControlRef ControlRefOf(const ui::View* v);
ui::View* ViewOf(ControlRef c);
// The window's root view; no control call applies to it, views are found and drawn below it.
ControlRef RootViewOf(WindowRef w);
// A standard alert as it ran: what it showed and how it ended.
struct ShownStandardAlert {
  AlertType type = 0;
  std::string error, explanation;
  std::vector<std::string> buttons;
  bool movable = false;
  DialogItemIndex itemHit = 0;
  DialogItemIndex timeoutButton = 0;  // 0: no time-out
  double timeoutSeconds = 0;
  bool timedOut = false;     // the time-out pressed the button
  double waitedSeconds = 0;  // clock seconds the alert stayed up
};
const std::vector<ShownStandardAlert>& ShownStandardAlerts();
int BeepCount();
// Forgets alerts, beeps and enabled commands (between tests).
void ResetRecordedState();
// Input the robot gives: a click at a point of the window, a key with its modifiers, a pasted text.
OSStatus ClickAt(WindowRef w, double x, double y, EventModifiers modifiers = 0);
OSStatus PressKey(WindowRef w, const std::string& character, EventModifiers modifiers);
// A paste inserts at the selection in one edit, past the key filter; validation runs after it.
OSStatus PasteText(ControlRef c, const std::string& text);
OSStatus ClickControl(WindowRef w, const ControlID& id);
// Types each character as a key press with the modifiers.
OSStatus TypeText(WindowRef w, const std::string& text, EventModifiers modifiers);
// Chooses a pop-up item as the user does from its open menu: the value, then the hit and command.
OSStatus ChoosePopupItem(ControlRef c, MenuItemIndex item);
OSStatus ChoosePopupItem(ControlRef c, const std::string& title);
OSStatus ChooseTab(ControlRef c, SInt32 tab);
OSStatus ChooseComboItem(ControlRef c, CFIndex index);
// Presses from one point to another with the moves between (each after the seconds given on the
// clock) and releases there; a handler of the press may follow it with TrackMouseLocation.
OSStatus Drag(WindowRef w, CGPoint from, CGPoint to, int moves, double secondsPerMove = 0);
// Holds a scroll bar part for that many action calls, then releases it.
OSStatus HoldScrollBarPart(ControlRef c, ControlPartCode part, int repeats);
// Drags a slider's or scroll bar's thumb through the values (each one a live action call).
OSStatus DragThumb(ControlRef c, const std::vector<SInt32>& values);
// A control's state as the user sees it.
struct ControlState {
  std::string kind, title, text;
  SInt32 value = 0, minimum = 0, maximum = 0, viewSize = 0;
  bool enabled = false, visible = false, focused = false, indeterminate = false;
  std::vector<std::string> items;  // pop-up menu items, tab names or combo list
};
bool ReadControlState(WindowRef w, const ControlID& id, ControlState* out);
bool ReadControlState(ControlRef c, ControlState* out);
}  // namespace carbon
