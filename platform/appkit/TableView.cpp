// Table and outline views: rows from the data source, selection, clicks, keys and drawing.
#include "appkit/TableView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "appkit/Application.h"
#include "appkit/ArrayController.h"
#include "appkit/ContextMenu.h"
#include "render/Painters.h"
#include "render/Theme.h"

namespace appkit {

// Turns rows from an array controller, a data source or a flattened tree into selection, geometry,
// input handling and recorded drawing. Rows are known by index, and their positions come from
// adding up row heights starting at the first visible row. A press fills in state that the drag
// reads and the release acts on and clears. Selection changes go through selectRowIndexes,
// deselectAll or reloadData, which tell the delegate only when the set really differs. The outline
// view replaces where rows, values and heights come from, and rebuilds its row list before the
// table's own reload runs.
std::vector<NSTableColumn*> NSTableView::tableColumns() const {
  std::vector<NSTableColumn*> out;
  for (auto& v : subviews())
    if (auto* c = dynamic_cast<NSTableColumn*>(v.get())) out.push_back(c);
  return out;
}

NSTableColumn* NSTableView::tableColumnWithIdentifier(const std::string& id) const {
  for (NSTableColumn* c : tableColumns())
    if (c->columnIdentifier() == id) return c;
  return nullptr;
}

// A bound controller wins over the data source, and a negative count from the source is taken as
// 0. The const_cast is needed because the data source interface takes a non-const table.
int NSTableView::numberOfRows() const {
  if (m_contentController) return static_cast<int>(m_contentController->arrangedObjects().size());
  return m_dataSource ? std::max(0, m_dataSource->numberOfRowsInTableView(const_cast<NSTableView&>(*this)))
                      : 0;
}

// With a controller, an object that is not a dictionary is returned whole for whichever column
// asks, while a dictionary without the column's key gives an empty value. Rows out of range give
// an empty value without asking the source.
core::Value NSTableView::objectValueAt(NSTableColumn* column, int row) const {
  if (m_contentController) {
    if (row < 0 || row >= numberOfRows()) return {};
    const core::Value& object = m_contentController->arrangedObjects()[static_cast<size_t>(row)];
    const core::Dict* d = object.dict();
    if (!d) return object;
    const core::Value* v = column ? d->find(column->columnIdentifier()) : nullptr;
    return v ? *v : core::Value();
  }
  if (!m_dataSource || row < 0 || row >= numberOfRows()) return {};
  return m_dataSource->tableView(const_cast<NSTableView&>(*this), column, row);
}

// The selection is kept by row number, not by content: with {1, 4} selected and 3 rows left, {1}
// remains and the delegate hears of it.
void NSTableView::reloadData() {
  int rows = numberOfRows();
  std::set<int> kept;
  for (int r : m_selected)
    if (r < rows) kept.insert(r);
  bool changed = kept != m_selected;
  m_selected = std::move(kept);
  setNeedsDisplay();
  if (changed && m_delegate) m_delegate->tableViewSelectionDidChange(*this);
}

// Rows outside the table are dropped before the comparison, so a request that ends in the same set
// neither redraws nor notifies. That lets callers ask again for what is already selected without
// causing delegate loops.
void NSTableView::selectRowIndexes(const std::set<int>& rows, bool extend) {
  std::set<int> next = extend ? m_selected : std::set<int>();
  int count = numberOfRows();
  for (int r : rows)
    if (r >= 0 && r < count) next.insert(r);
  if (!m_multiple && next.size() > 1) next = {*rows.rbegin()};
  if (next == m_selected) return;
  m_selected = std::move(next);
  setNeedsDisplay();
  if (m_delegate) m_delegate->tableViewSelectionDidChange(*this);
}

// Does not look at allowsEmptySelection; the click handler checks that before calling.
void NSTableView::deselectAll() {
  if (m_selected.empty()) return;
  m_selected.clear();
  setNeedsDisplay();
  if (m_delegate) m_delegate->tableViewSelectionDidChange(*this);
}

// A row already selected keeps the whole selection, so the menu can apply to several rows.
NSMenu* NSTableView::menuForRow(int row) {
  if (row >= 0 && row < numberOfRows() && !isRowSelected(row)) selectRow(row);
  return menu();
}

// A height set on the table goes before the look's, and the theme then settles the result with the
// table's text style.
double NSTableView::rowHeight() const {
  return render::theme::rowHeightFor(render::textStyleOf(*this),
                                     m_rowHeight > 0 ? m_rowHeight : look().rowHeight);
}

double NSTableView::heightOfRow(int row) const {
  if (m_delegate) {
    double h = m_delegate->tableViewHeightOfRow(const_cast<NSTableView&>(*this), row);
    if (h > 0) return h;
  }
  return rowHeight();
}

// Walks from the first visible row in either direction because heights may differ per row. With
// row 2 first and rows 20 high, row 0 starts 40 above the header's bottom edge. The time taken
// grows with the distance from the first visible row.
ui::Rect NSTableView::rectOfRow(int row) const {
  ui::Rect f = frameInWindow();
  double y = f.y + headerHeight();
  for (int r = m_firstVisible; r < row; ++r) y += heightOfRow(r);
  for (int r = row; r < m_firstVisible; ++r) y -= heightOfRow(r);
  return {f.x, y, f.width, heightOfRow(row)};
}

// Uses the fitted widths, not the columns' own, so that the cell matches what is drawn. A column
// that is not in this table gives an empty rectangle.
ui::Rect NSTableView::frameOfCellAtColumn(const NSTableColumn& column, int row) const {
  ui::Rect r = rectOfRow(row);
  auto columns = tableColumns();
  std::vector<double> widths;
  for (NSTableColumn* c : columns) widths.push_back(c->width());
  widths = render::theme::fitColumns(widths, frame().width, look().columnResizing);
  double left = r.x;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i] == &column) return {left, r.y, widths[i], r.height};
    left += widths[i];
  }
  return {};
}

// The column has one cell that is refilled for each row, so use the result before preparing
// another row. The value is set before the delegate is asked, so the delegate's changes are the
// ones that last.
NSCell& NSTableView::preparedCell(NSTableColumn& column, int row) const {
  NSCell& cell = column.dataCell();
  cell.setObjectValue(objectValueAt(&column, row));
  willDisplayCell(cell, &column, row);
  return cell;
}

void NSTableView::willDisplayCell(NSCell& cell, NSTableColumn* column, int row) const {
  if (m_delegate) m_delegate->tableViewWillDisplayCell(const_cast<NSTableView&>(*this), cell, column, row);
}

double NSTableView::headerHeight() const {
  return look().headerVisible && !tableColumns().empty() ? render::theme::kHeaderHeight : 0;
}

// With 100 points of room and rows 30 high this gives 3, as a fourth would need 120. The answer is
// at least 1, even when the first row does not fit.
int NSTableView::rowsShown() const {
  // Whole rows from the first one shown; past the last row, rows of the table's own height.
  const double room = frame().height - headerHeight();
  const int rows = numberOfRows();
  double used = 0;
  int shown = 0;
  for (int r = m_firstVisible;; ++r) {
    used += r < rows ? heightOfRow(r) : rowHeight();
    if (used > room) break;
    ++shown;
  }
  return std::max(1, shown);
}

// A row above the view becomes the first one. For a row below, the first row moves on one at a
// time until the row's bottom edge fits; a row taller than the view ends up first itself.
void NSTableView::scrollRowToVisible(int row) {
  if (row < 0 || row >= numberOfRows()) return;
  if (row < m_firstVisible) m_firstVisible = row;
  const ui::Rect f = frameInWindow();
  while (m_firstVisible < row) {
    ui::Rect r = rectOfRow(row);
    if (r.y + r.height <= f.y + f.height) break;
    ++m_firstVisible;
  }
  setNeedsDisplay();
}

// Each row owns its top edge but not its bottom one, so a point on a border belongs to the lower
// row.
int NSTableView::rowAtPoint(double x, double y) const {
  if (!containsPoint(x, y)) return -1;
  double top = frameInWindow().y + headerHeight();
  if (y < top) return -1;  // on the header
  for (int row = m_firstVisible, rows = numberOfRows(); row < rows; ++row) {
    top += heightOfRow(row);
    if (y < top) return row;
  }
  return -1;
}

// Scrolls a real row into view before measuring, since its position depends on the first visible
// row. The ground below the rows is not scrolled to, so the result is false when that point falls
// outside the frame.
bool NSTableView::pointForRow(int row, double* x, double* y) {
  int rows = numberOfRows();
  // A row past the last one (or -1) is the ground below the last row.
  if (row < 0 || row >= rows) row = rows;
  if (row < rows) scrollRowToVisible(row);
  ui::Rect f = frameInWindow();
  ui::Rect r = row < rows ? rectOfRow(row) : ui::Rect{};
  if (row >= rows) {
    // The ground below the last row: half a row's height under it.
    ui::Rect last = rows > 0 ? rectOfRow(rows - 1) : ui::Rect{f.x, f.y + headerHeight(), f.width, 0};
    r = {f.x, last.y + last.height, f.width, rowHeight()};
  }
  *x = f.x + f.width / 2;
  *y = r.y + r.height / 2;
  return *y >= f.y && *y < f.y + f.height;
}

// Moves by rows, not points: with 10 rows and 4 shown, the first visible row stays within 0 to 6.
bool NSTableView::scrollWheel(const ui::InputEvent& e) {
  int last = std::max(0, numberOfRows() - rowsShown());
  m_firstVisible = std::clamp(m_firstVisible + static_cast<int>(e.scrollY), 0, last);
  setNeedsDisplay();
  return true;
}

double NSTableColumn::width() const {
  return std::max(minWidth(), look().columnWidth > 0 ? look().columnWidth : frame().width);
}

// The look is copied, changed and set back as a whole, so its other settings survive. The header
// image and alignment setters work the same way.
void NSTableColumn::setMinWidth(double w) {
  ui::Look l = look();
  l.minWidth = std::max(0.0, w);
  setLook(l);
}

void NSTableColumn::setHeaderImage(std::string name) {
  ui::Look l = look();
  l.image = std::move(name);
  setLook(l);
}

// Any text other than "center" or "right" counts as left, including none at all.
render::Align NSTableColumn::headerAlignment() const {
  const std::string& a = look().alignment;
  return a == "center" ? render::Align::Center : a == "right" ? render::Align::Right : render::Align::Left;
}

void NSTableColumn::setHeaderAlignment(render::Align a) {
  ui::Look l = look();
  l.alignment = a == render::Align::Center ? "center" : a == render::Align::Right ? "right" : "left";
  setLook(l);
}

namespace {
// Left edges and widths of the columns as drawn (fitted to the table's width as the painter does).
std::vector<double> drawnWidths(const NSTableView& t, const std::vector<NSTableColumn*>& columns) {
  // The result has one width per column in the same order, which lets the callers walk both lists
  // with one index.
  std::vector<double> widths;
  for (NSTableColumn* c : columns) widths.push_back(c->width());
  return render::theme::fitColumns(widths, t.frame().width, t.look().columnResizing);
}
}  // namespace

// The height of the point matters only for being inside the table, so header and cells answer
// alike. A border belongs to the column on its right, and space beyond the last column gives null.
NSTableColumn* NSTableView::columnAtPoint(double x, double y) const {
  if (!containsPoint(x, y)) return nullptr;
  auto columns = tableColumns();
  std::vector<double> widths = drawnWidths(*this, columns);
  double left = frameInWindow().x;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (x >= left && x < left + widths[i]) return columns[i];
    left += widths[i];
  }
  return nullptr;
}

bool NSTableView::pointForHeaderOfColumn(const NSTableColumn& column, double* x, double* y) const {
  if (headerHeight() <= 0) return false;
  auto columns = tableColumns();
  std::vector<double> widths = drawnWidths(*this, columns);
  ui::Rect f = frameInWindow();
  double left = f.x;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i] == &column) {
      *x = left + widths[i] / 2;
      *y = f.y + headerHeight() / 2;
      return widths[i] > 0;
    }
    left += widths[i];
  }
  return false;
}

// A column that is not in this table is ignored. Column places and subview places can differ: if
// another kind of view comes first, column place 1 is subview place 2.
void NSTableView::moveColumn(NSTableColumn* column, int toIndex) {
  auto columns = tableColumns();
  auto it = std::find(columns.begin(), columns.end(), column);
  if (it == columns.end()) return;
  toIndex = std::clamp(toIndex, 0, static_cast<int>(columns.size()) - 1);
  // Columns are the table's subviews: find the subview index of the target column's place.
  NSTableColumn* at = columns[static_cast<size_t>(toIndex)];
  size_t index = 0;
  for (size_t i = 0; i < subviews().size(); ++i)
    if (subviews()[i].get() == at) index = i;
  moveSubview(column, index);
}

// Stores the press for mouseDragged and mouseUp. Exactly which of m_headerPress and m_pressRow is
// set decides whether later movement concerns a column or rows.
bool NSTableView::mouseDown(const ui::InputEvent& e) {
  // The column header is no row: a click there leaves the selection as it is and goes to the delegate.
  // A press there is a header click when released without moving, a column drag otherwise.
  if (e.y < frameInWindow().y + headerHeight()) {
    m_headerPress = e.button == 0 ? columnAtPoint(e.x, e.y) : nullptr;
    m_headerMoved = false;
    m_pressX = e.x;
    m_pressY = e.y;
    // Without this a row from an earlier press could be taken for the start of a row drag.
    m_pressRow = -1;
    m_dragging = false;
    return true;
  }
  // Filled in before any handler runs, because delegates may read currentEvent while the press is
  // handled. The key is only a placeholder for mouse events.
  m_event = {e.button == 1 ? NSEvent::Type::RightMouseDown : NSEvent::Type::LeftMouseDown, e.clickCount,
             e.modifiers, ui::Key::Return, rowAtPoint(e.x, e.y)};
  m_openedMenu = nullptr;
  // Only the left button can start a row drag or a delayed selection; other presses leave -1 here.
  m_pressRow = e.button == 0 ? m_event.row : -1;
  m_pressX = e.x;
  m_pressY = e.y;
  m_dragging = false;
  m_pressOnSelection = false;
  if (e.button == 1)
    openContextMenu(menuForRow(m_event.row));
  else
    handleMouseDown(m_event);
  return true;
}

// The menu is remembered even when it is null, so openedMenu describes this press and not an
// earlier one.
void NSTableView::openContextMenu(NSMenu* m) {
  m_openedMenu = m;
  if (m) popUpContextMenu(*m, *this, m_pressX, m_pressY);
}

// Column drags look at sideways movement only, while row drags start on movement in either
// direction. Once a header has moved it stays marked as moved, even if the pointer returns to
// where it was pressed.
bool NSTableView::mouseDragged(const ui::InputEvent& e) {
  // A drag starts once the pointer has moved a few points from a press on a row.
  constexpr double kDragStart = 3;
  if (m_headerPress) {
    m_headerMoved = m_headerMoved || std::abs(e.x - m_pressX) >= kDragStart;
    return true;
  }
  if (m_dragging || m_pressRow < 0 || !m_dataSource) return m_dragging;
  if (std::abs(e.x - m_pressX) < kDragStart && std::abs(e.y - m_pressY) < kDragStart) return false;
  // Dragging a selected row takes the whole selection along; dragging an unselected one takes that
  // row alone and leaves the selection as it is.
  std::set<int> rows = isRowSelected(m_pressRow) ? m_selected : std::set<int>{m_pressRow};
  // Cleared before the data source writes, so nothing from an earlier drag is left among the types
  // a drop checks.
  ui::dragPasteboard().clearContents();
  m_dragging = m_dataSource->tableViewWriteRows(*this, rows, ui::dragPasteboard());
  return m_dragging;
}

// The order matters: acceptDrop needs m_dragging still set, and the delayed selection needs to
// know whether a drag took place, so both come before the state is reset.
bool NSTableView::mouseUp(const ui::InputEvent& e) {
  // A table that registered dragged types sees its own rows dropped on it, and may refuse them.
  if (m_dragging && !m_draggedTypes.empty() && containsPoint(e.x, e.y)) acceptDrop(*this, e);
  // The row count is checked again because the data may have shrunk since the press.
  if (m_pressOnSelection && !m_dragging && m_pressRow >= 0 && m_pressRow < numberOfRows())
    selectRow(m_pressRow);
  m_pressOnSelection = false;
  m_dragging = false;
  m_pressRow = -1;
  // Taken into a local and cleared first, so the delegate calls below run with no header press
  // pending.
  NSTableColumn* pressed = m_headerPress;
  m_headerPress = nullptr;
  auto columns = tableColumns();
  // The columns may have been rebuilt while the button was down.
  if (!pressed || !m_delegate || std::find(columns.begin(), columns.end(), pressed) == columns.end())
    return true;
  if (!m_headerMoved) {
    m_delegate->tableViewDidClickTableColumn(*this, *pressed);
    return true;
  }
  // Dropped over another column: the dragged one takes its place.
  ui::Rect f = frameInWindow();
  // Releasing left or right of the table counts as its nearest edge, and the fixed height just
  // inside the top makes the vertical position irrelevant.
  double x = std::clamp(e.x, f.x, f.x + f.width - 1);
  NSTableColumn* over = columnAtPoint(x, f.y + 1);
  if (!over) over = columns.back();
  if (over == pressed) return true;
  // Found before the move, while the list still shows the old order. The delegate is told
  // afterwards and sees the new one.
  int to = static_cast<int>(std::find(columns.begin(), columns.end(), over) - columns.begin());
  moveColumn(pressed, to);
  m_delegate->tableViewDidDragTableColumn(*this, *pressed);
  return true;
}

// Takes only drags that come from a table, this one included. The checks go from cheap to
// specific: a running drag, a matching type if types are registered, then the data source's
// validation, and only then the drop itself.
bool NSTableView::acceptDrop(ui::View& source, const ui::InputEvent& e) {
  auto* from = dynamic_cast<NSTableView*>(&source);
  if (!from || !from->isDragging() || !m_dataSource) return false;
  const ui::Pasteboard& pb = ui::dragPasteboard();
  if (!m_draggedTypes.empty() && pb.availableTypeFromArray(m_draggedTypes).empty()) return false;
  const int row = rowAtPoint(e.x, e.y);
  const auto op = row < 0 ? NSTableViewDropOperation::Above : NSTableViewDropOperation::On;
  if (m_dataSource->tableViewValidateDrop(*this, pb, row, op) == NSDragOperationNone) return false;
  return m_dataSource->tableViewAcceptDrop(*this, pb, row);
}

void NSTableView::handleMouseDown(const NSEvent& e) {
  int rows = numberOfRows();
  // Set before the delegate is asked anything, so clickedRow is current inside its callbacks.
  m_clickedRow = e.row >= 0 && e.row < rows ? e.row : -1;
  if (e.clickCount == 1) {
    const bool toggle = (e.modifiers & ui::kCommand) != 0, range = (e.modifiers & ui::kShift) != 0;
    if (m_clickedRow < 0) {
      // A click with Command or Shift on empty ground keeps the selection, so a near miss while
      // building one does not lose it.
      if (m_allowsEmpty && !toggle && !range) deselectAll();
    } else if (m_delegate && !m_delegate->tableViewShouldSelectRow(*this, m_clickedRow)) {
    } else if (m_multiple && toggle) {
      // Command-click adds the row to the selection or takes it out.
      std::set<int> rows = m_selected;
      // The erase reports whether the row was there: with {2, 5}, clicking 5 leaves {2}, and
      // clicking 7 gives {2, 5, 7}.
      if (!rows.erase(m_clickedRow)) rows.insert(m_clickedRow);
      // Refuses to take out the last selected row when an empty selection is not allowed.
      if (!rows.empty() || m_allowsEmpty) selectRowIndexes(rows, false);
    } else if (m_multiple && range && !m_selected.empty()) {
      // Shift-click selects every row from the first selected one to the clicked one.
      std::set<int> rows;
      const int anchor = *m_selected.begin();
      // With {3, 5} selected, a click on 1 gives {1, 2, 3}: row 5 goes, because the range replaces
      // the old selection.
      for (int r = std::min(anchor, m_clickedRow); r <= std::max(anchor, m_clickedRow); ++r) rows.insert(r);
      selectRowIndexes(rows, false);
    } else if (m_selected.size() > 1 && isRowSelected(m_clickedRow)) {
      // A press on a selected row may start a drag of the whole selection; a release selects the row.
      m_pressOnSelection = true;
    } else {
      selectRow(m_clickedRow);
    }
  } else if (!m_doubleAction.empty() && m_clickedRow >= 0) {
    NSApp().sendAction(m_doubleAction, target(), this);
  }
}

bool NSTableView::keyDown(ui::Key k, unsigned modifiers) {
  // The row is the one selected before the key takes effect, unlike for mouse events, where it is
  // the row under the pointer.
  m_event = {NSEvent::Type::KeyDown, 0, modifiers, k, selectedRow()};
  return handleKeyDown(m_event);
}

// With nothing selected, either arrow goes to row 0, and at the ends the row stays put. The key
// counts as handled even when the delegate refuses the row, so it is not passed on.
bool NSTableView::handleKeyDown(const NSEvent& e) {
  int rows = numberOfRows();
  if (rows == 0 || (e.key != ui::Key::Up && e.key != ui::Key::Down)) return false;
  int row = selectedRow();
  int next = e.key == ui::Key::Up ? (row <= 0 ? 0 : row - 1) : (row < 0 ? 0 : std::min(rows - 1, row + 1));
  if (!m_delegate || m_delegate->tableViewShouldSelectRow(*this, next)) selectRow(next);
  return true;
}

namespace {
// The row hook's fills as recorded operations: "fill" with the colour as #rrggbb.
class RecordingCanvas : public NSRowCanvas {
 public:
  RecordingCanvas(ui::Recorder& r, std::string view) : m_r(r), m_view(std::move(view)) {}
  void fillRect(ui::Rect rect, ui::Colour c) override {
    // Holds "#", six digits and the end mark, which fits channels from 0 to 1. A channel of 0.5
    // becomes 127.5, rounds to 128 and prints as 80.
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", static_cast<int>(std::lround(c.r * 255)),
                  static_cast<int>(std::lround(c.g * 255)), static_cast<int>(std::lround(c.b * 255)));
    m_r.add({m_view, "fill", rect, hex, 0, true});
  }

 private:
  ui::Recorder& m_r;
  std::string m_view;
};
}  // namespace

// Records the table first with its row count, then for each row its fills followed by its cells.
// Rows scrolled out of view are recorded too. In a table "list", row 2 of column "name" is called
// "list[2].name", and its number is 1 when the row is selected.
void NSTableView::draw(ui::Recorder& r) const {
  r.add({identifier(), kind(), frameInWindow(), {}, static_cast<double>(numberOfRows()), isEnabled()});
  auto columns = tableColumns();
  // Row rectangles one after another, from the first row's (rows above the first shown lie above).
  ui::Rect rect = rectOfRow(0);
  for (int row = 0, n = numberOfRows(); row < n; ++row) {
    const std::string name = identifier() + "[" + std::to_string(row) + "]";
    RecordingCanvas canvas(r, name);
    if (row > 0) {
      // Moves down by the previous row's height before that height is replaced. Carrying the
      // rectangle along saves adding up all heights again for every row.
      rect.y += rect.height;
      rect.height = heightOfRow(row);
    }
    drawRow(row, rect, canvas);
    for (NSTableColumn* c : columns)
      r.add({name + "." + c->columnIdentifier(),
             "cell",
             {},
             preparedCell(*c, row).stringValue(),
             isRowSelected(row) ? 1.0 : 0.0,
             isEnabled()});
  }
}

NSOutlineView::NSOutlineView() {}

// Lists each item directly before its visible descendants, one level deeper. An item is entered
// only when it is both marked expanded and expandable. The source must be set; reloadData checks
// that.
void NSOutlineView::addRows(const void* parent, int level) {
  int n = m_source->outlineViewNumberOfChildren(parent);
  for (int i = 0; i < n; ++i) {
    const void* item = m_source->outlineViewChild(i, parent);
    m_rows.push_back({item, level});
    if (isItemExpanded(item) && m_source->outlineViewIsItemExpandable(item)) addRows(item, level + 1);
  }
}

// The rows are rebuilt first because the base reload trims the selection against numberOfRows,
// which is the size of this list.
void NSOutlineView::reloadData() {
  m_rows.clear();
  if (m_source) addRows(nullptr, 0);
  NSTableView::reloadData();
}

core::Value NSOutlineView::objectValueAt(NSTableColumn* column, int row) const {
  const void* item = itemAtRow(row);
  return item && m_source ? m_source->outlineViewObjectValue(column, item) : core::Value();
}

// Gives null for a row out of range, which the other methods use as their range check.
const void* NSOutlineView::itemAtRow(int row) const {
  return row >= 0 && row < numberOfRows() ? m_rows[static_cast<size_t>(row)].item : nullptr;
}

// Searches only the rows now listed, so an item under a collapsed parent gives -1.
int NSOutlineView::rowForItem(const void* item) const {
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].item == item) return static_cast<int>(i);
  return -1;
}

int NSOutlineView::levelForRow(int row) const {
  return row >= 0 && row < numberOfRows() ? m_rows[static_cast<size_t>(row)].level : -1;
}

// Marking an item that cannot be expanded adds no rows, since addRows asks the source as well.
void NSOutlineView::expandItem(const void* item) {
  if (auto* d = outlineDelegate(); d && !d->outlineViewShouldExpandItem(item)) return;
  m_expanded.insert(item);
  reloadData();
}

// Only this item's mark is removed. Expanded items below it keep theirs and open again with it.
void NSOutlineView::collapseItem(const void* item) {
  if (auto* d = outlineDelegate(); d && !d->outlineViewShouldCollapseItem(item)) return;
  m_expanded.erase(item);
  reloadData();
}

// Asks the outline delegate by item and does not call the table delegate's row height method. No
// delegate or a height of 0 falls back to the common row height.
double NSOutlineView::heightOfRow(int row) const {
  if (auto* d = outlineDelegate(); d && itemAtRow(row)) {
    double h = d->outlineViewHeightOfRowByItem(itemAtRow(row));
    if (h > 0) return h;
  }
  return rowHeight();
}

// Replaces the table's version, so the delegate gets the item instead of the row number, and
// nothing is sent for a row without an item.
void NSOutlineView::willDisplayCell(NSCell& cell, NSTableColumn* column, int row) const {
  if (auto* d = outlineDelegate(); d && itemAtRow(row))
    d->outlineViewWillDisplayCell(cell, column, itemAtRow(row));
}

}  // namespace appkit
