// Cells and images by name: text sizes from the text service, drawing through the renderer.
#include "appkit/Cell.h"

#include "render/Render.h"
#include "render/Theme.h"

namespace appkit {

// Supplies images by name, text cells and the date formatter that can sit between a cell's value
// and its text. A cell measures and draws whatever stringValue() gives, so a formatter changes
// both the size and the drawing. The date formatter translates its pattern for strftime each time
// it makes a text, and it reads dates back from text for editing.
std::optional<NSImage> NSImage::imageNamed(const std::string& name) {
  cairo_surface_t* s = render::namedImage(name);
  if (!s) return std::nullopt;
  return NSImage{name,
                 {static_cast<double>(cairo_image_surface_get_width(s)),
                  static_cast<double>(cairo_image_surface_get_height(s))}};
}

NSCell::NSCell() {
  m_font.size = 13;
  m_font.ellipsize = true;
}

std::string NSCell::stringValue() const {
  // A formatter that has no text for this value gives nothing, and the value's own text is used.
  if (m_formatter)
    if (std::optional<std::string> s = m_formatter->stringForObjectValue(m_value)) return *s;
  return m_value.stringValue();
}

NSSize NSCell::cellSize() const {
  const std::string s = stringValue();
  if (s.empty()) return {};
  // Wrapping is switched off in a copy, so measuring one line leaves the cell's own style alone.
  render::TextStyle one = m_font;
  one.wraps = false;
  render::TextExtent e = render::measureText(s, one);
  return {e.width, e.height};
}

void NSCell::drawTitle(cairo_t* cr, ui::Rect box, const NSCellDrawState& state) const {
  const std::string s = stringValue();
  if (s.empty() || box.width <= 0 || box.height <= 0) return;
  render::drawText(cr, s, m_font, box,
                   state.onAccent  ? render::theme::kAccentFg
                   : state.enabled ? render::theme::kFg
                                   : render::theme::kDisabledFg);
}

void NSCell::drawWithFrame(cairo_t* cr, ui::Rect frame, const NSCellDrawState& state) const {
  drawTitle(cr, titleRectForBounds(frame), state);
}

namespace {
// The strftime form of a date pattern's fields; other letters are kept as they are.
std::string strftimePattern(const std::string& pattern) {
  // Case tells the month "MM" from the minutes "mm". Only full fields match, so a lone "y" stays a
  // letter.
  static const std::pair<const char*, const char*> kFields[] = {{"yyyy", "%Y"}, {"MM", "%m"}, {"dd", "%d"},
                                                                {"HH", "%H"},   {"mm", "%M"}, {"ss", "%S"}};
  std::string out;
  // "yyyy-MM-dd" gives "%Y-%m-%d": each field moves on by its own length, each other character by
  // one.
  for (size_t i = 0; i < pattern.size();) {
    bool matched = false;
    for (const auto& [field, conv] : kFields) {
      if (pattern.compare(i, std::char_traits<char>::length(field), field) == 0) {
        out += conv;
        i += std::char_traits<char>::length(field);
        matched = true;
        break;
      }
    }
    if (matched) continue;
    // A percent sign in the pattern is doubled, or strftime would read it as the start of a
    // conversion.
    if (pattern[i] == '%') out += '%';
    out += pattern[i++];
  }
  return out;
}
}  // namespace

std::optional<std::string> NSDateFormatter::stringForObjectValue(const core::Value& v) const {
  if (std::optional<core::Date> d = v.date()) return d->formatLocal(strftimePattern(m_pattern).c_str());
  if (const std::string* s = v.string()) {
    core::Date d;
    if (core::Date::parseLocal(*s, d)) return d.formatLocal(strftimePattern(m_pattern).c_str());
    return *s;
  }
  // Values that are neither date nor text get no answer, so NSCell::stringValue() falls back to
  // the value's own text.
  return std::nullopt;
}

bool NSDateFormatter::getObjectValue(core::Value* out, const std::string& s, std::string* error) const {
  core::Date d;
  if (!core::Date::parseLocal(s, d)) {
    if (error) *error = "\"" + s + "\" is no date";
    return false;
  }
  // The out pointer may be null when the caller only wants to know whether the text is a date.
  if (out) *out = core::Value(d);
  return true;
}

}  // namespace appkit
