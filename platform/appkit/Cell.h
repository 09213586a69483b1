// Cells: what draws one value of a table column (its data cell) in a rectangle, and images by name.
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>

#include "appkit/Formatter.h"
#include "appkit/Object.h"
#include "core/value.h"
#include "render/Text.h"
#include "ui/Geometry.h"

namespace appkit {

// A width and a height in points.
struct NSSize {
  double width = 0, height = 0;
  bool operator==(const NSSize&) const = default;
};

// An image among the resources by name, drawn at a size in points.
struct NSImage {
  std::string name;
  NSSize size;
  // The named image at its own size (a pixel a point); none when no such file decodes.
  static std::optional<NSImage> imageNamed(const std::string& name);
  bool operator==(const NSImage&) const = default;
};

// How a cell is drawn now: on the selected row's accent or not, in an enabled view or not.
struct NSCellDrawState {
  bool onAccent = false;
  bool enabled = true;
};

// A text cell: the text of its object value (through its formatter) in its font, alignment and truncation.
class NSCell : public NSObject {
 public:
  NSCell();
  virtual ~NSCell() = default;
  // A copy of the cell of the same class (a formatter is shared).
  virtual std::unique_ptr<NSCell> copy() const { return std::make_unique<NSCell>(*this); }

  const core::Value& objectValue() const { return m_value; }
  void setObjectValue(core::Value v) { m_value = std::move(v); }
  // The text shown: the formatter's text for the value, else the value's own.
  std::string stringValue() const;
  void setStringValue(const std::string& s) { m_value = core::Value(s); }

  const render::TextStyle& font() const { return m_font; }
  void setFont(render::TextStyle f) { m_font = std::move(f); }
  render::Align alignment() const { return m_font.align; }
  void setAlignment(render::Align a) { m_font.align = a; }
  // Whether a text too long for the cell ends in "…" (else it is clipped).
  bool truncatesTail() const { return m_font.ellipsize; }
  void setTruncatesTail(bool t) { m_font.ellipsize = t; }
  const std::shared_ptr<NSFormatter>& formatter() const { return m_formatter; }
  void setFormatter(std::shared_ptr<NSFormatter> f) { m_formatter = std::move(f); }
  bool isEditable() const { return m_editable; }
  void setEditable(bool e) { m_editable = e; }

  // The size of the shown text in the cell's font (one line).
  NSSize cellSize() const;
  // Where the text goes in the bounds (all of them for a plain cell).
  virtual ui::Rect titleRectForBounds(ui::Rect bounds) const { return bounds; }
  // Where the image goes in the bounds (none for a plain cell).
  virtual ui::Rect imageRectForBounds(ui::Rect) const { return {}; }
  // Draws the cell in its frame (window content coordinates, y down).
  virtual void drawWithFrame(cairo_t* cr, ui::Rect frame, const NSCellDrawState& state) const;

 protected:
  // Draws the shown text, when there is one, in the box.
  void drawTitle(cairo_t* cr, ui::Rect box, const NSCellDrawState& state) const;

 private:
  core::Value m_value;
  render::TextStyle m_font;
  std::shared_ptr<NSFormatter> m_formatter;
  bool m_editable = false;
};

// A formatter of dates in a fixed pattern ("yyyy-MM-dd HH:mm"; y, M, d, H, m, s): a date value, or a
// text that reads as one, in the pattern; any other text shown as it is.
class NSDateFormatter : public NSFormatter {
 public:
  void setDateFormat(std::string pattern) { m_pattern = std::move(pattern); }
  const std::string& dateFormat() const { return m_pattern; }
  std::optional<std::string> stringForObjectValue(const core::Value& v) const override;
  bool getObjectValue(core::Value* out, const std::string& s, std::string* error) const override;

 private:
  std::string m_pattern = "yyyy-MM-dd HH:mm";
};

}  // namespace appkit
