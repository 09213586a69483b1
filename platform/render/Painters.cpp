// Built-in painters by view kind, reading the engine's view state and the interface file's look.
#include "render/Painters.h"

#include <algorithm>

#include "render/Theme.h"

namespace render {

// The default button is recognised by the view's role, not by its look or kind.
theme::State stateOf(const PaintContext& pc) {
  theme::State s;
  s.enabled = pc.enabled;
  s.focused = pc.focused;
  s.isDefault = pc.view.role() == "default";
  return s;
}

namespace {

using theme::State;

// Where the value lies between minimum and maximum: 50 in a range of 0 to 200 gives 0.25. An empty
// or reversed range gives 0 instead of dividing by zero. The result isn't clamped, so a value
// beyond the maximum gives more than 1.
double fraction(const ui::View& v) {
  double span = v.maxValue() - v.minValue();
  return span > 0 ? (v.doubleValue() - v.minValue()) / span : 0;
}

// Null when the look names no image or the named one can't be loaded. The surface belongs to the
// cache in namedImage, so painters must not destroy it.
cairo_surface_t* lookImage(const ui::View& v) {
  return v.look().image.empty() ? nullptr : namedImage(v.look().image);
}

// Goes to addBuiltinPainter and not registerPainter: the latter first ensures that the built-ins
// are registered, and would re-enter the call_once that is running this very registration.
void reg(std::initializer_list<const char*> kinds, Painter p) {
  for (const char* k : kinds) addBuiltinPainter(k, p);
}

}  // namespace

// The fallback alignment is centre for push and bevel buttons and left for the other callers here.
TextStyle textStyleOf(const ui::View& v, Align fallback) { return styleOf(v.look(), fallback); }

std::string bullets(const std::string& text) {
  std::string out;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a bullet is added only for
  // the byte that starts a character: "é" is two bytes but gives one bullet.
  for (unsigned char c : text)
    if ((c & 0xc0) != 0x80) out += "\u2022";
  return out;
}

// The painters capture nothing and read the view afresh at each call. Returning true means the
// view is taken, which stops runPainters from trying an older painter of that kind.
void registerBuiltinPainters() {
  reg({"button", "push"}, [](PaintContext& pc) {
    theme::pushButton(pc.cr, pc.rect, pc.view.title(), textStyleOf(pc.view, Align::Center), stateOf(pc),
                      lookImage(pc.view));
    return true;
  });
  // Check boxes and radio buttons share one theme function; its last argument selects the radio
  // form.
  reg({"checkbox", "switch"}, [](PaintContext& pc) {
    theme::checkBox(pc.cr, pc.rect, pc.view.title(), textStyleOf(pc.view), stateOf(pc), pc.view.intValue(),
                    false);
    return true;
  });
  reg({"radio"}, [](PaintContext& pc) {
    theme::checkBox(pc.cr, pc.rect, pc.view.title(), textStyleOf(pc.view), stateOf(pc), pc.view.intValue(),
                    true);
    return true;
  });
  reg({"label", "static"}, [](PaintContext& pc) {
    const ui::View& v = pc.view;
    // A label's value wins over its title; the title shows only while the value is empty.
    theme::label(pc.cr, pc.rect, v.stringValue().empty() ? v.title() : v.stringValue(), textStyleOf(v),
                 pc.enabled, v.look().textColor, v.look().fillColor);
    return true;
  });
  reg({"text", "edit"}, [](PaintContext& pc) {
    const ui::View& v = pc.view;
    // The length in bytes is passed for both positions, which puts them after the last character.
    size_t end = v.stringValue().size();
    theme::textField(pc.cr, pc.rect, v.stringValue(), textStyleOf(v), stateOf(pc), end, end,
                     v.look().border != "none", v.look().textColor, v.look().fillColor);
    return true;
  });
  reg({"secure"}, [](PaintContext& pc) {
    const ui::View& v = pc.view;
    // The positions must be measured in the bullets and not in the value: "abc" is 3 bytes, but
    // its three bullets take 9, and position 3 would fall after the first bullet.
    std::string shown = bullets(v.stringValue());
    theme::textField(pc.cr, pc.rect, shown, textStyleOf(v), stateOf(pc), shown.size(), shown.size(),
                     v.look().border != "none", v.look().textColor, v.look().fillColor);
    return true;
  });
  reg({"search"}, [](PaintContext& pc) {
    theme::searchField(pc.cr, pc.rect, pc.view.stringValue(), pc.view.title(), textStyleOf(pc.view),
                       stateOf(pc));
    return true;
  });
  reg({"progress"}, [](PaintContext& pc) {
    theme::progressBar(pc.cr, pc.rect, fraction(pc.view), false, 0, stateOf(pc));
    return true;
  });
  reg({"popup"}, [](PaintContext& pc) {
    const ui::View& v = pc.view;
    // The reverse of a label: here the title wins and the value stands in for an empty one.
    theme::popUp(pc.cr, pc.rect, v.title().empty() ? v.stringValue() : v.title(), textStyleOf(v), stateOf(pc),
                 false);
    return true;
  });
  reg({"pulldown"}, [](PaintContext& pc) {
    theme::popUp(pc.cr, pc.rect, pc.view.title(), textStyleOf(pc.view), stateOf(pc), true);
    return true;
  });
  reg({"combo"}, [](PaintContext& pc) {
    theme::comboBox(pc.cr, pc.rect, pc.view.stringValue(), textStyleOf(pc.view), stateOf(pc));
    return true;
  });
  // A dial is drawn as a slider; both show only the value's share of its range.
  reg({"slider", "dial"}, [](PaintContext& pc) {
    theme::slider(pc.cr, pc.rect, fraction(pc.view), stateOf(pc));
    return true;
  });
  reg({"stepper", "littlearrows"}, [](PaintContext& pc) {
    theme::stepper(pc.cr, pc.rect, stateOf(pc));
    return true;
  });
  reg({"box", "group"}, [](PaintContext& pc) {
    // A box with a fill colour is a swatch or a bar segment: the colour inside its border.
    if (const ui::Colour& fill = pc.view.look().fillColor; fill.set) {
      // This branch returns before theme::box, so a filled box shows neither its title nor the
      // border its look names.
      cairo_rectangle(pc.cr, pc.rect.x, pc.rect.y, pc.rect.width, pc.rect.height);
      cairo_set_source_rgba(pc.cr, fill.r, fill.g, fill.b, fill.a);
      // The path is kept after filling so that the stroke below follows the same rectangle. The
      // line is centred on that path, half a unit to either side.
      cairo_fill_preserve(pc.cr);
      cairo_set_source_rgba(pc.cr, 0.5, 0.5, 0.5, 1);
      cairo_set_line_width(pc.cr, 1);
      cairo_stroke(pc.cr);
      return true;
    }
    theme::box(pc.cr, pc.rect, pc.view.title(), textStyleOf(pc.view), pc.view.look().border);
    return true;
  });
  reg({"tab"}, [](PaintContext& pc) {
    // Tab items are the subviews of kind "tabitem" (panes); the selected one is the value (from 1).
    std::vector<std::string> titles;
    // Subviews of other kinds don't count, so the selected index refers to the tab items alone.
    for (const auto& c : pc.view.subviews())
      if (c->kind() == "tabitem") titles.push_back(c->title());
    // The value counts from 1 and the index from 0: value 1 selects the first title, and value 0
    // gives -1, which matches none.
    theme::tabView(pc.cr, pc.rect, titles, pc.view.intValue() - 1, textStyleOf(pc.view), stateOf(pc));
    return true;
  });
  // Draws nothing but still takes the view, so hasPainter also reports "scroll" as known. The
  // visible parts are in the overlay below, which runs after the subviews.
  reg({"scroll"}, [](PaintContext&) { return true; });
  // Over the document: the border, and the scrollers where the document is larger than the view
  // (overlay scrollers, as GTK shows them).
  addBuiltinOverlay("scroll", [](PaintContext& pc) {
    const ui::Look& l = pc.view.look();
    theme::scrollFrame(pc.cr, pc.rect, l.border);
    State s = stateOf(pc);
    // The document's size is the furthest right and bottom edge among the subviews, measured from
    // the scroll view's origin.
    double docW = 0, docH = 0;
    for (const auto& c : pc.view.subviews()) {
      docW = std::max(docW, c->frame().x + c->frame().width);
      docH = std::max(docH, c->frame().y + c->frame().height);
    }
    // The bar needs both the look's consent and a document taller than the view. Its position is
    // fixed at 0 and its knob takes the visible share: a view 100 high over a document of 400
    // gives 0.25.
    if ((l.scrollers == "vertical" || l.scrollers == "both") && docH > pc.rect.height)
      theme::scrollBar(pc.cr, {pc.rect.x + pc.rect.width - 12, pc.rect.y, 12, pc.rect.height}, 0,
                       pc.rect.height / docH, s);
    if ((l.scrollers == "horizontal" || l.scrollers == "both") && docW > pc.rect.width)
      theme::scrollBar(pc.cr, {pc.rect.x, pc.rect.y + pc.rect.height - 12, pc.rect.width, 12}, 0,
                       pc.rect.width / docW, s);
    return true;
  });
  // A text view at its top (the façades' own painters know how far it is scrolled).
  reg({"textview"}, [](PaintContext& pc) {
    const ui::View& v = pc.view;
    TextStyle t = textStyleOf(v);
    // Wrapping is forced whatever the look says, since the height measured below depends on lines
    // breaking at the view's width.
    t.wraps = true;
    const double margin = 4;
    // The floor of 1 keeps the measuring width positive in very narrow views: a width of 6 less
    // two margins of 4 would be -2. A view 200 wide is measured at 192.
    double height = measureText(v.stringValue(), t, std::max(1.0, pc.rect.width - 2 * margin)).height;
    theme::textView(pc.cr, pc.rect, v.stringValue(), t, 0, height + 2 * margin, margin, stateOf(pc),
                    v.look().border);
    return true;
  });
  reg({"scrollbar"}, [](PaintContext& pc) {
    // The value sets the knob's position; the knob's share of the track is a fixed quarter, as the
    // view has no document to measure.
    theme::scrollBar(pc.cr, pc.rect, fraction(pc.view), 0.25, stateOf(pc));
    return true;
  });
  reg({"table", "outline", "databrowser"}, [](PaintContext& pc) {
    // The model gets columns and look settings but no cell contents. Only subviews of kind
    // "column" contribute, in their own order.
    theme::TableModel m;
    for (const auto& c : pc.view.subviews())
      if (c->kind() == "column")
        m.columns.push_back(
            {c->title(), c->look().columnWidth > 0 ? c->look().columnWidth : c->frame().width});
    m.headerVisible = pc.view.look().headerVisible;
    m.striped = pc.view.look().striped;
    m.rowHeight = pc.view.look().rowHeight;
    m.enabled = pc.enabled;
    theme::table(pc.cr, pc.rect, m, textStyleOf(pc.view));
    return true;
  });
  reg({"bevel", "toolbaritem"}, [](PaintContext& pc) {
    const ui::View& v = pc.view;
    bool toolbar = v.kind() == "toolbaritem";
    TextStyle t = textStyleOf(v, Align::Center);
    // A font size of 0 means the look gives none; only then does a toolbar item take 11.
    if (toolbar && v.look().fontSize == 0) t.size = 11;
    // The "only" image position drops the title of a bevel button, while a toolbar item keeps its
    // title regardless.
    theme::bevelButton(pc.cr, pc.rect,
                       v.look().imagePosition == "only" && !toolbar ? std::string() : v.title(), t,
                       stateOf(pc), lookImage(v), v.intValue() != 0, !toolbar);
    return true;
  });
  reg({"image"}, [](PaintContext& pc) {
    const std::string& t = pc.view.title();
    // The title is taken as an icon name only when the look names no image, so a named image wins.
    if (pc.view.look().image.empty() && (t == "note" || t == "caution" || t == "stop")) {
      theme::alertIcon(pc.cr, pc.rect, t);  // an alert's icon names its kind
      return true;
    }
    // A name that can't be loaded draws the missing-image mark, while a view with no name at all
    // stays blank.
    if (cairo_surface_t* img = lookImage(pc.view))
      theme::image(pc.cr, pc.rect, img, false, pc.enabled);
    else if (!pc.view.look().image.empty())
      theme::missingImage(pc.cr, pc.rect);
    return true;
  });
  // An open menu (the list of a pop-up or pull-down button): its items are the subviews' titles,
  // an empty title a separator; the value (from 1) is the highlighted item.
  reg({"menu"}, [](PaintContext& pc) {
    std::vector<std::string> items;
    int checked = -1;
    for (const auto& c : pc.view.subviews()) {
      // Read before the item is appended, so the size is the item's own index. If several items
      // are marked, the last one wins; with none it stays -1.
      if (c->intValue() != 0) checked = static_cast<int>(items.size());
      items.push_back(c->title());
    }
    // The highlight is turned from counting from 1 to counting from 0, so value 3 highlights index
    // 2.
    theme::menu(pc.cr, pc.rect, items, pc.view.intValue() - 1, checked, textStyleOf(pc.view));
    return true;
  });
  reg({"separator"}, [](PaintContext& pc) {
    theme::setColour(pc.cr, theme::kSeparator);
    // The longer side decides the direction; a square counts as horizontal. The line is one unit
    // thick and starts at the middle of the shorter side: for x 10 and width 5 it covers 12.5 to
    // 13.5.
    bool vertical = pc.rect.height > pc.rect.width;
    cairo_rectangle(pc.cr, vertical ? pc.rect.x + pc.rect.width / 2 : pc.rect.x,
                    vertical ? pc.rect.y : pc.rect.y + pc.rect.height / 2, vertical ? 1 : pc.rect.width,
                    vertical ? pc.rect.height : 1);
    cairo_fill(pc.cr);
    return true;
  });
  // Containers draw nothing of their own; their subviews paint themselves.
  reg({"view", "pane", "tabitem", "userpane", "matrix", "column", "toolbar"},
      [](PaintContext&) { return true; });
}

}  // namespace render
