// The test robot: scripts input for the engine's passes and reads the windows' state.
#pragma once

#include <functional>
#include <string>

#include "Engine.h"
#include "View.h"
#include "Window.h"

namespace ui {

// Queues input steps that act as a person's input: pointer and key events at the views' places,
// through the path a person's input takes. Each step is taken by one pass, inside whatever modal session runs
// then. Steps that name no window act on the window taking input (the innermost modal one, else the key one).
class Robot {
 public:
  Robot();
  virtual ~Robot();
  // Each robot counts once among the live ones (a copy would uncount the original).
  Robot(const Robot&) = delete;
  Robot& operator=(const Robot&) = delete;

  // Clicks a button or control by outlet name.
  Robot& click(const std::string& outlet) { return click({}, outlet); }
  Robot& click(const std::string& window, const std::string& outlet);
  // Focuses a field and types the text one character a pass, through its formatter and delegate.
  Robot& type(const std::string& outlet, const std::string& text);
  // Focuses a field and inserts the text in one edit.
  Robot& paste(const std::string& outlet, const std::string& text);
  // Presses a key (with modifiers held) in the window taking input.
  Robot& press(Key k, unsigned modifiers = 0);
  // Presses a command-key shortcut: "a" select all, "x" cut, "c" copy, "v" paste.
  Robot& shortcut(const std::string& ch, unsigned modifiers = 0);
  // Selects or double-clicks a table row (-1: clicks below the last row).
  Robot& select(const std::string& outlet, int row);
  Robot& doubleClick(const std::string& outlet, int row);
  // Chooses a pop-up or matrix item by title.
  Robot& choose(const std::string& outlet, const std::string& item);
  // Presses at one point of the window, drags through the moves and releases at the other.
  Robot& drag(const std::string& window, Point from, Point to, int moves);
  // Drags a row of one view and drops it on another view.
  Robot& dragRow(const std::string& fromOutlet, int row, const std::string& toOutlet);
  // Answers the next alert, sheet or panel with 1, 0 or -1, or by a button title.
  Robot& answer(int code);
  Robot& answer(const std::string& buttonTitle);
  // Moves the virtual clock on; due timers fire in the passes that follow.
  Robot& advance(double seconds);
  // Any other step.
  Robot& then(std::string what, std::function<void()> act);

  // Runs the code on the main thread (its modal sessions take the steps), then the steps left.
  void run(const std::function<void()>& code);
  // Runs the steps left outside any modal session.
  void drain() { engine().runUntilIdle(); }

  // The window taking input now; fails when there is none.
  Window& current() const;
  // A shown window by title or interface name; fails when there is none.
  Window& window(const std::string& titleOrName) const;
  // A view of the window taking input; fails when it has none.
  View& view(const std::string& outlet) const;
  View& view(const std::string& window, const std::string& outlet) const;

 protected:
  // Resolves the window of a step at the time its pass comes.
  static Window* target(const std::string& window);
  // Resolves and checks the view of a step.
  static View& reach(const std::string& window, const std::string& outlet, const std::string& what);
  // Resolves the view of a step and the centre of its place; fails when a person could not reach
  // it there (hidden, disabled, covered, outside its window, behind a modal session or a sheet).
  static View& reachAt(const std::string& window, const std::string& outlet, const std::string& what,
                       double* x, double* y);
  // Clicks the field unless it has the focus already; fails when it does not take it.
  static void focus(View& v, double x, double y, const std::string& what);
  // Clicks a row of the view once or twice.
  static void clickRow(const std::string& outlet, int row, int clicks, const std::string& what);
  void queue(std::string what, std::function<void()> act);
};

}  // namespace ui
