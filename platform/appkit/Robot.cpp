// The AppKit robot's menu steps.
#include "appkit/Robot.h"

#include <cmath>

#include "appkit/Application.h"
#include "appkit/ContextMenu.h"
#include "appkit/SavePanel.h"
#include "appkit/TableView.h"
#include "ui/Input.h"

namespace appkit {

// Queues interface actions as named steps, each a lambda handed to then() together with the text
// that opens its failure messages. A step looks up its panel, menu or view only when it runs, so
// it sees the state earlier steps left. Panel steps answer the newest entry of
// NSSavePanel::shownPanels(). Menu steps update the menu, test the item and send its action, while
// pointer steps check that the point is reachable and then deliver input events. The code after a
// fail() call uses the very thing that was tested, so steps count on fail() not returning.
Robot::~Robot() {
  std::vector<std::shared_ptr<NSSavePanel>> left = NSSavePanel::shownPanels();
  if (!left.empty())
    ui::engine().fail("panel \"" + left.back()->title() + "\" is up, but no script answers it");
}

Robot& Robot::answerPanel(const std::string& path, int accessoryTag) {
  std::string what = "answer panel with \"" + path + "\"";
  if (accessoryTag != -1) what += " and tag " + std::to_string(accessoryTag);
  // The lambda copies path, tag and text, so the step doesn't depend on the caller's strings still
  // existing.
  then(what, [=] {
    std::vector<std::shared_ptr<NSSavePanel>> up = NSSavePanel::shownPanels();
    if (up.empty()) ui::engine().fail(what + ": no panel is up");
    std::string why;
    // answer() returns false with a reason and leaves the panel up when it refuses, so the reason
    // goes into the failure text.
    if (!up.back()->answer(path, accessoryTag, &why)) ui::engine().fail(what + ": " + why);
  });
  return *this;
}

Robot& Robot::cancelPanel() {
  std::string what = "cancel panel";
  then(what, [=] {
    std::vector<std::shared_ptr<NSSavePanel>> up = NSSavePanel::shownPanels();
    if (up.empty()) ui::engine().fail(what + ": no panel is up");
    // The list is oldest first, so with two panels up back() is the one begun last, and the
    // earlier one stays up.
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
    // Validation has to run before the enabled test, otherwise isEnabled() would report the state
    // from an earlier update.
    menu->update();
    if (!item->isEnabled()) ui::engine().fail(what + ": the item is disabled");
    // The action is sent directly with the item as its sender; no pointer events are involved.
    NSApp().sendAction(item->action(), item->target(), item);
  });
  return *this;
}

Robot& Robot::clickHeader(const std::string& outlet, const std::string& column) {
  std::string what = "header \"" + column + "\" of " + outlet;
  then(what, [=] {
    // A view that is not a table gives a null pointer here, and the column lookup then ends in the
    // same "no such header" failure as an unknown identifier.
    auto* table = dynamic_cast<NSTableView*>(&reach({}, outlet, what));
    NSTableColumn* c = table ? table->tableColumnWithIdentifier(column) : nullptr;
    double x, y;
    if (!c || !table->pointForHeaderOfColumn(*c, &x, &y)) ui::engine().fail(what + ": no such header");
    // Checked before any event is sent, so a header that can't be reached fails the step without a
    // press having happened.
    if (std::string why = ui::whyUnreachable(*table, x, y); !why.empty())
      ui::engine().fail(what + ": " + why);
    ui::InputEvent e;
    e.window = table->window();
    e.x = x;
    e.y = y;
    // The press goes out with the event's default type; the same event is then reused as the
    // release, so both land on one point.
    ui::deliver(e);
    e.type = ui::InputEvent::Type::PointerUp;
    ui::deliver(e);
  });
  return *this;
}

Robot& Robot::scroll(const std::string& outlet, double lines) {
  std::string what = "scroll " + outlet;
  then(what, [=] {
    ui::View& v = reach({}, outlet, what);
    ui::Rect f = v.frameInWindow();
    ui::InputEvent e;
    e.type = ui::InputEvent::Type::Scroll;
    e.window = v.window();
    // The wheel turns over the middle of the view: a frame at x 100 with width 50 gives 125.
    e.x = f.x + f.width / 2;
    e.y = f.y + f.height / 2;
    if (std::string why = ui::whyUnreachable(v, e.x, e.y); !why.empty()) ui::engine().fail(what + ": " + why);
    e.scrollY = lines;
    // Here an undelivered event is a failure, unlike the pointer steps, which ignore what
    // deliver() returns.
    if (!ui::deliver(e)) ui::engine().fail(what + ": the view does not scroll");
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
    {
      // The inner braces keep this object alive only while the press is delivered. The menu is
      // then read back from the table and its item is chosen by title below.
      ContextMenusRecordedOnly byTitle;
      ui::deliver(press);
    }
    NSMenu* menu = table->openedMenu();
    NSMenuItem* item = menu ? menu->itemWithTitle(itemTitle) : nullptr;
    if (!item) ui::engine().fail(what + ": no such item");
    menu->update();
    if (!item->isEnabled()) ui::engine().fail(what + ": the item is disabled");
    NSApp().sendAction(item->action(), item->target(), item);
  });
  return *this;
}

namespace {

bool pointerAt(ui::InputEvent::Type type, ui::Window* w, double x, double y, unsigned modifiers = 0) {
  // Builds a fresh event each time, so no button, modifier or scroll value carries over from one
  // call to the next.
  ui::InputEvent e;
  e.type = type;
  e.window = w;
  e.x = x;
  e.y = y;
  e.modifiers = modifiers;
  return ui::deliver(e);
}

// Clicks each row once, the first plainly and the others with the command key held.
void clickRows(NSTableView& table, const std::set<int>& rows, const std::string& what) {
  unsigned modifiers = 0;
  // A set iterates in ascending order, so {5, 2} clicks row 2 plainly and then row 5 with the
  // command key. An empty set clicks nothing and leaves the selection as it was.
  for (int row : rows) {
    double x, y;
    // The point is asked for just before each click, so it reflects whatever the previous click
    // changed.
    if (!table.pointForRow(row, &x, &y)) ui::engine().fail(what + ": the view shows no such row");
    if (std::string why = ui::whyUnreachable(table, x, y); !why.empty()) ui::engine().fail(what + ": " + why);
    pointerAt(ui::InputEvent::Type::PointerDown, table.window(), x, y, modifiers);
    pointerAt(ui::InputEvent::Type::PointerUp, table.window(), x, y, modifiers);
    // Set after the first click: a plain click there starts a new selection, and the command key
    // lets the later ones add to it.
    modifiers = ui::kCommand;
  }
}

}  // namespace

Robot& Robot::selectRows(const std::string& outlet, const std::set<int>& rows) {
  std::string what = "select rows of " + outlet;
  then(what, [=] {
    auto* table = dynamic_cast<NSTableView*>(&reach({}, outlet, what));
    if (!table) ui::engine().fail(what + ": not a table");
    clickRows(*table, rows, what);
  });
  return *this;
}

Robot& Robot::dragRows(const std::string& fromOutlet, const std::set<int>& rows,
                       const std::string& toOutlet) {
  std::string what = "drag rows of " + fromOutlet + " to " + toOutlet;
  then(what, [=] {
    auto* table = dynamic_cast<NSTableView*>(&reach({}, fromOutlet, what));
    // Empty rows must be refused here because the press below starts from *rows.begin().
    if (!table || rows.empty()) ui::engine().fail(what + ": not a table, or no rows");
    clickRows(*table, rows, what);
    double x, y, tx, ty;
    // Asked again after the selecting clicks; the drag starts on the lowest row number of the set.
    table->pointForRow(*rows.begin(), &x, &y);
    // Gives the drop point. If it lies under 8 from the start on both axes, ty is moved: from
    // (100, 50) to (103, 52) becomes (103, 58).
    reachAt({}, toOutlet, what, &tx, &ty);
    // On the same table the pointer must still move far enough to start a drag.
    if (std::abs(tx - x) < 8 && std::abs(ty - y) < 8) ty = y + 8;
    ui::Window* w = table->window();
    pointerAt(ui::InputEvent::Type::PointerDown, w, x, y);
    // A halfway move comes before the final one, so the drag passes through an intermediate point:
    // from x 100 to 200 it stops at 150.
    pointerAt(ui::InputEvent::Type::PointerDragged, w, (x + tx) / 2, (y + ty) / 2);
    pointerAt(ui::InputEvent::Type::PointerDragged, w, tx, ty);
    pointerAt(ui::InputEvent::Type::PointerUp, w, tx, ty);
  });
  return *this;
}

// Answers at once instead of queueing a step, so it reports the menu as it is at the call. An
// unknown path or a missing main menu reads as disabled.
bool Robot::isMenuEnabled(const std::string& path) const {
  NSMenu* menu = NSApp().mainMenu();
  NSMenuItem* item = menu ? menu->itemAtPath(path) : nullptr;
  if (!item) return false;
  menu->update();
  return item->isEnabled();
}

}  // namespace appkit
