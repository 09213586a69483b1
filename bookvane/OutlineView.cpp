// Bookvane's catalog tree view: context menus and double clicks.
#include "OutlineView.h"

#include "Offline.h"
#include "TreeNode.h"
#include "appkit/Application.h"

namespace bookvane {

// Maps a row's catalog mask to a menu title, looks that title up in the backup menu and hands out
// the submenu found there. handleMouseDown leaves single presses to the base class and adds the
// Control-click menu, while a double click runs one command taken from the same menus. The menu
// must therefore be set through setContextMenuEx first; until then menuForRow returns null and no
// command runs.
std::string contextMenuTitleForMask(int mask) {
  switch (mask) {
    case 255:
      return "For Address Books";
    case 15:
      return "For Printer Address Book";
    case 7:
      return "For Fax/E-Mail";
    case 8:
      return "For Server";
    case 240:
      return "For PC Address Book";
    default:
      return {};
  }
}

namespace {

// A row without an item gives 0, which has no title and so no menu. The cast is unchecked, so the
// tree's items must be TreeNodes.
int maskOfRow(const appkit::NSOutlineView& v, int row) {
  auto* node = static_cast<const TreeNode*>(v.itemAtRow(row));
  return node ? node->nodeMask() : 0;
}

void perform(appkit::NSMenuItem* item) {
  if (item && !item->action().empty()) appkit::NSApp().sendAction(item->action(), item->target(), item);
}

}  // namespace

appkit::NSMenu* OutlineView::menuForRow(int row) {
  if (row < 0 || row >= numberOfRows()) return nullptr;  // below the last row nothing happens
  // Selection comes before the lookup, so the row becomes selected even when the result is null.
  selectRow(row);
  const std::string title = contextMenuTitleForMask(maskOfRow(*this, row));
  appkit::NSMenuItem* holder = m_backupMenu && !title.empty() ? m_backupMenu->itemWithTitle(title) : nullptr;
  return holder ? holder->submenu() : nullptr;
}

void OutlineView::handleMouseDown(const appkit::NSEvent& e) {
  if (e.type != appkit::NSEvent::Type::LeftMouseDown) return NSOutlineView::handleMouseDown(e);
  if (e.row < 0 || e.row >= numberOfRows()) return;  // below the last row: the selection stays
  if (e.clickCount < 2) {
    NSOutlineView::handleMouseDown(e);
    if (e.modifiers & ui::kControl) openContextMenu(menuForRow(e.row));
    return;
  }
  const int mask = maskOfRow(*this, selectedRow());
  if (mask != 7 && mask != 8 && mask != 240) return;  // other nodes ignore the double click entirely
  appkit::NSMenu* menu = menuForRow(selectedRow());
  if (menu) {
    appkit::NSMenuItem* tagged = menu->itemWithTag(100);
    // For masks 7 and 240 the command is the first item in the submenu of the item tagged 100; for
    // mask 8 it is the menu's own first item. Offline, only 240 still runs its command.
    if (mask == 7 && !isOffline() && tagged && tagged->submenu()) perform(tagged->submenu()->itemAt(0));
    if (mask == 8 && !isOffline()) perform(menu->itemAt(0));
    if (mask == 240 && tagged && tagged->submenu()) perform(tagged->submenu()->itemAt(0));
  }
  NSOutlineView::handleMouseDown(e);
}

}  // namespace bookvane
