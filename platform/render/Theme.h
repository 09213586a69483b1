// Our look, flat and close to GTK 4's Adwaita: the palette and the drawing of each control's parts.
#pragma once

#include <cairo.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "render/Text.h"
#include "ui/Geometry.h"
#include "ui/Look.h"

namespace render::theme {

// The palette.
ui::Colour rgb(unsigned hex, double alpha = 1);
extern const ui::Colour kWindowBg, kViewBg, kFg, kDimFg, kDisabledFg, kBorder, kButtonBg, kButtonPressed,
    kAccent, kAccentFg, kTrough, kStripe, kHeaderBg, kSeparator, kFocus;

// The colour, or the fallback when the look leaves it to the theme.
inline ui::Colour orTheme(ui::Colour c, ui::Colour fallback) { return c.set ? c : fallback; }

void setColour(cairo_t* cr, ui::Colour c);
// A rectangle with rounded corners as the current path.
void roundedRect(cairo_t* cr, ui::Rect r, double radius);
// A 1-unit line around the rounded rectangle, inside it.
void frame(cairo_t* cr, ui::Rect r, double radius, ui::Colour fill, ui::Colour border);
// The focus ring around a rectangle.
void focusRing(cairo_t* cr, ui::Rect r, double radius);

// Control states painters pass on.
struct State {
  bool enabled = true, focused = false, pressed = false, isDefault = false;
};

void pushButton(cairo_t* cr, ui::Rect r, const std::string& title, const TextStyle& style, State s,
                cairo_surface_t* image = nullptr);
// A square button with an image and an optional title below it (bevel buttons, toolbar items).
void bevelButton(cairo_t* cr, ui::Rect r, const std::string& title, const TextStyle& style, State s,
                 cairo_surface_t* image, bool on, bool bordered);
// Check box (mark 0 off, 1 on, 2 mixed) or radio button, with its title right of the mark.
void checkBox(cairo_t* cr, ui::Rect r, const std::string& title, const TextStyle& style, State s, int mark,
              bool radio);
// A text field: bezel, text, caret and selection (byte offsets; caret shown when focused).
void textField(cairo_t* cr, ui::Rect r, const std::string& text, const TextStyle& style, State s,
               size_t selStart, size_t selEnd, bool bordered, ui::Colour textColour, ui::Colour fill);
// A fixed text.
void label(cairo_t* cr, ui::Rect r, const std::string& text, const TextStyle& style, bool enabled,
           ui::Colour textColour, ui::Colour fill);
// A pop-up (or pull-down) button showing the title, with its arrows.
void popUp(cairo_t* cr, ui::Rect r, const std::string& title, const TextStyle& style, State s, bool pullDown);
// A combo box: a field with a button for the list.
void comboBox(cairo_t* cr, ui::Rect r, const std::string& text, const TextStyle& style, State s);
// An open menu: items (empty title: separator) with one highlighted and one checked.
void menu(cairo_t* cr, ui::Rect r, const std::vector<std::string>& items, int highlighted, int checked,
          const TextStyle& style);
void slider(cairo_t* cr, ui::Rect r, double fraction, State s);
void stepper(cairo_t* cr, ui::Rect r, State s);
// A bar; an indeterminate bar shows a moving block at the phase (0..1).
void progressBar(cairo_t* cr, ui::Rect r, double fraction, bool indeterminate, double phase, State s);
// A box: border (unless "none") and its title above the content.
void box(cairo_t* cr, ui::Rect r, const std::string& title, const TextStyle& style,
         const std::string& border);
// The room a tab leaves beside its title.
constexpr double kTabPadding = 12;
// Tab view: the tabs along the top, the selected one marked, and the panel below.
void tabView(cairo_t* cr, ui::Rect r, const std::vector<std::string>& tabs, int selected,
             const TextStyle& style, State s);
// A scroll bar (thumb over a thin trough); proportion is the visible part of the whole.
void scrollBar(cairo_t* cr, ui::Rect r, double fraction, double proportion, State s);
// A multi-line text view: the text wrapped from its top, scrolled up by offset points within the
// document's height, inside a margin, with a scroller when the text is longer than the view.
void textView(cairo_t* cr, ui::Rect r, const std::string& text, const TextStyle& style, double offset,
              double documentHeight, double margin, State s, const std::string& border);
// The border of a scroll view.
void scrollFrame(cairo_t* cr, ui::Rect r, const std::string& border);

// A table's content as painters give it.
struct Column {
  std::string title;
  double width = 0;
  int sort = 0;  // 1 ascending, -1 descending, 0 none
  bool highlighted = false;
  cairo_surface_t* image = nullptr;  // drawn in the header, before the title
  Align align = Align::Left;         // of the header's title
};
struct Cell {
  std::string text;
  cairo_surface_t* image = nullptr;
  // Draws the cell itself in its frame (the selected row's accent under it when the flag is set);
  // unset: the text and image above are drawn.
  std::function<void(cairo_t*, ui::Rect frame, bool onAccent)> draw;
};
struct TableModel {
  std::vector<Column> columns;
  std::vector<std::vector<Cell>> rows;
  std::set<int> selected;
  double rowHeight = 0;  // 0: from the font
  bool striped = false, headerVisible = true, focused = false, enabled = true;
  std::vector<int> indent;         // outline levels per row, or empty
  std::vector<int> disclosure;     // outline rows: 0 none, 1 collapsed, 2 expanded
  ui::Colour rowColour;            // a colour for every row instead of the theme's
  std::vector<double> rowHeights;  // per row, or empty: every row rowHeight
  // Draws on a row's ground before its cells (the row's index among `rows`, its rectangle).
  std::function<void(int row, ui::Rect rect)> drawRow;
};
// Column widths filling the table's width: "uniform" scales every column, "last" gives the last one
// what is left, "none" keeps the widths given.
std::vector<double> fitColumns(const std::vector<double>& widths, double total, const std::string& resizing);
// The height of a table's rows for the style (and the look's pinned height when it has one).
double rowHeightFor(const TextStyle& style, double pinned);
constexpr double kHeaderHeight = 24;
void table(cairo_t* cr, ui::Rect r, const TableModel& m, const TextStyle& style);
// A search field: rounded field with a magnifier and the placeholder or text.
void searchField(cairo_t* cr, ui::Rect r, const std::string& text, const std::string& placeholder,
                 const TextStyle& style, State s);
// An image scaled into the rectangle keeping its proportions, or centred when smaller and `centred`.
void image(cairo_t* cr, ui::Rect r, cairo_surface_t* image, bool centred, bool enabled);
// The icon of an alert: "note", "caution" or "stop".
void alertIcon(cairo_t* cr, ui::Rect r, const std::string& kind);
// A placeholder where an image file is missing: a crossed frame.
void missingImage(cairo_t* cr, ui::Rect r);
// The window's title bar above the content (from y = -kTitleBarHeight to 0).
void titleBar(cairo_t* cr, double width, const std::string& title, bool closable);

}  // namespace render::theme
