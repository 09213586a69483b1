// A context menu opened at the pointer on a live display: the items a person picks from after a right click.
#pragma once

#include "appkit/Menu.h"

namespace ui {
class View;
}

namespace appkit {

// On a live display, validates the menu's items, shows them at the point (the view's window content
// coordinates) and sends the chosen item's action with the item as sender; an item with a submenu
// opens that submenu beside it. False, with nothing done, under the headless back end or without a
// window (the robot chooses items by title instead).
bool popUpContextMenu(NSMenu& menu, ui::View& view, double x, double y);

// While one lives, context menus are only recorded, also on a live display: the robot's right click
// picks its item by title and must not wait in a menu for a person.
class ContextMenusRecordedOnly {
 public:
  ContextMenusRecordedOnly();
  ~ContextMenusRecordedOnly();
  ContextMenusRecordedOnly(const ContextMenusRecordedOnly&) = delete;
  ContextMenusRecordedOnly& operator=(const ContextMenusRecordedOnly&) = delete;
};

}  // namespace appkit
