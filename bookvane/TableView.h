// Bookvane's table view: hands double clicks and Return or Enter to delegates that take them.
#pragma once

#include "appkit/TableView.h"

namespace bookvane {

class TableView;

// A delegate that wants double clicks (called before the table handles the click itself).
class TableViewMouseDownDelegate {
 public:
  virtual ~TableViewMouseDownDelegate() = default;
  virtual void tableViewMouseDown(TableView& table, const appkit::NSEvent& event) = 0;
};

// A delegate that takes Return and Enter in place of the table.
class TableViewKeyDownDelegate {
 public:
  virtual ~TableViewKeyDownDelegate() = default;
  virtual void tableViewKeyDown(TableView& table, const appkit::NSEvent& event) = 0;
};

// The table of the selector, the main window and the editors.
class TableView : public appkit::NSTableView {
 public:
  // The context menu a right click on a row opens (the window's, not owned); null for none.
  void setContextMenu(appkit::NSMenu* m) { m_contextMenu = m; }
  appkit::NSMenu* contextMenu() const { return m_contextMenu; }
  // A right click on a row selects only that row, then opens the context menu.
  appkit::NSMenu* menuForRow(int row) override;

 protected:
  void handleMouseDown(const appkit::NSEvent& e) override;
  bool handleKeyDown(const appkit::NSEvent& e) override;

 private:
  appkit::NSMenu* m_contextMenu = nullptr;
};

}  // namespace bookvane
