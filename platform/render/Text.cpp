// The text service over pango and a fontconfig configuration holding only the pinned font files.
#include "Text.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <unistd.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

// fontconfig and pango keep their caches for the whole process (fontconfig's until FcFini, which a
// library in another program's process must never call), in memory that the leak checker cannot see
// through: every program that sets text says so to the checker of sanitized builds.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
  // Each "leak:" entry is a pattern; a reported block is dropped when a library or function in its
  // allocation stack matches.
  return "leak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz\nleak:libglib\nleak:libgobject\n";
}
#endif

namespace render {

namespace {

// The pinned files: a sans family for the interface, a Times-metric serif, a mono face, and a
// fallback with CJK glyphs.
constexpr std::array<const char*, 9> kFontFiles = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
};

// The process's font map and contexts; pango is used from one thread at a time under the lock.
struct Pango {
  // All three are set once by pango() and live as long as the process.
  PangoFontMap* map = nullptr;
  // Never updated from a cairo context, so measured sizes do not depend on the output being drawn
  // to.
  PangoContext* measure = nullptr;
  // Takes on the transformation of the target cairo context before each draw.
  PangoContext* draw = nullptr;
};

// Held by each function that lays out text, for its whole run. The mutex is not recursive, so none
// of these functions may call another while holding it.
std::mutex g_lock;

void setOptions(PangoContext* ctx) {
  // No hinting and unrounded metrics: the same layout at every scale, the same pixels on every host.
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(ctx, o);
  cairo_font_options_destroy(o);
  // Glyph positions keep their fractions of a unit, so a line's width scales evenly instead of
  // jumping with rounding.
  pango_context_set_round_glyph_positions(ctx, FALSE);
}

// Builds the map and contexts on the first call and returns the same object afterwards. Callers
// hold g_lock, since the contexts are changed while in use.
Pango& pango() {
  static Pango p = [] {
    Pango q;
    // A configuration made this way starts empty, without the system's font folders, so only the
    // files added on the next line can be matched.
    FcConfig* config = FcConfigCreate();
    for (const char* f : kFontFiles) FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(f));
    // The FreeType kind is requested because the cast on the next line needs a font map that is
    // backed by fontconfig.
    q.map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(q.map), config);
    // The font map keeps its own reference to the configuration, so this only gives up ours.
    FcConfigDestroy(config);
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(q.map), 72);
    q.measure = pango_font_map_create_context(q.map);
    q.draw = pango_font_map_create_context(q.map);
    setOptions(q.measure);
    setOptions(q.draw);
    return q;
  }();
  return p;
}

std::string lower(std::string s) {
  // Taking each byte as unsigned char keeps std::tolower defined for bytes above 127, such as
  // those of UTF-8 names.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// A layout of the text in the style; the caller unrefs it.
PangoLayout* layoutOf(PangoContext* ctx, std::string_view text, const TextStyle& style, double width) {
  PangoLayout* layout = pango_layout_new(ctx);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, pinnedFamily(style.family).c_str());
  // Pango counts in units of 1/1024, so size 13 is passed as 13312. An absolute size is not
  // converted through the resolution.
  pango_font_description_set_absolute_size(font, style.size * PANGO_SCALE);
  pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  // The byte length is passed along because a string_view need not end in a zero byte.
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  // Only wrapped or ellipsized text takes the box's width; a single line is placed by drawText.
  if (width > 0 && (style.wraps || style.ellipsize)) {
    // Wrapping takes precedence when both flags are set. A width of 100 becomes 102400 pango
    // units.
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    if (style.wraps)
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    else
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    // Alignment needs a layout width to work against, so it is set only in this branch.
    pango_layout_set_alignment(layout, style.align == Align::Center  ? PANGO_ALIGN_CENTER
                                       : style.align == Align::Right ? PANGO_ALIGN_RIGHT
                                                                     : PANGO_ALIGN_LEFT);
  }
  return layout;
}

void setSource(cairo_t* cr, ui::Colour c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

}  // namespace

TextStyle styleOf(const ui::Look& look, Align fallback) {
  TextStyle s;
  s.family = look.fontFamily;
  // An explicit font size wins; zero or less means the size comes from the control size.
  s.size = look.fontSize > 0 ? look.fontSize : ui::fontSizeFor(look.controlSize);
  s.bold = look.bold;
  // An empty or unknown alignment gives the caller's fallback.
  s.align = look.alignment == "center"  ? Align::Center
            : look.alignment == "right" ? Align::Right
            : look.alignment == "left"  ? Align::Left
                                        : fallback;
  s.wraps = look.wraps;
  return s;
}

std::string pinnedFamily(const std::string& requested) {
  // The tests run on the lowercased name, in order, and the first match wins. "serif" is compared
  // whole, so "sans-serif" falls through to DejaVu Sans; "monaco" needs its own test because it
  // does not contain "mono".
  std::string r = lower(requested);
  if (r.find("times") != std::string::npos || r == "serif" || r.find("georgia") != std::string::npos)
    return "Liberation Serif";
  if (r.find("courier") != std::string::npos || r.find("mono") != std::string::npos || r == "monaco")
    return "DejaVu Sans Mono";
  if (r.find("arial") != std::string::npos || r.find("helvetica") != std::string::npos)
    return "Liberation Sans";
  return "DejaVu Sans";
}

bool fontsAvailable(std::string* error) {
  for (const char* f : kFontFiles)
    if (access(f, R_OK) != 0) {
      // Stops at the first missing file. The caller may pass null when it needs only the answer.
      if (error) *error = std::string("pinned font file \"") + f + "\" is missing (run tools/setup)";
      return false;
    }
  return true;
}

TextExtent measureText(std::string_view text, const TextStyle& style, double width) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Ellipsizing is switched off so that the result is the room the full text wants, not the
  // shortened one.
  TextStyle unclipped = style;
  unclipped.ellipsize = false;
  // Without wrapping the width is ignored and -1 leaves the line unbounded.
  PangoLayout* layout = layoutOf(pango().measure, text, unclipped, style.wraps ? width : -1);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  TextExtent e{static_cast<double>(logical.width) / PANGO_SCALE,
               static_cast<double>(logical.height) / PANGO_SCALE, pango_layout_get_line_count(layout)};
  g_object_unref(layout);
  return e;
}

void drawText(cairo_t* cr, std::string_view text, const TextStyle& style, ui::Rect box, ui::Colour colour) {
  if (text.empty() || box.width <= 0 || box.height <= 0) return;
  std::lock_guard<std::mutex> hold(g_lock);
  Pango& p = pango();
  // This must come before the layout is made, so that the layout is shaped for the current
  // transformation of cr.
  pango_cairo_update_context(cr, p.draw);
  PangoLayout* layout = layoutOf(p.draw, text, style, box.width);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  double h = static_cast<double>(logical.height) / PANGO_SCALE;
  double w = static_cast<double>(logical.width) / PANGO_SCALE;
  // Wrapped text too tall for the box starts at its top, so the first lines stay visible.
  // Otherwise it is centred: a 15-high text in a 20-high box starts 2.5 down.
  double top = style.wraps && h > box.height ? box.y : box.y + (box.height - h) / 2;
  double left = box.x;
  // Here the layout has no width, so alignment is done by hand. A 40-wide text in a 100-wide box
  // starts at 30 when centred and at 60 when right-aligned.
  if (!style.wraps && !style.ellipsize) {
    if (style.align == Align::Center) left += (box.width - w) / 2;
    if (style.align == Align::Right) left += box.width - w;
  }
  // The save and restore pair keeps the clip and the colour from reaching the caller's later
  // drawing.
  cairo_save(cr);
  cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  cairo_clip(cr);
  setSource(cr, colour);
  cairo_move_to(cr, left, top);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

void drawTextAtBaseline(cairo_t* cr, std::string_view text, const TextStyle& style, double x, double y) {
  if (text.empty()) return;
  std::lock_guard<std::mutex> hold(g_lock);
  Pango& p = pango();
  pango_cairo_update_context(cr, p.draw);
  PangoLayout* layout = layoutOf(p.draw, text, style, -1);
  double baseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
  // Pango places a layout by its top left corner, so the baseline's distance from the top is
  // subtracted to put the baseline at y. The text takes the source colour already set on cr.
  cairo_move_to(cr, x, y - baseline);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

void addTextPath(cairo_t* cr, std::string_view text, const TextStyle& style) {
  if (text.empty()) return;
  std::lock_guard<std::mutex> hold(g_lock);
  Pango& p = pango();
  pango_cairo_update_context(cr, p.draw);
  PangoLayout* layout = layoutOf(p.draw, text, style, -1);
  double baseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
  // The outline is only added to the path; filling or stroking it is left to the caller.
  cairo_move_to(cr, 0, -baseline);
  pango_cairo_layout_path(cr, layout);
  g_object_unref(layout);
}

double offsetOfIndex(std::string_view text, const TextStyle& style, std::size_t index) {
  std::lock_guard<std::mutex> hold(g_lock);
  PangoLayout* layout = layoutOf(pango().measure, text, style, -1);
  PangoRectangle pos;
  // The index counts bytes, not characters. One past the end is clamped to the length, giving the
  // position after the last character.
  pango_layout_index_to_pos(layout, static_cast<int>(std::min(index, text.size())), &pos);
  g_object_unref(layout);
  return static_cast<double>(pos.x) / PANGO_SCALE;
}

}  // namespace render
