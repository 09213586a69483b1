// The windows of alerts and sheets, all built from one template so that they are drawn like any window.
#pragma once

#include <string>
#include <vector>

#include "Engine.h"
#include "Window.h"

namespace ui {

// An alert's or sheet's window: icon, message, informative text wrapped to the text column, and
// its 1 to 3 buttons along the bottom (the first, on the right, is the default button).
class AlertWindow : public Window {
 public:
  // A sheet is placed over the top of its parent window; an alert where alerts go on the screen.
  AlertWindow(const AlertContent& a, Window* sheetParent);
  // The answer of the button clicked (1 first, 0 second, -1 third), or kRunContinues while none was.
  int answer() const { return m_answer; }
  void setAnswer(int a) { m_answer = a; }
  // The button at the position (0 first), or null.
  View* button(size_t position);
  Window* sheetParent() const { return m_parent; }

 private:
  int m_answer = kRunContinues;
  Window* m_parent;
};

// Splits a text into lines of at most the columns (whole UTF-8 characters), breaking at spaces
// where it can and at line ends always.
std::vector<std::string> wrapText(const std::string& text, size_t columns);

}  // namespace ui
