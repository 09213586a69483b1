// The AppKit robot's menu steps.
#include "appkit/Robot.h"

#include "appkit/Application.h"
#include "appkit/SavePanel.h"
#include "appkit/TableView.h"
#include "ui/Input.h"

namespace appkit {

Robot::~Robot() {
  std::vector<std::shared_ptr<NSSavePanel>> left = NSSavePanel::shownPanels();
  if (!left.empty())
    ui::engine().fail("panel \"" + left.back()->title() + "\" is up, but no script answers it");
}

Robot& Robot::answerPanel(const std::string& path, int accessoryTag) {
  std::string what = "answer panel with \"" + path + "\"";
  if (accessoryTag != -1) what += " and tag " + std::to_string(accessoryTag);
  then(what, [=] {
    std::vector<std::shared_ptr<NSSavePanel>> up = NSSavePanel::shownPanels();
    if (up.empty()) ui::engine().fail(what + ": no panel is up");
    std::string why;
    if (!up.back()->answer(path, accessoryTag, &why)) ui::engine().fail(what + ": " + why);
  });
  return *this;
}

Robot& Robot::cancelPanel() {
  std::string what = "cancel panel";
  then(what, [=] {
    std::vector<std::shared_ptr<NSSavePanel>> up = NSSavePanel::shownPanels();
    if (up.empty()) ui::engine().fail(what + ": no panel is up");
    up.back()->cancel();
  });
  return *this;
}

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

Robot& Robot::clickHeader(const std::string& outlet, const std::string& column) {
  std::string what = "header \"" + column + "\" of " + outlet;
  then(what, [=] {
    auto* table = dynamic_cast<NSTableView*>(&reach({}, outlet, what));
    NSTableColumn* c = table ? table->tableColumnWithIdentifier(column) : nullptr;
    double x, y;
    if (!c || !table->pointForHeaderOfColumn(*c, &x, &y)) ui::engine().fail(what + ": no such header");
    if (std::string why = ui::whyUnreachable(*table, x, y); !why.empty())
      ui::engine().fail(what + ": " + why);
    ui::InputEvent e;
    e.window = table->window();
    e.x = x;
    e.y = y;
    ui::deliver(e);
    e.type = ui::InputEvent::Type::PointerUp;
    ui::deliver(e);
  });
  return *this;
}

Robot& Robot::contextMenu(const std::string& outlet, int row, const std::string& itemTitle) {
  std::string what = "context menu \"" + itemTitle + "\" on row " + std::to_string(row) + " of " + outlet;
  then(what, [=] {
    auto* table = dynamic_cast<NSTableView*>(&reach({}, outlet, what));
    double x, y;
    if (!table || !table->pointForRow(row, &x, &y)) ui::engine().fail(what + ": the view shows no such row");
    if (std::string why = ui::whyUnreachable(*table, x, y); !why.empty())
      ui::engine().fail(what + ": " + why);
    ui::InputEvent press;
    press.window = table->window();
    press.x = x;
    press.y = y;
    press.button = 1;
    ui::deliver(press);
    NSMenu* menu = table->openedMenu();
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
