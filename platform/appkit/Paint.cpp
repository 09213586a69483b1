// Painters for the AppKit views whose look depends on façade state: pop-ups, fields, tables.
#include "appkit/Paint.h"

#include <mutex>

#include "appkit/Controls.h"
#include "appkit/DatePicker.h"
#include "appkit/TableView.h"
#include "appkit/TextView.h"
#include "render/Painters.h"
#include "render/Render.h"
#include "render/Theme.h"

namespace appkit {

namespace {

using render::PaintContext;
using render::stateOf;

// Draws façade views by reading their state and handing it to the theme's drawing functions.
// registerPainters() ties the painters to kind words, and the renderer then calls one with a
// PaintContext holding the view, its rectangle and its state. Each painter first casts the view to
// the class it knows and returns false without drawing when that fails. The table painter does the
// most: it turns the visible rows into a model whose callbacks draw cells and rows during the
// theme call.
bool paintPopUp(PaintContext& pc) {
  auto* p = dynamic_cast<const NSPopUpButton*>(&pc.view);
  if (!p) return false;
  // A pull-down shows its first item as its face, whatever is selected. An ordinary pop-up leaves
  // this null and shows the selected item's title further down.
  NSMenuItem* face = p->pullsDown() ? p->popUpMenu().itemAt(0) : nullptr;
  if (face && !face->image().empty()) {
    // A toolbar's pull-down: the face image with the arrow below it.
    render::theme::bevelButton(pc.cr, {pc.rect.x, pc.rect.y, pc.rect.width, pc.rect.height}, {},
                               render::textStyleOf(pc.view), stateOf(pc), render::namedImage(face->image()),
                               false, false);
    render::theme::setColour(pc.cr, pc.enabled ? render::theme::kFg : render::theme::kDisabledFg);
    // The arrow is centred 6 units in from the right and bottom edges. In a 32 by 32 rectangle at
    // the origin the centre is (26, 26), with corners at (23, 24.5), (29, 24.5) and (26, 28).
    const double cx = pc.rect.x + pc.rect.width - 6, cy = pc.rect.y + pc.rect.height - 6;
    cairo_move_to(pc.cr, cx - 3, cy - 1.5);
    cairo_line_to(pc.cr, cx + 3, cy - 1.5);
    cairo_line_to(pc.cr, cx, cy + 2);
    cairo_close_path(pc.cr);
    cairo_fill(pc.cr);
    return true;
  }
  render::theme::popUp(pc.cr, pc.rect, face ? face->title() : p->titleOfSelectedItem(),
                       render::textStyleOf(pc.view), stateOf(pc), p->pullsDown());
  return true;
}

bool paintField(PaintContext& pc) {
  auto* f = dynamic_cast<const NSTextField*>(&pc.view);
  if (!f) return false;
  const ui::Look& look = f->look();
  bool secure = dynamic_cast<const NSSecureTextField*>(f) != nullptr;
  std::string shown = secure ? render::bullets(f->stringValue()) : f->stringValue();
  // A read-only field is drawn as a plain label. A secure one keeps the field look even when it is
  // not editable.
  if (!f->isEditable() && !secure) {
    render::theme::label(pc.cr, pc.rect, shown, render::textStyleOf(pc.view), pc.enabled, look.textColor,
                         look.fillColor);
    return true;
  }
  // The selection is in bytes of the value; a secure field's bullets take three bytes each.
  Range sel = f->isEditing() ? f->selection() : Range{f->stringValue().size(), 0};
  // Converts a byte offset in the value to one in the drawn text. For a secure "aé", which is
  // three bytes in UTF-8, offset 3 covers two characters and becomes 6, the end of two bullets.
  auto shownIndex = [&](size_t i) {
    if (!secure) return i;
    size_t chars = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so each character
    // yields one bullet. The size test keeps an offset past the end from reading beyond the value.
    for (size_t k = 0; k < i && k < f->stringValue().size(); ++k)
      if ((static_cast<unsigned char>(f->stringValue()[k]) & 0xc0) != 0x80) ++chars;
    return chars * 3;
  };
  render::theme::textField(pc.cr, pc.rect, shown, render::textStyleOf(pc.view), stateOf(pc),
                           shownIndex(sel.location), shownIndex(sel.location + sel.length),
                           look.border != "none", look.textColor, look.fillColor);
  return true;
}

// Collects columns, rows and selection into a model and lets the theme draw it in one call at the
// end. Row numbers in the model count from the first visible row, not from the table's first.
bool paintTable(PaintContext& pc) {
  auto* t = dynamic_cast<const NSTableView*>(&pc.view);
  if (!t) return false;
  auto* outline = dynamic_cast<const NSOutlineView*>(t);
  render::theme::TableModel m;
  auto columns = t->tableColumns();
  const ui::Look& look = t->look();
  std::vector<double> widths;
  for (NSTableColumn* c : columns) widths.push_back(c->width());
  // The fitted widths replace the columns' own for this drawing only; the columns are not changed.
  widths = render::theme::fitColumns(widths, pc.rect.width, look.columnResizing);
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string& ind = columns[i]->indicatorImage();
    int sort = ind == "NSAscendingSortIndicator" ? 1 : ind == "NSDescendingSortIndicator" ? -1 : 0;
    const std::string& image = columns[i]->headerImage();
    m.columns.push_back({columns[i]->title(), widths[i], sort, columns[i] == t->highlightedTableColumn(),
                         image.empty() ? nullptr : render::namedImage(image), columns[i]->headerAlignment()});
  }
  render::TextStyle style = render::textStyleOf(pc.view);
  // Rows from the first one scrolled to, where the table's hit tests look for them.
  int first = t->firstVisibleRow(), visible = t->rowsShown() + 1;
  // One row more than fits is included, for a row cut off at the bottom. With first 5 and 10 rows
  // shown, rows 5 to 15 are prepared, or fewer when the table ends sooner.
  for (int row = first, n = t->numberOfRows(); row < n && row < first + visible; ++row) {
    std::vector<render::theme::Cell> cells;
    for (NSTableColumn* c : columns) {
      NSCell& prepared = t->preparedCell(*c, row);
      // Without a cell of its own a column needs only the text, which is copied at once, so no
      // drawing callback is set.
      if (!c->hasOwnDataCell()) {
        cells.push_back({prepared.stringValue(), nullptr, {}});
        continue;
      }
      // The cell draws itself; the copy keeps this row's value until the theme gets to it.
      std::shared_ptr<NSCell> copy = prepared.copy();
      // Copied to a local so the callback can hold the value itself instead of a reference to the
      // context.
      const bool enabled = pc.enabled;
      cells.push_back(
          {copy->stringValue(), nullptr, [copy, enabled](cairo_t* cr, ui::Rect frame, bool onAccent) {
             copy->drawWithFrame(cr, frame, {onAccent, enabled});
           }});
    }
    m.rows.push_back(std::move(cells));
    // Pushed once per prepared row, so heights, cells and, for an outline, indents share the same
    // index.
    m.rowHeights.push_back(t->heightOfRow(row));
    if (outline) {
      m.indent.push_back(outline->levelForRow(row));
      m.disclosure.push_back(0);
    }
  }
  // Table rows become model rows: with first 5, selected row 7 is stored as 2. Rows scrolled off
  // above would come out negative and are left out.
  for (int row : t->selectedRowIndexes())
    if (row >= first) m.selected.insert(row - first);
  m.rowHeight = t->rowHeight();
  // The table's row hook draws on the painter's surface.
  struct Canvas : NSRowCanvas {
    cairo_t* cr;
    explicit Canvas(cairo_t* c) : cr(c) {}
    void fillRect(ui::Rect r, ui::Colour c) override {
      cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
      cairo_rectangle(cr, r.x, r.y, r.width, r.height);
      cairo_fill(cr);
    }
  };
  // The theme passes a model row, so the first visible row is added back before asking the table.
  // The canvas lives only for that one call, and the table must not keep a reference to it.
  m.drawRow = [t, first, cr = pc.cr](int index, ui::Rect rect) {
    Canvas canvas(cr);
    t->drawRow(first + index, rect, canvas);
  };
  m.striped = look.striped;
  m.headerVisible = look.headerVisible;
  m.focused = pc.focused;
  m.enabled = pc.enabled;
  m.rowColour = look.fillColor;
  render::theme::table(pc.cr, pc.rect, m, style);
  return true;
}

bool paintDatePicker(PaintContext& pc) {
  auto* d = dynamic_cast<const NSDatePicker*>(&pc.view);
  if (!d) return false;
  const ui::Look& look = d->look();
  std::string shown = d->shownText();
  // Both selection ends lie at the end of the text, so the range is empty and nothing is
  // highlighted.
  render::theme::textField(pc.cr, pc.rect, shown, render::textStyleOf(pc.view), stateOf(pc), shown.size(),
                           shown.size(), look.border != "none", look.textColor, look.fillColor);
  return true;
}

bool paintTextView(PaintContext& pc) {
  auto* t = dynamic_cast<const NSTextView*>(&pc.view);
  if (!t) return false;
  render::TextStyle style = render::textStyleOf(pc.view);
  // The whole text is passed along with the scroll offset and document height; choosing the
  // visible part is left to the theme.
  render::theme::textView(pc.cr, pc.rect, t->string(), style, t->scrollOffset(), t->documentHeight(),
                          NSTextView::kInset, stateOf(pc), t->look().border);
  return true;
}

}  // namespace

// May be called repeatedly and from several threads: the registrations run once, and a concurrent
// caller waits until they are finished.
void registerPainters() {
  static std::once_flag once;
  std::call_once(once, [] {
    render::registerPainter("popup", paintPopUp);
    // These kinds share a painter, which tells them apart by the view's class and editable state,
    // not by the kind word.
    for (const char* k : {"text", "label", "secure"}) render::registerPainter(k, paintField);
    for (const char* k : {"table", "outline"}) render::registerPainter(k, paintTable);
    render::registerPainter("datepicker", paintDatePicker);
    render::registerPainter("textview", paintTextView);
  });
}

}  // namespace appkit
