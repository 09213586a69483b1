// A context menu opened at the pointer on a live display.
#include "ContextMenu.h"

#include <vector>

#include "appkit/Application.h"
#include "ui/Backend.h"
#include "ui/Engine.h"
#include "ui/MenuWindow.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace appkit {

namespace {

int g_recordedOnly = 0;  // live ContextMenusRecordedOnly guards (main thread only)

// Where an item's row starts below the menu's top edge.
double itemTop(const NSMenu& menu, int index) {
  double top = ui::kMenuTop;
  for (int i = 0; i < index; ++i)
    top += menu.itemAt(i)->isSeparatorItem() ? ui::kMenuSeparatorHeight : ui::kMenuItemHeight;
  return top;
}

// Runs one level of the menu with its top-left corner at the point; the chosen leaf item, or null.
NSMenuItem* runLevel(NSMenu& menu, ui::Window& owner, double x, double y) {
  std::vector<ui::MenuEntry> entries;
  for (const auto& item : menu.items()) {
    // An item that only holds a submenu has no action to validate; it opens when it has items.
    const bool enabled = item->submenu() ? item->submenu()->numberOfItems() > 0 : item->isEnabled();
    entries.push_back({item->isSeparatorItem() ? std::string() : item->title(), enabled});
  }
  const int chosen = ui::runMenu(owner, {x, y, 0, 0}, entries, -1);
  NSMenuItem* item = chosen >= 0 ? menu.itemAt(chosen) : nullptr;
  if (!item || !item->submenu()) return item;
  // The submenu opens right of the menu, level with its item.
  return runLevel(*item->submenu(), owner, x + ui::kMenuMinWidth, y + itemTop(menu, chosen));
}

}  // namespace

bool popUpContextMenu(NSMenu& menu, ui::View& view, double x, double y) {
  const ui::Backend* backend = ui::engine().backend();
  if (g_recordedOnly > 0 || !view.window() || !backend || backend == &ui::headlessBackend()) return false;
  menu.update();
  NSMenuItem* item = runLevel(menu, *view.window(), x, y);
  if (item && item->isEnabled() && !item->action().empty())
    NSApp().sendAction(item->action(), item->target(), item);
  return true;
}

ContextMenusRecordedOnly::ContextMenusRecordedOnly() { ++g_recordedOnly; }
ContextMenusRecordedOnly::~ContextMenusRecordedOnly() { --g_recordedOnly; }

}  // namespace appkit
