// Bookvane's table cells: an image left of its text, and text centred vertically.
#pragma once

#include <optional>
#include <string>

#include "appkit/Cell.h"

namespace bookvane {

// A text cell in the small system font with an optional image drawn left of the text.
class ImageAndTextCell : public appkit::NSCell {
 public:
  ImageAndTextCell();
  std::unique_ptr<appkit::NSCell> copy() const override { return std::make_unique<ImageAndTextCell>(*this); }
  const std::optional<appkit::NSImage>& image() const { return m_image; }
  void setImage(std::optional<appkit::NSImage> image) { m_image = std::move(image); }
  // A cell with no image and a non-empty title.
  bool isGroupCell() const;
  // The image's place: 3 points in from the left, 1 point up, at the image's size; empty without one.
  ui::Rect imageRectForBounds(ui::Rect bounds) const override;
  // The text's place right of the image, at the text's size within the bounds, centred vertically.
  ui::Rect titleRectForBounds(ui::Rect bounds) const override;
  // The image, then the text; no background or border.
  void drawWithFrame(cairo_t* cr, ui::Rect frame, const appkit::NSCellDrawState& state) const override;

 private:
  std::optional<appkit::NSImage> m_image;
};

// A text cell whose text is centred vertically over the bounds' full width.
class TextFieldCell : public appkit::NSCell {
 public:
  std::unique_ptr<appkit::NSCell> copy() const override { return std::make_unique<TextFieldCell>(*this); }
  ui::Rect titleRectForBounds(ui::Rect bounds) const override;
};

// Gives a row's ImageAndTextCell the named image at side by side points, or no image for an empty or
// missing name; other cells are left as they are.
void setRowIcon(appkit::NSCell& cell, const std::string& name, double side = 16);
// The same for a row of an editor's list, whose ImageAndTextCell shows its text at the regular size
// of the list's other cells.
void setListRowIcon(appkit::NSCell& cell, const std::string& name);

}  // namespace bookvane
