// How a view and a window look beyond their state: fonts, text layout, colours, images and sizes.
#pragma once

#include <string>

#include "Geometry.h"
#include "core/value.h"

namespace ui {

// A colour in 0..1 components; `set` is false for "the theme's own".
struct Colour {
  double r = 0, g = 0, b = 0, a = 1;
  bool set = false;
  bool operator==(const Colour&) const = default;
};

// What an interface file says about a view's drawing; every default keeps a file without it valid.
struct Look {
  // Font: empty family is the system font; size 0 follows the control size.
  std::string fontFamily;
  double fontSize = 0;
  bool bold = false;
  std::string controlSize = "regular";  // "regular", "small" or "mini"
  std::string alignment = "natural";    // "left", "center", "right" or "natural"
  bool wraps = false;                   // multi-line text, broken at words
  Colour textColor, fillColor;
  std::string image;                    // image file name among the resources
  std::string imagePosition = "only";   // bevel buttons and toolbar items: "only", "above", "left"
  std::string border = "default";       // boxes and fields: "default", "none", "line", "bezel"
  std::string scrollers = "vertical";   // scroll views: "vertical", "horizontal", "both" or "none"
  bool headerVisible = true;            // tables
  double rowHeight = 0;                 // tables; 0 follows the font
  bool striped = false;                 // tables: alternating row colours
  std::string columnResizing = "last";  // tables: "none", "last", "uniform"
  double columnWidth = 0;               // columns; 0 shares the table's width
  double minWidth = 0, maxWidth = 0;    // columns
  bool resizable = true;                // columns
  bool operator==(const Look&) const = default;
};

// What an interface file says about a window's sizes.
struct WindowLook {
  double minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;  // 0: no limit
  bool resizable = false;
  bool operator==(const WindowLook&) const = default;
};

// The font size of a control size: 13 regular, 11 small, 9 mini.
double fontSizeFor(const std::string& controlSize);
// Reads the look keys of a view's dictionary into the look; false with a message for a bad value.
bool readLook(const core::Dict& d, Look* look, std::string* error);
// Reads "MinSize", "MaxSize" and "Resizable" of a window's dictionary.
bool readWindowLook(const core::Dict& d, WindowLook* look, std::string* error);
// Parses "#rrggbb", "#rrggbbaa" or "r g b [a]" (0..1).
bool parseColour(const std::string& s, Colour* c);

}  // namespace ui
