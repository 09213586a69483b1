// A pop-up button's menu as a person opens it on a display: its items listed over the window.
#pragma once

#include "appkit/Controls.h"

namespace appkit {

// The open menu of a pop-up: it covers the window's content, lists the items below (or above) the
// pop-up, and closes on a click; a click on an enabled item chooses it.
class PopUpMenuView : public NSView {
 public:
  PopUpMenuView() : NSView("popupmenu") { setIdentifier("popUpMenu"); }
  // Opens the pop-up's menu in its window (one menu view per window, made on first use).
  static PopUpMenuView* open(NSPopUpButton& popup);
  // The pop-up whose menu shows, or null when closed.
  NSPopUpButton* popup() const { return m_popup; }
  // The items' list in window coordinates, drawn as the theme draws an open menu: a padding of 6 above
  // and below, rows of the font size and 12, separators of 7.
  ui::Rect list() const { return m_list; }
  static constexpr double kFontSize = 13, kPadding = 6, kRowHeight = kFontSize + 12, kSeparatorHeight = 7;
  // The item at a point of the window, or -1.
  int itemAt(double x, double y) const;
  // The first item the list shows (a pull-down's face item is not listed).
  int firstItem() const;
  void close();

  bool hitsSubviews() const override { return false; }
  bool mouseDown(const ui::InputEvent&) override { return true; }
  bool mouseUp(const ui::InputEvent& e) override;

 private:
  NSPopUpButton* m_popup = nullptr;
  ui::Rect m_list;
};

}  // namespace appkit
