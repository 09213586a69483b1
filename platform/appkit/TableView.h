// Table and outline views with their columns, data sources and delegates.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "appkit/Cell.h"
#include "appkit/Controls.h"
#include "appkit/SortDescriptor.h"
#include "ui/Pasteboard.h"

namespace appkit {

// The input event a view is handling, as its delegates may ask for it.
struct NSEvent {
  enum class Type { LeftMouseDown, RightMouseDown, KeyDown };
  Type type = Type::LeftMouseDown;
  int clickCount = 1;
  unsigned modifiers = 0;
  ui::Key key = ui::Key::Return;
  int row = -1;
};

// One column of a table: identifier, header title and image, width, and the cell that draws its values.
class NSTableColumn : public NSView {
 public:
  NSTableColumn() : NSView("column"), m_dataCell(std::make_unique<NSCell>()) {}
  const std::string& columnIdentifier() const { return m_columnId; }
  void setColumnIdentifier(std::string id) { m_columnId = std::move(id); }
  bool isEditable() const { return m_editable; }
  void setEditable(bool e) { m_editable = e; }
  // The header's sort indicator by image name ("NSAscendingSortIndicator", ...); empty for none.
  const std::string& indicatorImage() const { return m_indicator; }
  void setIndicatorImage(std::string name) {
    m_indicator = std::move(name);
    setNeedsDisplay();
  }
  // The width the table gives the column (the look's pinned width, else the frame's), at least minWidth.
  double width() const;
  double minWidth() const { return look().minWidth; }
  void setMinWidth(double w);
  // The header's image by name (the interface file's "Image"), drawn before its title; empty for none.
  const std::string& headerImage() const { return look().image; }
  void setHeaderImage(std::string name);
  // The header title's alignment (the interface file's "Alignment").
  render::Align headerAlignment() const;
  void setHeaderAlignment(render::Align a);
  // The cell that draws the column's values, prepared for each row in turn.
  NSCell& dataCell() const { return *m_dataCell; }
  void setDataCell(std::unique_ptr<NSCell> cell) {
    if (!cell) return;
    m_dataCell = std::move(cell);
    m_ownCell = true;
  }
  // Whether a data cell was set (the cell draws itself); else the table draws the value's text.
  bool hasOwnDataCell() const { return m_ownCell; }
  // The descriptor a header click sorts by (the interface file's "SortKey", "SortAscending",
  // "SortSelector"); none: the column does not sort.
  const std::optional<NSSortDescriptor>& sortDescriptorPrototype() const { return m_prototype; }
  void setSortDescriptorPrototype(std::optional<NSSortDescriptor> d) { m_prototype = std::move(d); }

 private:
  std::string m_columnId, m_indicator;
  bool m_editable = false, m_ownCell = false;
  std::unique_ptr<NSCell> m_dataCell;
  std::optional<NSSortDescriptor> m_prototype;
};

// What a drop would do; None refuses it.
enum NSDragOperation : unsigned {
  NSDragOperationNone = 0,
  NSDragOperationCopy = 1,
  NSDragOperationLink = 2,
  NSDragOperationGeneric = 4,
  NSDragOperationMove = 16,
  NSDragOperationEvery = ~0u,
};
// Whether a drop lands on a row or above it.
enum class NSTableViewDropOperation { On, Above };

class NSTableView;
class NSArrayController;

// Where a table takes its rows from.
class NSTableViewDataSource {
 public:
  virtual ~NSTableViewDataSource() = default;
  virtual int numberOfRowsInTableView(NSTableView& tv) = 0;
  // The object value of a cell.
  virtual core::Value tableView(NSTableView& tv, NSTableColumn* column, int row) = 0;
  // Takes an edited cell's value (optional: a table without it does not edit).
  virtual void tableViewSetObjectValue(NSTableView&, const core::Value&, NSTableColumn*, int) {}
  // A drag of the rows starts: puts them on the drag pasteboard; false refuses the drag.
  virtual bool tableViewWriteRows(NSTableView&, const std::set<int>& /*rows*/, ui::Pasteboard&) {
    return false;
  }
  // Whether a drag over the row may drop there, and as what (by default any drag may).
  virtual NSDragOperation tableViewValidateDrop(NSTableView&, const ui::Pasteboard&, int /*row*/,
                                                NSTableViewDropOperation) {
    return NSDragOperationGeneric;
  }
  // A drag is dropped on the row (-1: below the last row); true when it was taken. A table sees drops
  // of its own rows only when it registered dragged types.
  virtual bool tableViewAcceptDrop(NSTableView&, const ui::Pasteboard&, int /*row*/) { return false; }
};

// What a table tells and asks its delegate (all optional).
class NSTableViewDelegate {
 public:
  virtual ~NSTableViewDelegate() = default;
  virtual bool tableViewShouldSelectRow(NSTableView&, int) { return true; }
  virtual void tableViewSelectionDidChange(NSTableView&) {}
  // A press on a column's header (the header is no row: the selection stays).
  virtual void tableViewDidClickTableColumn(NSTableView&, NSTableColumn&) {}
  // A column was dragged by its header to another place among the columns.
  virtual void tableViewDidDragTableColumn(NSTableView&, NSTableColumn&) {}
  // The height of a row; 0 or less: the table's row height.
  virtual double tableViewHeightOfRow(NSTableView&, int /*row*/) { return 0; }
  // A cell about to be drawn for a row, its object value set: the delegate may change how it looks.
  virtual void tableViewWillDisplayCell(NSTableView&, NSCell&, NSTableColumn*, int /*row*/) {}
};

// What a table's row hook draws on: the painter's surface or the drawing recorder.
class NSRowCanvas {
 public:
  virtual ~NSRowCanvas() = default;
  virtual void fillRect(ui::Rect rect, ui::Colour colour) = 0;
};

// A table of rows and columns with a selection.
class NSTableView : public NSControl {
 public:
  NSTableView() : NSControl("table") {}
  ~NSTableView() override;
  NSTableViewDataSource* dataSource() const { return m_dataSource; }
  // Binds "content" to an array controller's "arrangedObjects": the rows are its objects, a cell the
  // value of its column's identifier in a dictionary object (the object itself otherwise), and the
  // table reloads when they change. Any other binding or object is not bound.
  virtual void bind(const std::string& binding, NSObject* object, const std::string& keyPath);
  virtual void unbind(const std::string& binding);
  // The controller "content" is bound to, or null.
  NSArrayController* contentController() const { return m_contentController; }
  void setDataSource(NSTableViewDataSource* d) { m_dataSource = d; }
  NSTableViewDelegate* delegate() const { return m_delegate; }
  void setDelegate(NSTableViewDelegate* d) { m_delegate = d; }

  std::vector<NSTableColumn*> tableColumns() const;
  NSTableColumn* tableColumnWithIdentifier(const std::string& id) const;

  // Asks the data source again; rows past the end leave the selection.
  virtual void reloadData();
  virtual int numberOfRows() const;
  // The object value of a cell as the data source gives it.
  virtual core::Value objectValueAt(NSTableColumn* column, int row) const;

  int selectedRow() const { return m_selected.empty() ? -1 : *m_selected.begin(); }
  const std::set<int>& selectedRowIndexes() const { return m_selected; }
  int numberOfSelectedRows() const { return static_cast<int>(m_selected.size()); }
  bool isRowSelected(int row) const { return m_selected.count(row) != 0; }
  // Selects the rows (replacing or extending the selection); tells the delegate when it changed.
  void selectRowIndexes(const std::set<int>& rows, bool extend);
  void selectRow(int row) { selectRowIndexes({row}, false); }
  void deselectAll();
  bool allowsMultipleSelection() const { return m_multiple; }
  void setAllowsMultipleSelection(bool m) { m_multiple = m; }
  bool allowsEmptySelection() const { return m_allowsEmpty; }
  void setAllowsEmptySelection(bool e) { m_allowsEmpty = e; }
  // Scrolls so that the row is among the rows shown.
  void scrollRowToVisible(int row);
  // The table's row height (set here, else the interface file's, else from the font), and the rows
  // the frame shows from the first one scrolled to.
  double rowHeight() const;
  void setRowHeight(double h) { m_rowHeight = h > 0 ? h : m_rowHeight; }
  // The height of one row: the delegate's, else rowHeight().
  virtual double heightOfRow(int row) const;
  int firstVisibleRow() const { return m_firstVisible; }
  // The column header drawn across the top of the frame (0 when there is none); rows start below it.
  double headerHeight() const;
  // How many whole or partial rows the frame shows below its header.
  int rowsShown() const;
  // A row's rectangle in window coordinates as scrolled now (rows above the first shown lie above).
  ui::Rect rectOfRow(int row) const;
  // A cell's rectangle in window coordinates: its column's part of the row.
  ui::Rect frameOfCellAtColumn(const NSTableColumn& column, int row) const;
  // The column's data cell holding the row's value, after the delegate's willDisplayCell.
  NSCell& preparedCell(NSTableColumn& column, int row) const;
  // Draws on a row's ground before its cells; a subclass overrides it to mark rows.
  virtual void drawRow(int /*row*/, ui::Rect /*rect*/, NSRowCanvas& /*canvas*/) const {}
  // The row under a point of the window, or -1 (the ground below the last row, or outside).
  int rowAtPoint(double x, double y) const;
  // The column whose header or cells lie under a point of the window, or null.
  NSTableColumn* columnAtPoint(double x, double y) const;
  // Where a person presses on a column's header, in window coordinates; false without a header.
  bool pointForHeaderOfColumn(const NSTableColumn& column, double* x, double* y) const;
  // The column drawn highlighted (the sort column), or null.
  NSTableColumn* highlightedTableColumn() const { return m_highlighted; }
  void setHighlightedTableColumn(NSTableColumn* c) {
    m_highlighted = c;
    setNeedsDisplay();
  }
  // Moves a column to a place among the columns (clamped).
  void moveColumn(NSTableColumn* column, int toIndex);

  // The pasteboard types a drop must carry one of (none registered: any drag from another table).
  void registerForDraggedTypes(std::vector<std::string> types) { m_draggedTypes = std::move(types); }
  const std::vector<std::string>& registeredDraggedTypes() const { return m_draggedTypes; }

  // Sent on a double click, to the target or along the responder chain.
  const std::string& doubleAction() const { return m_doubleAction; }
  void setDoubleAction(std::string a) { m_doubleAction = std::move(a); }
  // The row of the last click, or -1.
  int clickedRow() const { return m_clickedRow; }
  // The event being handled, for delegates.
  const NSEvent& currentEvent() const { return m_event; }

  // The context menu for a right click on the row (selected first); null when none.
  virtual NSMenu* menuForRow(int row);
  // The context menu the last right click opened, or null.
  NSMenu* openedMenu() const { return m_openedMenu; }

  bool acceptsFirstResponder() const override { return true; }
  bool mouseDown(const ui::InputEvent& e) override;
  bool mouseDragged(const ui::InputEvent& e) override;
  bool mouseUp(const ui::InputEvent& e) override;
  bool acceptDrop(ui::View& source, const ui::InputEvent& e) override;
  // Whether rows of this table are being dragged now.
  bool isDragging() const { return m_dragging; }
  bool scrollWheel(const ui::InputEvent& e) override;
  bool pointForRow(int row, double* x, double* y) override;
  bool hitsSubviews() const override { return false; }
  bool keyDown(ui::Key k, unsigned modifiers) override;
  void draw(ui::Recorder& r) const override;

 protected:
  // Tells the delegate that a cell is about to be drawn for the row (an outline tells its own).
  virtual void willDisplayCell(NSCell& cell, NSTableColumn* column, int row) const;
  // Handlers of a left click and of a key; a subclass adds to them.
  virtual void handleMouseDown(const NSEvent& e);
  // Opens a context menu (or none) for the press being handled: recorded for the robot, shown at the
  // press on a live display. A subclass calls it for its own gestures (Control-click).
  void openContextMenu(NSMenu* m);
  virtual bool handleKeyDown(const NSEvent& e);

 private:
  NSTableViewDataSource* m_dataSource = nullptr;
  NSTableViewDelegate* m_delegate = nullptr;
  NSArrayController* m_contentController = nullptr;
  std::set<int> m_selected;
  bool m_multiple = false, m_allowsEmpty = true;
  std::string m_doubleAction;
  int m_clickedRow = -1;
  double m_rowHeight = 0;  // 0: as the interface file or the font says
  int m_firstVisible = 0;
  NSMenu* m_openedMenu = nullptr;
  NSTableColumn* m_highlighted = nullptr;
  NSTableColumn* m_headerPress = nullptr;  // the header pressed, until the release
  bool m_headerMoved = false;
  int m_pressRow = -1;
  double m_pressX = 0, m_pressY = 0;
  bool m_dragging = false;
  bool m_pressOnSelection = false;  // a plain press on a selected row: the selection waits for the release
  std::vector<std::string> m_draggedTypes;
  NSEvent m_event;
};

// Where an outline takes its tree from; items are the data source's own handles (null: the root).
class NSOutlineViewDataSource {
 public:
  virtual ~NSOutlineViewDataSource() = default;
  virtual int outlineViewNumberOfChildren(const void* item) = 0;
  virtual const void* outlineViewChild(int index, const void* item) = 0;
  virtual bool outlineViewIsItemExpandable(const void* item) = 0;
  virtual core::Value outlineViewObjectValue(NSTableColumn* column, const void* item) = 0;
};

// What an outline asks its delegate (all optional); items as the data source gives them.
class NSOutlineViewDelegate {
 public:
  virtual ~NSOutlineViewDelegate() = default;
  virtual bool outlineViewShouldExpandItem(const void* /*item*/) { return true; }
  // false keeps the item expanded.
  virtual bool outlineViewShouldCollapseItem(const void* /*item*/) { return true; }
  // The height of the item's row; 0 or less: the outline's row height.
  virtual double outlineViewHeightOfRowByItem(const void* /*item*/) { return 0; }
  // A cell about to be drawn for the item.
  virtual void outlineViewWillDisplayCell(NSCell&, NSTableColumn*, const void* /*item*/) {}
};

// A table whose rows are the visible items of a tree; its delegate may also be an outline delegate.
class NSOutlineView : public NSTableView {
 public:
  NSOutlineView();
  double heightOfRow(int row) const override;
  void setOutlineDataSource(NSOutlineViewDataSource* d) {
    m_source = d;
    reloadData();
  }
  void reloadData() override;
  int numberOfRows() const override { return static_cast<int>(m_rows.size()); }
  core::Value objectValueAt(NSTableColumn* column, int row) const override;
  const void* itemAtRow(int row) const;
  int rowForItem(const void* item) const;
  int levelForRow(int row) const;
  bool isItemExpanded(const void* item) const { return m_expanded.count(item) != 0; }
  // Expands or collapses the item unless the delegate refuses.
  void expandItem(const void* item);
  void collapseItem(const void* item);

 protected:
  void willDisplayCell(NSCell& cell, NSTableColumn* column, int row) const override;

 private:
  NSOutlineViewDelegate* outlineDelegate() const { return dynamic_cast<NSOutlineViewDelegate*>(delegate()); }
  struct Row {
    const void* item;
    int level;
  };
  void addRows(const void* parent, int level);
  NSOutlineViewDataSource* m_source = nullptr;
  std::vector<Row> m_rows;
  std::set<const void*> m_expanded;
};

}  // namespace appkit
