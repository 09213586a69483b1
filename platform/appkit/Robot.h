// The robot of the AppKit façade: the engine's robot plus menus and context menus.
#pragma once

#include <set>
#include <string>

#include "ui/Robot.h"

namespace appkit {

// Adds the steps that need the façade's menus and validation.
class Robot : public ui::Robot {
 public:
  // A panel left unanswered when the robot goes fails the test.
  ~Robot() override;
  // Answers the latest open or save panel with a path and, unless -1, the accessory's cell of that
  // tag; fails when none is up or the panel would not take it (a type it does not offer, a disabled cell).
  Robot& answerPanel(const std::string& path, int accessoryTag = -1);
  // Cancels the latest open or save panel; fails when none is up.
  Robot& cancelPanel();
  // Chooses a main-menu item by path ("File/Save"); fails when validation leaves it disabled.
  Robot& chooseMenu(const std::string& path);
  // Right-clicks a table row and chooses an item of its context menu; fails when it is disabled.
  Robot& contextMenu(const std::string& outlet, int row, const std::string& item);
  // Presses a column's header (by column identifier) as a person would.
  Robot& clickHeader(const std::string& tableOutlet, const std::string& column);
  // Selects table rows as a person does: a click on the first, command-clicks on the others.
  Robot& selectRows(const std::string& tableOutlet, const std::set<int>& rows);
  // Selects the rows, presses on the first, drags to the other table (or elsewhere on the same one)
  // and releases there.
  Robot& dragRows(const std::string& fromOutlet, const std::set<int>& rows, const std::string& toOutlet);
  // Turns the wheel over the view by a number of lines (positive: towards the end).
  Robot& scroll(const std::string& outlet, double lines);
  // Whether the main-menu item is enabled now (after validation).
  bool isMenuEnabled(const std::string& path) const;
};

}  // namespace appkit
