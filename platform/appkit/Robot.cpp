// The AppKit robot's menu steps.
#include "appkit/Robot.h"

#include "appkit/Application.h"
#include "appkit/TableView.h"

namespace appkit {

Robot& Robot::chooseMenu(const std::string& path) {
  std::string what = "choose menu " + path;
  then(what, [=] {
    NSMenu* menu = NSApp().mainMenu();
    NSMenuItem* item = menu ? menu->itemAtPath(path) : nullptr;
    if (!item) ui::engine().fail(what + ": no such item");
    menu->update();
    if (!item->isEnabled()) ui::engine().fail(what + ": the item is disabled");
    NSApp().sendAction(item->action(), item->target(), item);
  });
  return *this;
}

Robot& Robot::contextMenu(const std::string& outlet, int row, const std::string& itemTitle) {
  std::string what = "context menu \"" + itemTitle + "\" on row " + std::to_string(row) + " of " + outlet;
  then(what, [=] {
    auto* table = dynamic_cast<NSTableView*>(&reach({}, outlet, what));
    NSMenu* menu = table ? table->menuForRow(row) : nullptr;
    NSMenuItem* item = menu ? menu->itemWithTitle(itemTitle) : nullptr;
    if (!item) ui::engine().fail(what + ": no such item");
    menu->update();
    if (!item->isEnabled()) ui::engine().fail(what + ": the item is disabled");
    NSApp().sendAction(item->action(), item->target(), item);
  });
  return *this;
}

bool Robot::isMenuEnabled(const std::string& path) const {
  NSMenu* menu = NSApp().mainMenu();
  NSMenuItem* item = menu ? menu->itemAtPath(path) : nullptr;
  if (!item) return false;
  menu->update();
  return item->isEnabled();
}

}  // namespace appkit
