// The test robot: scripts input for the engine's passes and reads the windows' state.
#pragma once

#include <functional>
#include <string>

#include "Engine.h"
#include "View.h"
#include "Window.h"

namespace ui {

// Queues input steps; each step is taken by one pass, inside whatever modal session runs then.
// Steps that name no window act on the window taking input (the innermost modal one, else the key one).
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
  // Presses a key in the window taking input.
  Robot& press(Key k);
  // Selects or double-clicks a table row (-1: clicks below the last row).
  Robot& select(const std::string& outlet, int row);
  Robot& doubleClick(const std::string& outlet, int row);
  // Chooses a pop-up or matrix item by title.
  Robot& choose(const std::string& outlet, const std::string& item);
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
  void queue(std::string what, std::function<void()> act);
};

}  // namespace ui
