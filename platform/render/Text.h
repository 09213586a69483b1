// The one text service: pinned fonts, measuring and drawing text through pango, for painters and audits.
#pragma once

#include <cairo.h>

#include <string>
#include <string_view>

#include "ui/Geometry.h"
#include "ui/Look.h"

namespace render {

enum class Align { Left, Center, Right };

// How a text is set: font and layout in its box.
struct TextStyle {
  std::string family;  // as the interface file or the program names it; empty: the system font
  double size = 13;    // in points (one point is one pixel at scale 1)
  bool bold = false;
  Align align = Align::Left;
  bool wraps = false;      // break lines at words within the box's width
  bool ellipsize = false;  // end a line that does not fit with "…"
};

// The space a text takes.
struct TextExtent {
  double width = 0, height = 0;
  int lines = 0;
};

// The text style of a view's look at a default size for its kind.
TextStyle styleOf(const ui::Look& look, Align fallback = Align::Left);

// The pinned family that stands for a requested one ("Times-Roman" -> "Liberation Serif").
std::string pinnedFamily(const std::string& requested);
// Makes sure the pinned font files are present; false with the missing file's name.
bool fontsAvailable(std::string* error);

// Measures the text, wrapped at the width when the style wraps and the width is positive.
TextExtent measureText(std::string_view text, const TextStyle& style, double width = -1);
// Draws the text in the box (user units of the cairo context), centred vertically, clipped to it.
void drawText(cairo_t* cr, std::string_view text, const TextStyle& style, ui::Rect box, ui::Colour colour);
// Draws one line with its baseline's left end at the point (for drawing layers that place text so).
void drawTextAtBaseline(cairo_t* cr, std::string_view text, const TextStyle& style, double x, double y);
// Adds the outline of one line of text to the path, its baseline's left end at the origin.
void addTextPath(cairo_t* cr, std::string_view text, const TextStyle& style);
// The x offset of the byte index in the unwrapped text (for carets and selections).
double offsetOfIndex(std::string_view text, const TextStyle& style, std::size_t index);

}  // namespace render
