// Bookvane's table cells: rectangles from the text's measure, whole points by rounding up.
#include "Cells.h"

#include <algorithm>
#include <cmath>

#include "render/Render.h"
#include "render/Theme.h"
#include "ui/Look.h"

namespace bookvane {

namespace {
// The width of the slice left of the text that the image takes.
double imageSlice(const std::optional<appkit::NSImage>& image) { return image ? image->size.width + 3 : 0; }
}  // namespace

ImageAndTextCell::ImageAndTextCell() {
  render::TextStyle f = font();
  f.size = ui::fontSizeFor("small");
  setFont(f);
}

bool ImageAndTextCell::isGroupCell() const { return !m_image && !stringValue().empty(); }

ui::Rect ImageAndTextCell::imageRectForBounds(ui::Rect bounds) const {
  if (!m_image) return {};
  return {bounds.x + 3, bounds.y - 1, m_image->size.width, m_image->size.height};
}

ui::Rect ImageAndTextCell::titleRectForBounds(ui::Rect bounds) const {
  const double slice = imageSlice(m_image);
  ui::Rect part{bounds.x + slice + 2, bounds.y, std::max(0.0, bounds.width - slice), bounds.height};
  const appkit::NSSize text = cellSize();
  const double height = std::min(part.height, text.height);
  // Centred on whole points; a text taller than the part starts at its top.
  return {part.x, part.y + std::ceil((part.height - height) / 2), std::min(part.width, text.width), height};
}

void ImageAndTextCell::drawWithFrame(cairo_t* cr, ui::Rect frame,
                                     const appkit::NSCellDrawState& state) const {
  if (m_image) {
    const ui::Rect r = imageRectForBounds(frame);
    // Composited at its bottom-left corner, as in a flipped view: the top lies the image's height above.
    const double bottom = r.y + std::ceil((frame.height + r.height) / 2);
    if (cairo_surface_t* s = render::namedImage(m_image->name))
      render::theme::image(cr, {r.x, bottom - r.height, r.width, r.height}, s, false, state.enabled);
  }
  drawTitle(cr, titleRectForBounds(frame), state);
}

ui::Rect TextFieldCell::titleRectForBounds(ui::Rect bounds) const {
  const double height = std::min(bounds.height, cellSize().height);
  return {bounds.x, bounds.y + std::ceil((bounds.height - height) / 2), bounds.width, height};
}

void setRowIcon(appkit::NSCell& cell, const std::string& name, double side) {
  auto* typed = dynamic_cast<ImageAndTextCell*>(&cell);
  if (!typed) return;
  std::optional<appkit::NSImage> image = name.empty() ? std::nullopt : appkit::NSImage::imageNamed(name);
  if (image) image->size = {side, side};
  typed->setImage(std::move(image));
}

void setListRowIcon(appkit::NSCell& cell, const std::string& name) {
  setRowIcon(cell, name);
  if (auto* typed = dynamic_cast<ImageAndTextCell*>(&cell)) {
    render::TextStyle f = typed->font();
    f.size = ui::fontSizeFor("regular");
    typed->setFont(f);
  }
}

}  // namespace bookvane
