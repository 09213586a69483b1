// Bookvane's catalog tree view: context menus by catalog mask, and double clicks that run a command.
#pragma once

#include "appkit/TableView.h"

namespace bookvane {

// The title of the tree's context menu for a catalog mask, empty when the mask has none.
std::string contextMenuTitleForMask(int mask);

// The outline view of the main window: its rows' items are TreeNodes.
class OutlineView : public appkit::NSOutlineView {
 public:
  // The menu whose items' submenus are the context menus, found by the titles of the masks.
  void setContextMenuEx(appkit::NSMenu* menu) { m_backupMenu = menu; }
  appkit::NSMenu* backupMenu() const { return m_backupMenu; }
  // The context menu of the node on a row (selected first); null below the last row or for other masks.
  appkit::NSMenu* menuForRow(int row) override;

 protected:
  // Presses below the last row are ignored; Control-click opens the context menu; a double click on
  // the fax/e-mail, servers or PC-fax node runs the first command of its menu.
  void handleMouseDown(const appkit::NSEvent& e) override;

 private:
  appkit::NSMenu* m_backupMenu = nullptr;
};

}  // namespace bookvane
