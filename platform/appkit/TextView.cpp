// The text view: replacing the selection, laying the text out through the text service, scrolling.
#include "appkit/TextView.h"

#include <algorithm>

#include "render/Text.h"

namespace appkit {

namespace {

// Edits replace the selected range of the stored string, move the selection and end in
// didChangeText, which clamps the scroll offset against the new text. The document height is
// measured afresh on each call, with the view's own style and wrapping on, so it depends on the
// frame's width as well as the text.
render::TextStyle wrappedStyle(const ui::View& v) {
  render::TextStyle s = render::styleOf(v.look());
  s.wraps = true;
  return s;
}

}  // namespace

NSTextView::NSTextView() : NSView("textview") {}

void NSTextView::setString(std::string s) {
  setStringValue(std::move(s));
  m_selection = {string().size(), 0};
  didChangeText();
}

void NSTextView::setSelectedRange(Range r) {
  size_t n = string().size();
  // The location is clamped first so that n - location cannot wrap: with n = 10, {8, 5} becomes
  // {8, 2} and {20, 5} becomes {10, 0}.
  r.location = std::min(r.location, n);
  r.length = std::min(r.length, n - r.location);
  m_selection = r;
}

bool NSTextView::insertText(const std::string& s) {
  if (!m_editable) return false;
  std::string t = string();
  t.replace(m_selection.location, m_selection.length, s);
  size_t caret = m_selection.location + s.size();
  setStringValue(std::move(t));
  m_selection = {caret, 0};
  didChangeText();
  return true;
}

// Scrolling to the current offset pulls it back if the text has become shorter.
void NSTextView::didChangeText() { scrollTo(m_scroll); }

double NSTextView::documentHeight() const {
  double width = std::max(1.0, frame().width - 2 * kInset);
  return render::measureText(string(), wrappedStyle(*this), width).height + 2 * kInset;
}

double NSTextView::maxScrollOffset() const { return std::max(0.0, documentHeight() - frame().height); }

void NSTextView::scrollTo(double offset) {
  m_scroll = std::clamp(offset, 0.0, maxScrollOffset());
  setNeedsDisplay();
}

bool NSTextView::scrollWheel(const ui::InputEvent& e) {
  double line = render::measureText("X", wrappedStyle(*this)).height;
  scrollTo(m_scroll + e.scrollY * line);
  return true;
}

}  // namespace appkit
