// A multi-line text view: its text, selection and editability, and the scrolling of a long text.
#pragma once

#include <string>

#include "appkit/Controls.h"
#include "appkit/Formatter.h"

namespace appkit {

// A scrollable text view (the interface files' kind "textview"); read-only views show text that
// the program writes through the selection, as a person's typing would.
class NSTextView : public NSView {
 public:
  NSTextView();
  const std::string& string() const { return stringValue(); }
  void setString(std::string s);
  bool isEditable() const { return m_editable; }
  void setEditable(bool e) { m_editable = e; }
  Range selectedRange() const { return m_selection; }
  // Sets the selection, clamped to the text.
  void setSelectedRange(Range r);
  void selectAll() { setSelectedRange({0, string().size()}); }
  // Replaces the selection with the text and puts the insertion point after it; only while editable.
  bool insertText(const std::string& s) override;
  // Tells the view that its text changed under the program: it lays out and clamps its scrolling.
  void didChangeText();

  // How far the text is scrolled from its top, in points, and the most it can be.
  double scrollOffset() const { return m_scroll; }
  double maxScrollOffset() const;
  // The height of the whole laid-out text with its margins, in points.
  double documentHeight() const;
  void scrollToBeginningOfDocument() { scrollTo(0); }
  void scrollTo(double offset);
  // A wheel step is one line.
  bool scrollWheel(const ui::InputEvent& e) override;

  // The margin around the text inside the frame.
  static constexpr double kInset = 4;

 private:
  bool m_editable = false;
  Range m_selection;
  double m_scroll = 0;
};

}  // namespace appkit
