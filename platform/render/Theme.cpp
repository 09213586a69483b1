// The drawing of our flat look: colours and shapes close to GTK 4's Adwaita, in window units.
#include "render/Theme.h"

#include <algorithm>
#include <cmath>

namespace render::theme {

ui::Colour rgb(unsigned hex, double alpha) {
  // Each byte is scaled to 0..1: 0x3584e4 gives about 0.21, 0.52 and 0.89. The final true marks
  // the colour as set, which label() and table() test before using a colour.
  return {((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0, alpha, true};
}

// kFocus is half transparent, so whatever lies under a focus ring still shows through.
const ui::Colour kWindowBg = rgb(0xfafafa), kViewBg = rgb(0xffffff), kFg = rgb(0x2e3436),
                 kDimFg = rgb(0x5e5c64), kDisabledFg = rgb(0x929595), kBorder = rgb(0xcdc7c2),
                 kButtonBg = rgb(0xf6f5f4), kButtonPressed = rgb(0xdeddda), kAccent = rgb(0x3584e4),
                 kAccentFg = rgb(0xffffff), kTrough = rgb(0xe1dedb), kStripe = rgb(0xf6f5f4),
                 kHeaderBg = rgb(0xfafafa), kSeparator = rgb(0xdeddda), kFocus = rgb(0x3584e4, 0.5);

namespace {

constexpr double kRadius = 5;

ui::Rect inset(ui::Rect r, double dx, double dy) {
  // Both sides move, so a width of 10 with dx 2 becomes 6. Negative amounts enlarge the rectangle,
  // as focusRing uses it. A tiny rectangle can come out with a negative size, on which drawText
  // and image return without drawing.
  return {r.x + dx, r.y + dy, r.width - 2 * dx, r.height - 2 * dy};
}

ui::Colour fgFor(bool enabled) { return enabled ? kFg : kDisabledFg; }

// A small downward chevron centred at (x, y).
void chevron(cairo_t* cr, double x, double y, double size, bool up) {
  // The sign flips the shape about y. With y 50 and size 3, the upward one has its arms at 51.5
  // and its tip at 48.5. The colour is whatever the caller set last.
  double d = up ? -1 : 1;
  cairo_move_to(cr, x - size, y - d * size / 2);
  cairo_line_to(cr, x, y + d * size / 2);
  cairo_line_to(cr, x + size, y - d * size / 2);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
}

}  // namespace

void setColour(cairo_t* cr, ui::Colour c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void roundedRect(cairo_t* cr, ui::Rect r, double radius) {
  // A radius above half of either side would make the corner arcs overlap: a 10 by 6 rectangle
  // asked for radius 5 gets 3.
  radius = std::min({radius, r.width / 2, r.height / 2});
  // Starting a new sub-path prevents a line from any earlier current point to the first arc. The
  // straight edges come from cairo joining the end of one arc to the start of the next.
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.x + r.width - radius, r.y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, r.x + r.width - radius, r.y + r.height - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, r.x + radius, r.y + r.height - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, r.x + radius, r.y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void frame(cairo_t* cr, ui::Rect r, double radius, ui::Colour fill, ui::Colour border) {
  // The half-unit inset centres the one-unit border inside r: with r.x at 10 the line covers 10 to
  // 11, a whole pixel at scale 1 rather than two half-covered ones.
  roundedRect(cr, inset(r, 0.5, 0.5), radius);
  setColour(cr, fill);
  // The path is kept so that the border follows exactly the same outline.
  cairo_fill_preserve(cr);
  setColour(cr, border);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

void focusRing(cairo_t* cr, ui::Rect r, double radius) {
  // Set one unit out and stroked two wide, the ring covers the band from the edge of r to two
  // units outside it. The larger radius keeps its corners concentric with the control's.
  roundedRect(cr, inset(r, -1, -1), radius + 1);
  setColour(cr, kFocus);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
}

void pushButton(cairo_t* cr, ui::Rect r, const std::string& title, const TextStyle& style, State s,
                cairo_surface_t* img) {
  // Buttons a file pins taller than a control (32 for 21) keep the control's height, centred.
  ui::Rect b = r;
  // At size 13 the limit is 30, so a 32-high rectangle gives a 30-high button starting one unit
  // down, while a 21-high one is used in full.
  double h = std::min(r.height, style.size * 2 + 4);
  b.y += (r.height - h) / 2;
  b.height = h;
  b = inset(b, 2, 0);
  // The default state is tested first, so a default button keeps the accent fill while pressed.
  ui::Colour fill = s.isDefault ? kAccent : s.pressed ? kButtonPressed : kButtonBg;
  if (!s.enabled) fill.a = 0.6;
  frame(cr, b, kRadius, fill, s.isDefault ? rgb(0x1c71d8) : kBorder);
  if (s.focused) focusRing(cr, b, kRadius);
  TextStyle t = style;
  t.align = Align::Center;
  // Ellipsizing also makes drawText hand the box width to pango, which then does the centring.
  t.ellipsize = true;
  ui::Colour fg = s.isDefault ? kAccentFg : fgFor(s.enabled);
  if (s.isDefault && !s.enabled) fg.a = 0.7;
  // The image is drawn only when there is no title.
  if (img && title.empty()) {
    image(cr, inset(b, 4, 3), img, true, s.enabled);
    return;
  }
  drawText(cr, title, t, inset(b, 6, 0), fg);
}

void bevelButton(cairo_t* cr, ui::Rect r, const std::string& title, const TextStyle& style, State s,
                 cairo_surface_t* img, bool on, bool bordered) {
  // An unbordered button that is neither on nor pressed paints no background, so what lies beneath
  // stays visible.
  if (bordered || on || s.pressed) {
    ui::Colour fill = on ? kButtonPressed : s.pressed ? kButtonPressed : kButtonBg;
    // rgb(0, 0) is black with zero alpha, so an unbordered button gets a fill without a visible
    // edge.
    frame(cr, r, 4, fill, bordered ? kBorder : rgb(0, 0));
  }
  if (s.focused) focusRing(cr, r, 4);
  TextStyle t = style;
  t.align = Align::Center;
  t.ellipsize = true;
  if (title.empty()) {
    if (img) image(cr, inset(r, 2, 2), img, true, s.enabled);
    return;
  }
  // The title takes a strip at the bottom. At size 13 it is 17 high, so a 48-high button leaves
  // the image 27.
  double textH = title.empty() ? 0 : style.size + 4;
  if (img) image(cr, {r.x + 2, r.y + 2, r.width - 4, r.height - 4 - textH}, img, true, s.enabled);
  // Without an image the title gets the full height and is centred in it.
  drawText(cr, title, t,
           {r.x + 2, img ? r.y + r.height - textH - 1 : r.y, r.width - 4, img ? textH : r.height},
           fgFor(s.enabled));
}

void checkBox(cairo_t* cr, ui::Rect r, const std::string& title, const TextStyle& style, State s, int mark,
              bool radio) {
  // The mark is at most 14 units and is centred vertically: in an 18-high row it starts 2 down.
  double size = std::min(14.0, r.height);
  ui::Rect m{r.x + 1, r.y + (r.height - size) / 2, size, size};
  // Any non-zero mark fills the control with the accent. For a check box, 1 draws a tick and 2 a
  // dash; a radio button shows its dot for either.
  bool filled = mark != 0;
  ui::Colour fill = filled ? kAccent : kViewBg, border = filled ? rgb(0x1c71d8) : kBorder;
  if (!s.enabled) fill.a = border.a = 0.5;
  frame(cr, m, radio ? size / 2 : 3, fill, border);
  if (s.focused) focusRing(cr, m, radio ? size / 2 : 3);
  setColour(cr, kAccentFg);
  if (radio && filled) {
    cairo_arc(cr, m.x + size / 2, m.y + size / 2, size / 5, 0, 2 * M_PI);
    cairo_fill(cr);
  } else if (mark == 1) {
    cairo_move_to(cr, m.x + size * 0.25, m.y + size * 0.52);
    cairo_line_to(cr, m.x + size * 0.43, m.y + size * 0.7);
    cairo_line_to(cr, m.x + size * 0.76, m.y + size * 0.32);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
  } else if (mark == 2) {
    cairo_rectangle(cr, m.x + size * 0.25, m.y + size / 2 - 1, size / 2, 2);
    cairo_fill(cr);
  }
  TextStyle t = style;
  t.ellipsize = true;
  // With a 14-unit mark the title starts 21 from the left of r, and the width is cut by the same
  // 21, so it ends at the right edge.
  drawText(cr, title, t, {m.x + size + 6, r.y, r.width - size - 7, r.height}, fgFor(s.enabled));
}

void textField(cairo_t* cr, ui::Rect r, const std::string& text, const TextStyle& style, State s,
               size_t selStart, size_t selEnd, bool bordered, ui::Colour textColour, ui::Colour fill) {
  if (bordered) frame(cr, r, kRadius, orTheme(fill, kViewBg), s.focused ? kAccent : kBorder);
  if (s.focused) focusRing(cr, r, kRadius);
  ui::Rect inner = inset(r, 6, 0);
  // This clip bounds selection, text and caret together, and it is what cuts a long text at the
  // field's edge.
  cairo_save(cr);
  cairo_rectangle(cr, inner.x, inner.y, inner.width, inner.height);
  cairo_clip(cr);
  // The line height is estimated from the font size, for the selection and caret only: size 13
  // gives 16.25.
  double lineH = style.size * 1.25;
  double top = r.y + (r.height - lineH) / 2;
  if (s.focused && selEnd > selStart) {
    // The selection bounds are byte indexes, turned into x offsets by measuring. The band is
    // painted before the text so that the glyphs stay on top.
    double a = offsetOfIndex(text, style, selStart), b = offsetOfIndex(text, style, selEnd);
    cairo_rectangle(cr, inner.x + a, top, b - a, lineH);
    setColour(cr, rgb(0x3584e4, 0.3));
    cairo_fill(cr);
  }
  // The box is at least 4000 wide, so drawText's own clip does not shorten the line before the
  // field's clip does.
  drawText(cr, text, style, {inner.x, r.y, std::max(inner.width, 4000.0), r.height},
           s.enabled ? orTheme(textColour, kFg) : kDisabledFg);
  if (s.focused && selEnd == selStart) {
    // Rounding to half units puts the caret on a pixel edge at scale 2: 10.3 becomes 10.5.
    double x = std::round((inner.x + offsetOfIndex(text, style, selStart)) * 2) / 2;
    cairo_rectangle(cr, x, top, 1, lineH);
    setColour(cr, kFg);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void label(cairo_t* cr, ui::Rect r, const std::string& text, const TextStyle& style, bool enabled,
           ui::Colour textColour, ui::Colour fill) {
  // A label without a fill of its own leaves the background as it is.
  if (fill.set) {
    setColour(cr, fill);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_fill(cr);
  }
  TextStyle t = style;
  // A wrapping label breaks its lines instead, so only a single-line one ends in an ellipsis.
  if (!t.wraps) t.ellipsize = true;
  drawText(cr, text, t, r, enabled ? orTheme(textColour, kFg) : kDisabledFg);
}

void popUp(cairo_t* cr, ui::Rect r, const std::string& title, const TextStyle& style, State s,
           bool pullDown) {
  ui::Rect b = inset(r, 1, 0);
  frame(cr, b, kRadius, s.pressed ? kButtonPressed : kButtonBg, kBorder);
  if (s.focused) focusRing(cr, b, kRadius);
  TextStyle t = style;
  t.ellipsize = true;
  t.align = Align::Left;
  // The title starts 8 in and stops 22 before the right edge, which leaves room for the arrows
  // centred 13 from that edge.
  drawText(cr, title, t, {b.x + 8, b.y, b.width - 30, b.height}, fgFor(s.enabled));
  setColour(cr, fgFor(s.enabled));
  double cx = b.x + b.width - 13, cy = b.y + b.height / 2;
  // A pull-down has one downward arrow; a pop-up has a pair, 3 above and 3 below the centre.
  if (pullDown) {
    chevron(cr, cx, cy, 3.5, false);
  } else {
    chevron(cr, cx, cy - 3, 3, true);
    chevron(cr, cx, cy + 3, 3, false);
  }
}

void comboBox(cairo_t* cr, ui::Rect r, const std::string& text, const TextStyle& style, State s) {
  // Both selection ends are the text's length, so a focused field shows a caret after the text and
  // no selection. The button overlaps the field by 2 units: at width 100 the field ends at 76 and
  // the button starts at 74, covering the field's right border.
  textField(cr, {r.x, r.y, r.width - 24, r.height}, text, style, s, text.size(), text.size(), true, {}, {});
  ui::Rect b{r.x + r.width - 26, r.y, 26, r.height};
  frame(cr, b, kRadius, kButtonBg, kBorder);
  setColour(cr, fgFor(s.enabled));
  chevron(cr, b.x + b.width / 2, b.y + b.height / 2, 3.5, false);
}

void menu(cairo_t* cr, ui::Rect r, const std::vector<std::string>& items, int highlighted, int checked,
          const TextStyle& style) {
  // A soft shadow, then the rounded popover.
  roundedRect(cr, {r.x - 1, r.y + 1, r.width + 2, r.height + 2}, 8);
  // The shadow shape reaches one unit past the left and right sides and three below the bottom;
  // the popover then covers the rest of it.
  setColour(cr, rgb(0, 0.15));
  cairo_fill(cr);
  frame(cr, r, 8, kViewBg, rgb(0, 0.14));
  // At size 13 an item is 25 high, while a separator takes 7.
  double y = r.y + 6, h = style.size + 12;
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    // An empty string or "-" is a separator. It still takes up an index, so highlighted and
    // checked must count separators too.
    if (items[i].empty() || items[i] == "-") {
      setColour(cr, kSeparator);
      cairo_rectangle(cr, r.x + 8, y + 3, r.width - 16, 1);
      cairo_fill(cr);
      y += 7;
      continue;
    }
    if (i == highlighted) {
      roundedRect(cr, {r.x + 6, y, r.width - 12, h}, 5);
      setColour(cr, rgb(0, 0.08));
      cairo_fill(cr);
    }
    if (i == checked) {
      setColour(cr, kFg);
      cairo_move_to(cr, r.x + 12, y + h * 0.52);
      cairo_line_to(cr, r.x + 15, y + h * 0.7);
      cairo_line_to(cr, r.x + 21, y + h * 0.32);
      cairo_set_line_width(cr, 1.5);
      cairo_stroke(cr);
    }
    TextStyle t = style;
    t.ellipsize = true;
    // The 26 units on the left are kept for the tick on every item, so titles line up whether or
    // not one is checked.
    drawText(cr, items[i], t, {r.x + 26, y, r.width - 34, h}, kFg);
    y += h;
  }
}

void slider(cairo_t* cr, ui::Rect r, double fraction, State s) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  // The longer side decides the direction; a square slider is horizontal.
  bool vertical = r.height > r.width;
  double knob = 18;
  ui::Colour accent = s.enabled ? kAccent : kDisabledFg;
  if (!vertical) {
    // The track ends half a knob inside r, so the knob stays within it at both extremes. At width
    // 118 the track runs from 9 to 109 and a fraction of 0.5 puts the knob's centre at 59.
    double x0 = r.x + knob / 2, x1 = r.x + r.width - knob / 2, cy = r.y + r.height / 2;
    roundedRect(cr, {x0, cy - 2, x1 - x0, 4}, 2);
    setColour(cr, kTrough);
    cairo_fill(cr);
    double kx = x0 + (x1 - x0) * fraction;
    roundedRect(cr, {x0, cy - 2, kx - x0, 4}, 2);
    setColour(cr, accent);
    cairo_fill(cr);
    frame(cr, {kx - knob / 2, cy - knob / 2, knob, knob}, knob / 2, kViewBg, kBorder);
    if (s.focused) focusRing(cr, {kx - knob / 2, cy - knob / 2, knob, knob}, knob / 2);
  } else {
    double y0 = r.y + knob / 2, y1 = r.y + r.height - knob / 2, cx = r.x + r.width / 2;
    roundedRect(cr, {cx - 2, y0, 4, y1 - y0}, 2);
    setColour(cr, kTrough);
    cairo_fill(cr);
    // y grows downward, so the fraction is measured up from the bottom. At height 118 a fraction
    // of 0.25 puts the knob's centre at 84, and the accent fills from there down.
    double ky = y1 - (y1 - y0) * fraction;
    roundedRect(cr, {cx - 2, ky, 4, y1 - ky}, 2);
    setColour(cr, accent);
    cairo_fill(cr);
    frame(cr, {cx - knob / 2, ky - knob / 2, knob, knob}, knob / 2, kViewBg, kBorder);
  }
}

void stepper(cairo_t* cr, ui::Rect r, State s) {
  frame(cr, r, 4, kButtonBg, kBorder);
  setColour(cr, kSeparator);
  cairo_rectangle(cr, r.x + 2, r.y + r.height / 2, r.width - 4, 1);
  cairo_fill(cr);
  setColour(cr, fgFor(s.enabled));
  // The arrows sit near the middle of the upper and lower halves.
  chevron(cr, r.x + r.width / 2, r.y + r.height / 4 + 0.5, 3, true);
  chevron(cr, r.x + r.width / 2, r.y + r.height * 3 / 4, 3, false);
}

void progressBar(cairo_t* cr, ui::Rect r, double fraction, bool indeterminate, double phase, State s) {
  double h = std::min(6.0, r.height);
  ui::Rect t{r.x, r.y + (r.height - h) / 2, r.width, h};
  roundedRect(cr, t, h / 2);
  setColour(cr, kTrough);
  cairo_fill(cr);
  ui::Colour accent = s.enabled ? kAccent : kDisabledFg;
  if (indeterminate) {
    // A quarter-width segment slides along the trough: at width 200 it is 50 long and a phase of
    // 0.5 starts it at 75. The caller supplies the phase.
    double w = t.width / 4, x = t.x + (t.width - w) * std::clamp(phase, 0.0, 1.0);
    roundedRect(cr, {x, t.y, w, h}, h / 2);
  } else {
    double w = t.width * std::clamp(fraction, 0.0, 1.0);
    // At zero only the trough is left showing.
    if (w <= 0) return;
    // The bar is never shorter than it is high, so its round ends stay whole: 1 percent of 200
    // would be 2 wide, but 6 is drawn.
    roundedRect(cr, {t.x, t.y, std::max(w, h), h}, h / 2);
  }
  setColour(cr, accent);
  cairo_fill(cr);
}

void box(cairo_t* cr, ui::Rect r, const std::string& title, const TextStyle& style,
         const std::string& border) {
  // The frame starts below the title, 19 units down at size 13.
  double top = title.empty() ? 0 : style.size + 6;
  if (!title.empty()) {
    TextStyle t = style;
    t.bold = true;
    t.ellipsize = true;
    drawText(cr, title, t, {r.x + 2, r.y, r.width - 4, top}, kFg);
  }
  // Without a border the title above has still been drawn.
  if (border == "none") return;
  frame(cr, {r.x, r.y + top, r.width, r.height - top}, 8, rgb(0xffffff, 0.5), kSeparator);
}

void tabView(cairo_t* cr, ui::Rect r, const std::vector<std::string>& tabs, int selected,
             const TextStyle& style, State s) {
  double tabH = style.size + 16;
  // The page frame starts one unit above the bottom of the tab strip, so its top line closes the
  // strip.
  frame(cr, {r.x, r.y + tabH - 1, r.width, r.height - tabH + 1}, 0, kViewBg, kSeparator);
  // The tabs share the strip evenly, as the engine's hit test divides it.
  double w = tabs.empty() ? 0 : r.width / static_cast<double>(tabs.size());
  for (int i = 0; i < static_cast<int>(tabs.size()); ++i) {
    double x = r.x + w * i;
    TextStyle t = style;
    t.align = Align::Center;
    t.ellipsize = true;
    // Each side gives up half of kTabPadding, so neighbouring titles stay apart.
    drawText(cr, tabs[i], t, {x + kTabPadding / 2, r.y, w - kTabPadding, tabH - 3},
             i == selected ? fgFor(s.enabled) : kDimFg);
    if (i == selected) {
      setColour(cr, s.enabled ? kAccent : kDisabledFg);
      // The underline ends exactly where the page frame begins. A selected index outside the list
      // underlines no tab.
      cairo_rectangle(cr, x + 4, r.y + tabH - 4, w - 8, 3);
      cairo_fill(cr);
    }
  }
}

void scrollBar(cairo_t* cr, ui::Rect r, double fraction, double proportion, State s) {
  bool vertical = r.height >= r.width;
  double length = vertical ? r.height : r.width;
  // The thumb is at least 20 long, so it remains visible for very long documents.
  double thumb = std::max(20.0, length * std::clamp(proportion, 0.05, 1.0));
  // The fraction is spread over the room the thumb leaves, so 1 puts it flush with the end. With
  // length 200, proportion 0.25 and fraction 0.5 the thumb is 50 long and starts at 75.
  double at = (length - thumb) * std::clamp(fraction, 0.0, 1.0);
  ui::Rect t = vertical ? ui::Rect{r.x + r.width - 8, r.y + at + 2, 6, thumb - 4}
                        : ui::Rect{r.x + at + 2, r.y + r.height - 8, thumb - 4, 6};
  roundedRect(cr, t, 3);
  setColour(cr, rgb(0x7e8087, s.enabled ? 0.6 : 0.3));
  cairo_fill(cr);
}

void textView(cairo_t* cr, ui::Rect r, const std::string& text, const TextStyle& style, double offset,
              double documentHeight, double margin, State s, const std::string& border) {
  setColour(cr, kViewBg);
  cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_fill(cr);
  // drawText clips only to the whole document's box, which can reach outside r once scrolled; this
  // clip holds the text inside the view.
  cairo_save(cr);
  cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_clip(cr);
  TextStyle t = style;
  t.wraps = true;
  // A box exactly as high as the text keeps drawText's vertical centring at the text's top.
  double textHeight = std::max(0.0, documentHeight - 2 * margin);
  // Scrolling moves the box up by the offset, while the layout width stays the same, so line
  // breaks do not change.
  drawText(cr, text, t, {r.x + margin, r.y + margin - offset, r.width - 2 * margin, textHeight},
           s.enabled ? kFg : kDisabledFg);
  cairo_restore(cr);
  if (documentHeight > r.height) {
    double range = documentHeight - r.height;
    // For a 500-high document in a 200-high view the range is 300, so an offset of 150 gives
    // fraction 0.5 and proportion 0.4.
    scrollBar(cr, {r.x + r.width - 12, r.y, 12, r.height}, range > 0 ? offset / range : 0,
              r.height / documentHeight, s);
  }
  // Drawn last, so the border lies over the text and the scroll bar.
  scrollFrame(cr, r, border);
}

void scrollFrame(cairo_t* cr, ui::Rect r, const std::string& border) {
  if (border == "none") return;
  cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.width - 1, r.height - 1);
  setColour(cr, kSeparator);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

std::vector<double> fitColumns(const std::vector<double>& widths, double total, const std::string& resizing) {
  std::vector<double> out = widths;
  double sum = 0;
  for (double w : widths) sum += w;
  // This also keeps the division below from meeting a zero sum.
  if (out.empty() || sum <= 0) return out;
  if (resizing == "uniform") {
    // Widths keep their ratios: 50 and 150 in a total of 300 become 75 and 225.
    for (double& w : out) w *= total / sum;
  } else if (resizing == "last") {
    // Only the last column changes, and it only grows: 50 and 150 in 300 become 50 and 250, but in
    // 120 they stay as they are. Any other mode returns the widths untouched.
    out.back() = std::max(out.back(), total - (sum - out.back()));
  }
  return out;
}

double rowHeightFor(const TextStyle& style, double pinned) {
  // A positive pinned height wins. Otherwise size 13 gives 24.25, rounded up to 25.
  return pinned > 0 ? pinned : std::ceil(style.size * 1.25 + 8);
}

void table(cairo_t* cr, ui::Rect r, const TableModel& m, const TextStyle& style) {
  cairo_save(cr);
  cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  // The clip must precede cairo_paint below, which fills the whole clipped area.
  cairo_clip(cr);
  setColour(cr, kViewBg);
  cairo_paint(cr);
  double y = r.y;
  // Columns without a width share what the others leave.
  std::vector<double> widths;
  double fixed = 0;
  int open = 0;
  for (const Column& c : m.columns) {
    fixed += c.width;
    // The comparison adds 1 for each column without a width.
    open += c.width <= 0;
  }
  // In a 400-wide table with widths 100, 0 and 0, the open columns get 150 each. They never go
  // below 20, even when the fixed ones use up the room.
  for (const Column& c : m.columns)
    widths.push_back(c.width > 0 ? c.width : std::max(20.0, (r.width - fixed) / std::max(open, 1)));
  if (m.headerVisible && !m.columns.empty()) {
    setColour(cr, kHeaderBg);
    cairo_rectangle(cr, r.x, y, r.width, kHeaderHeight);
    cairo_fill(cr);
    double x = r.x;
    for (size_t i = 0; i < m.columns.size(); ++i) {
      const Column& c = m.columns[i];
      if (c.highlighted) {
        setColour(cr, rgb(0, 0.05));
        cairo_rectangle(cr, x, y, widths[i], kHeaderHeight);
        cairo_fill(cr);
      }
      TextStyle t = style;
      t.bold = true;
      t.ellipsize = true;
      t.align = c.align;
      t.size = std::max(9.0, style.size - 1);
      double textLeft = x + 6;
      if (c.image) {
        const double side = std::min(16.0, kHeaderHeight - 6);
        image(cr, {x + 4, y + (kHeaderHeight - side) / 2, side, side}, c.image, true, m.enabled);
        textLeft += side;
      }
      // The title ends 6 before the column's right edge, or 18 before it when a sort arrow has to
      // fit.
      drawText(cr, c.title, t, {textLeft, y, x + widths[i] - 6 - (c.sort ? 12 : 0) - textLeft, kHeaderHeight},
               m.enabled ? kDimFg : kDisabledFg);
      // A positive sort points the arrow up, a negative one down, and zero draws none.
      if (c.sort) {
        setColour(cr, kDimFg);
        chevron(cr, x + widths[i] - 11, y + kHeaderHeight / 2, 3, c.sort > 0);
      }
      // x moves on first, so the separator falls on the last unit of the column just drawn.
      x += widths[i];
      setColour(cr, kSeparator);
      cairo_rectangle(cr, x - 1, y + 5, 1, kHeaderHeight - 10);
      cairo_fill(cr);
    }
    // The line under the header reuses the separator colour left by the loop, which has run at
    // least once because the columns are not empty here.
    cairo_rectangle(cr, r.x, y + kHeaderHeight - 1, r.width, 1);
    cairo_fill(cr);
    y += kHeaderHeight;
  }
  const double uniform = rowHeightFor(style, m.rowHeight);
  double rh = uniform;
  // Rows are laid from the first one down, each step using that row's own height. The loop ends at
  // the first row starting below the table; a partly visible one is drawn and clipped.
  for (size_t row = 0; row < m.rows.size() && y < r.y + r.height; ++row, y += rh) {
    // A row without a positive height of its own, or beyond the end of rowHeights, gets the
    // uniform height.
    rh = row < m.rowHeights.size() && m.rowHeights[row] > 0 ? m.rowHeights[row] : uniform;
    bool sel = m.selected.count(static_cast<int>(row)) != 0;
    // The order sets the precedence: selection, then the table's row colour, then stripes on odd
    // rows, then the plain background.
    if (sel) {
      setColour(cr, m.focused ? kAccent : rgb(0x3584e4, 0.25));
    } else if (m.rowColour.set) {
      setColour(cr, m.rowColour);
    } else if (m.striped && row % 2 == 1) {
      setColour(cr, kStripe);
    } else {
      setColour(cr, kViewBg);
    }
    cairo_rectangle(cr, r.x, y, r.width, rh);
    cairo_fill(cr);
    // Called after the background and before the cells, so cell contents are painted over whatever
    // it draws.
    if (m.drawRow) m.drawRow(static_cast<int>(row), {r.x, y, r.width, rh});
    double x = r.x;
    // A table without columns still runs once per row, treating the full width as a single cell.
    for (size_t col = 0; col < m.columns.size() || (m.columns.empty() && col == 0); ++col) {
      double w = m.columns.empty() ? r.width : widths[col];
      // A row may hold fewer cells than there are columns; the remainder show only the row
      // background.
      const Cell* cell = col < m.rows[row].size() ? &m.rows[row][col] : nullptr;
      double pad = 6;
      if (col == 0 && !m.indent.empty()) {
        // When not empty, indent needs an entry for every row, and so does disclosure. Level 2
        // gives 6 + 32 + 14 = 52; the 14 leaves space for the arrow and is added for rows without
        // one too, so texts of one level align.
        pad += 16 * m.indent[row] + 14;
        if (!m.disclosure.empty() && m.disclosure[row]) {
          setColour(cr, sel && m.focused ? kAccentFg : kDimFg);
          double cx = x + pad - 9, cy = y + rh / 2;
          // 2 draws the downward arrow, any other non-zero value the one pointing right.
          if (m.disclosure[row] == 2)
            chevron(cr, cx, cy, 3, false);
          else {
            cairo_move_to(cr, cx - 1.5, cy - 3);
            cairo_line_to(cr, cx + 1.5, cy);
            cairo_line_to(cr, cx - 1.5, cy + 3);
            cairo_set_line_width(cr, 1.5);
            cairo_stroke(cr);
          }
        }
      }
      if (cell && cell->draw) {
        cairo_save(cr);
        cairo_rectangle(cr, x, y, w, rh);
        cairo_clip(cr);
        // The cell's own painter gets the area from 6 before the padding, so the whole cell when
        // nothing is indented. The last argument tells it that it lies on the accent fill. The
        // clip and the restore confine its drawing and state to this cell.
        cell->draw(cr, {x + pad - 6, y, w - pad + 6, rh}, sel && m.focused);
        cairo_restore(cr);
        // The jump below skips the advance at the end of the loop, so x has to move here.
        x += w;
        continue;
      }
      if (cell && cell->image) {
        // The image is a square 4 less than the row height: in a 25-high row it is 21, and the
        // text then starts 25 further right.
        double s = rh - 4;
        image(cr, {x + pad, y + 2, s, s}, cell->image, true, m.enabled);
        pad += s + 4;
      }
      if (cell) {
        TextStyle t = style;
        t.ellipsize = true;
        // The light text is used only on the accent fill, which a selected row has while the table
        // is focused; the paler selection keeps the normal colour.
        drawText(cr, cell->text, t, {x + pad, y, w - pad - 6, rh},
                 sel && m.focused ? kAccentFg
                 : m.enabled      ? kFg
                                  : kDisabledFg);
      }
      x += w;
    }
  }
  cairo_restore(cr);
}

void searchField(cairo_t* cr, ui::Rect r, const std::string& text, const std::string& placeholder,
                 const TextStyle& style, State s) {
  // A radius of half the height makes the ends fully round.
  frame(cr, r, r.height / 2, kViewBg, s.focused ? kAccent : kBorder);
  if (s.focused) focusRing(cr, r, r.height / 2);
  double cx = r.x + 12, cy = r.y + r.height / 2;
  setColour(cr, kDimFg);
  cairo_arc(cr, cx, cy - 1, 4, 0, 2 * M_PI);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  cairo_move_to(cr, cx + 3, cy + 2);
  cairo_line_to(cr, cx + 6, cy + 5);
  cairo_stroke(cr);
  TextStyle t = style;
  t.ellipsize = true;
  // An empty field shows the placeholder in the disabled colour, so it is not taken for typed
  // text.
  drawText(cr, text.empty() ? placeholder : text, t, {r.x + 22, r.y, r.width - 28, r.height},
           text.empty() ? kDisabledFg : fgFor(s.enabled));
}

void image(cairo_t* cr, ui::Rect r, cairo_surface_t* img, bool centred, bool enabled) {
  if (!img || r.width <= 0 || r.height <= 0) return;
  double w = cairo_image_surface_get_width(img), h = cairo_image_surface_get_height(img);
  if (w <= 0 || h <= 0) return;
  // The smaller ratio keeps the proportions: a 64 by 32 image in a 16 by 16 box is scaled by 0.25
  // and drawn 16 by 8, starting 4 down.
  double k = std::min(r.width / w, r.height / h);
  // With centred set, a small image keeps its own size instead of being enlarged.
  if (centred && k > 1) k = 1;
  cairo_save(cr);
  // The translation comes before the scaling, so the offset is in window units rather than image
  // pixels.
  cairo_translate(cr, r.x + (r.width - w * k) / 2, r.y + (r.height - h * k) / 2);
  cairo_scale(cr, k, k);
  cairo_set_source_surface(cr, img, 0, 0);
  // The filter belongs to the source pattern, so it can be set only after the surface has become
  // the source.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint_with_alpha(cr, enabled ? 1 : 0.5);
  cairo_restore(cr);
}

void alertIcon(cairo_t* cr, ui::Rect r, const std::string& kind) {
  // The shapes are all fractions of the shorter side, so the icon scales with its box and stays
  // centred.
  double s = std::min(r.width, r.height), cx = r.x + r.width / 2, cy = r.y + r.height / 2;
  if (kind == "caution") {
    // A rounded amber triangle with an exclamation mark.
    cairo_move_to(cr, cx, cy - s * 0.42);
    cairo_line_to(cr, cx + s * 0.47, cy + s * 0.40);
    cairo_line_to(cr, cx - s * 0.47, cy + s * 0.40);
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, s * 0.08);
    setColour(cr, rgb(0xe5a50a));
    cairo_fill_preserve(cr);
    // Stroking the outline in the fill colour with round joins is what rounds the triangle's
    // corners.
    cairo_stroke(cr);
    setColour(cr, kAccentFg);
    cairo_rectangle(cr, cx - s * 0.045, cy - s * 0.18, s * 0.09, s * 0.34);
    cairo_fill(cr);
  } else {
    cairo_arc(cr, cx, cy, s * 0.46, 0, 2 * M_PI);
    setColour(cr, kind == "stop" ? rgb(0xe01b24) : kAccent);
    cairo_fill(cr);
    setColour(cr, kAccentFg);
    // The stop icon has its bar above the dot; the remaining kinds have the dot above the bar,
    // forming an "i".
    if (kind == "stop") {
      cairo_rectangle(cr, cx - s * 0.045, cy - s * 0.26, s * 0.09, s * 0.34);
    } else {
      cairo_rectangle(cr, cx - s * 0.045, cy - s * 0.1, s * 0.09, s * 0.34);
      cairo_fill(cr);
      cairo_arc(cr, cx, cy - s * 0.22, s * 0.06, 0, 2 * M_PI);
    }
    cairo_fill(cr);
    if (kind == "stop") {
      cairo_arc(cr, cx, cy + s * 0.2, s * 0.06, 0, 2 * M_PI);
      cairo_fill(cr);
    }
    // The dot drawn after this branch belongs to the caution triangle only.
    return;
  }
  cairo_arc(cr, cx, cy + s * 0.27, s * 0.055, 0, 2 * M_PI);
  cairo_fill(cr);
}

void missingImage(cairo_t* cr, ui::Rect r) {
  setColour(cr, kBorder);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.width - 1, r.height - 1);
  cairo_move_to(cr, r.x, r.y);
  cairo_line_to(cr, r.x + r.width, r.y + r.height);
  cairo_move_to(cr, r.x + r.width, r.y);
  cairo_line_to(cr, r.x, r.y + r.height);
  // The border and both diagonals form one path and are stroked together.
  cairo_stroke(cr);
}

void titleBar(cairo_t* cr, double width, const std::string& title, bool closable) {
  // The bar lies at negative y, so the context's origin must be the top left of the content. The
  // 32 has to agree with kTitleBarHeight in Render.h.
  ui::Rect bar{0, -32, width, 32};
  setColour(cr, rgb(0xebebeb));
  cairo_rectangle(cr, bar.x, bar.y, bar.width, bar.height);
  cairo_fill(cr);
  setColour(cr, rgb(0xdeddda));
  cairo_rectangle(cr, 0, -1, width, 1);
  cairo_fill(cr);
  TextStyle t;
  t.bold = true;
  t.align = Align::Center;
  t.ellipsize = true;
  // Leaving 60 on both sides keeps the title centred on the window and clear of the close button,
  // which spans 27 to 9 from the right edge.
  drawText(cr, title, t, {60, bar.y, width - 120, bar.height}, kFg);
  if (closable) {
    double cx = width - 18, cy = bar.y + 16;
    cairo_arc(cr, cx, cy, 9, 0, 2 * M_PI);
    setColour(cr, rgb(0, 0.08));
    cairo_fill(cr);
    setColour(cr, kFg);
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, cx - 3.5, cy - 3.5);
    cairo_line_to(cr, cx + 3.5, cy + 3.5);
    cairo_move_to(cr, cx + 3.5, cy - 3.5);
    cairo_line_to(cr, cx - 3.5, cy + 3.5);
    cairo_stroke(cr);
  }
}

}  // namespace render::theme
