// Painters for the Carbon controls whose look depends on the layer's state, and the user views that
// draw themselves through their draw handlers into the window's surface.
#include <mutex>

#include "carbon/CarbonInternal.h"
#include "carbon/CarbonLayer.h"
#include "carbon/GraphicsInternal.h"
#include "render/Painters.h"
#include "render/Theme.h"

namespace carbon {

namespace {

using render::PaintContext;
using render::stateOf;

// Turns a painter's view into its Carbon control, or null when the view is of another class. The
// painters below start here, read the control's live state and hand it to the theme's drawing
// functions, or let a user view's own handlers draw. A painter that returns false leaves the view
// to the renderer's own painter. registerPainters ties control kinds to these functions and has to
// run before they can take effect.
const CarbonControl* controlOf(const PaintContext& pc) {
  return dynamic_cast<const CarbonControl*>(&pc.view);
}

// Shows the chosen item's text as the pop-up's title; a control without a menu is declined.
bool paintPopUp(PaintContext& pc) {
  const CarbonControl* c = controlOf(pc);
  if (!c || !c->menu) return false;
  // Values count from 1, so value 3 shows items[2]. Value 0 or one past the last item fails the
  // range test below and the control's own title is shown.
  int i = c->intValue() - 1;
  std::string title =
      i >= 0 && i < static_cast<int>(c->menu->items.size()) ? c->menu->items[i].text : c->title();
  render::theme::popUp(pc.cr, pc.rect, title, render::textStyleOf(pc.view), stateOf(pc), false);
  return true;
}

bool paintTab(PaintContext& pc) {
  const CarbonControl* c = controlOf(pc);
  if (!c) return false;
  std::vector<std::string> names;
  for (const ControlTabInfoRecV1& t : c->tabs) names.push_back(t.name);
  // The value counts from 1 and the theme's index from 0: value 1 selects the first tab, and value
  // 0 passes -1, which matches no tab.
  render::theme::tabView(pc.cr, pc.rect, names, c->intValue() - 1, render::textStyleOf(pc.view), stateOf(pc));
  return true;
}

// Serves the edit, combo and text kinds, which differ here by the kind test and the look's border
// and colours.
bool paintEdit(PaintContext& pc) {
  const CarbonControl* c = controlOf(pc);
  if (!c) return false;
  const std::string& text = c->stringValue();
  // Brings a selection end into the text, counted in bytes. A negative or too large value means
  // the end: in "abcd", -1 and 32767 both give 4.
  auto clampTo = [&](SInt16 v) {
    return std::min<size_t>(v < 0 ? text.size() : static_cast<size_t>(v), text.size());
  };
  size_t a = clampTo(c->selection.selStart), b = clampTo(c->selection.selEnd);
  // A combo box is drawn without its selection, border or colour settings.
  if (c->kind() == "combo") {
    render::theme::comboBox(pc.cr, pc.rect, text, render::textStyleOf(pc.view), stateOf(pc));
    return true;
  }
  // The selection may be stored with its ends reversed, so the smaller offset is passed first.
  render::theme::textField(pc.cr, pc.rect, text, render::textStyleOf(pc.view), stateOf(pc), std::min(a, b),
                           std::max(a, b), c->look().border != "none", c->look().textColor,
                           c->look().fillColor);
  return true;
}

bool paintScrollBar(PaintContext& pc) {
  const CarbonControl* c = controlOf(pc);
  if (!c) return false;
  // For minimum 0, maximum 100, value 25 and view size 50, the span is 100, the thumb sits at 0.25
  // and takes 50 / 150, a third of the track. An empty range puts the thumb at the start, and
  // without a view size it takes a tenth.
  double span = c->maxValue() - c->minValue();
  double fraction = span > 0 ? (c->doubleValue() - c->minValue()) / span : 0;
  double proportion = c->viewSize > 0 ? c->viewSize / (span + c->viewSize) : 0.1;
  render::theme::scrollBar(pc.cr, pc.rect, fraction, proportion, stateOf(pc));
  return true;
}

// Builds a table model from the browser's state on each paint. Texts are fetched by column and
// then turned into rows.
bool paintBrowser(PaintContext& pc) {
  const CarbonControl* c = controlOf(pc);
  if (!c || !c->browser) return false;
  const DataBrowserState& b = *c->browser;
  render::theme::TableModel m;
  std::vector<std::vector<std::string>> columns;
  for (const DataBrowserListViewColumnDesc& col : b.columns) {
    // The sort column gets 1, or -1 for decreasing order; other columns get 0.
    bool sorted = col.propertyDesc.propertyID == b.sortProperty;
    m.columns.push_back({col.headerBtnDesc.titleString, 0,
                         sorted ? (b.order == kDataBrowserOrderDecreasing ? -1 : 1) : 0, sorted});
    // Text n of a column belongs to b.items[n]; the row loop below relies on this shared order.
    columns.push_back(DataBrowserColumnTexts(c->ref, col.propertyDesc.propertyID));
  }
  for (size_t row = 0; row < b.items.size(); ++row) {
    std::vector<render::theme::Cell> cells;
    // A column with fewer texts than there are items gives empty cells instead of reading past its
    // end.
    for (const auto& texts : columns)
      cells.push_back({row < texts.size() ? texts[row] : std::string(), nullptr});
    m.rows.push_back(std::move(cells));
    // The selection is kept as item IDs but the table wants row numbers: with items 7, 9, 4 and 4
    // selected, row 2 is marked. A selected ID that is not among the items marks nothing.
    for (DataBrowserItemID s : b.selected)
      if (s == b.items[row]) m.selected.insert(static_cast<int>(row));
  }
  const ui::Look& look = c->look();
  m.rowHeight = look.rowHeight;
  m.striped = look.striped;
  m.headerVisible = look.headerVisible;
  m.focused = pc.focused;
  m.enabled = pc.enabled;
  render::theme::table(pc.cr, pc.rect, m, render::textStyleOf(pc.view));
  return true;
}

// A CGContext over the window's cairo context, y up within the view as bitmap contexts are.
CGContextRef windowContext(cairo_t* cr, ui::Rect r) {
  // The clip and transform below change the caller's cairo context itself, so the caller has to
  // save it before and restore it after, and release the returned context.
  auto* ctx = new CGContext;
  ctx->cr = cairo_reference(cr);
  ctx->direct = true;
  // The clip is set while coordinates are still the window's; after the flip this rectangle would
  // land elsewhere.
  cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_clip(cr);
  // The origin moves to the bottom edge before y is turned over. With r.y 10 and height 30, y 0
  // lands at 40 and y 30 at 10.
  cairo_translate(cr, r.x, r.y + r.height);
  cairo_scale(cr, 1, -1);
  return ctx;
}

// Image views and bevel buttons show their content image; then user views draw through their handlers.
bool paintSelf(PaintContext& pc) {
  const CarbonControl* c = controlOf(pc);
  if (!c || !c->ref) return false;
  const std::string& kind = c->kind();
  if (kind == "bevel") {
    bool centred = true;
    CGImageRef image = internal::ViewContentImage(c->ref, &centred);
    // The content image comes first, then the look's named image, then none.
    cairo_surface_t* s = image ? internal::SurfaceOf(image) : nullptr;
    render::TextStyle t = render::textStyleOf(pc.view, render::Align::Center);
    render::theme::bevelButton(
        pc.cr, pc.rect, c->title(), t, stateOf(pc),
        s ? s : (c->look().image.empty() ? nullptr : render::namedImage(c->look().image)), c->intValue() != 0,
        true);
    // The surface made from the content image is ours to destroy; one from namedImage is left
    // alone.
    if (s) cairo_surface_destroy(s);
    return true;
  }
  if (kind == "image") {
    bool centred = false;
    CGImageRef image = internal::ViewContentImage(c->ref, &centred);
    if (cairo_surface_t* s = image ? internal::SurfaceOf(image) : nullptr) {
      render::theme::image(pc.cr, pc.rect, s, centred, pc.enabled);
      cairo_surface_destroy(s);
    } else if (cairo_surface_t* named =
                   c->look().image.empty() ? nullptr : render::namedImage(c->look().image)) {
      render::theme::image(pc.cr, pc.rect, named, false, pc.enabled);
    } else {
      return false;  // the renderer's own painter: an alert's icon, or a missing image's frame
    }
    return true;
  }
  // A user view: its draw handlers paint into the window's surface, translated and clipped to it.
  cairo_save(pc.cr);
  // The save and restore around this keep the clip and the flipped axis from reaching views
  // painted later.
  CGContextRef ctx = windowContext(pc.cr, pc.rect);
  DrawViewInto(c->ref, ctx);
  CGContextRelease(ctx);
  cairo_restore(pc.cr);
  // Counts as painted even if the handlers drew nothing, since the result of DrawViewInto is not
  // looked at.
  return true;
}

}  // namespace

// May be called repeatedly and from several threads: the registration runs once.
void registerPainters() {
  static std::once_flag once;
  std::call_once(once, [] {
    render::registerPainter("popup", paintPopUp);
    render::registerPainter("tab", paintTab);
    for (const char* k : {"edit", "combo", "text"}) render::registerPainter(k, paintEdit);
    render::registerPainter("scrollbar", paintScrollBar);
    render::registerPainter("databrowser", paintBrowser);
    for (const char* k : {"view", "userpane", "bevel", "image"}) render::registerPainter(k, paintSelf);
  });
}

}  // namespace carbon
