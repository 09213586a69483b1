// Controls that hold a number or a colour: slider, stepper, boxes with a fill colour, text colours.
#pragma once

#include "appkit/Controls.h"
#include "ui/Look.h"

namespace appkit {

// The colour of control texts, and of the texts of disabled controls (NSColor's two).
ui::Colour controlTextColor();
ui::Colour disabledControlTextColor();
// Gives a view's text the colour (a label's colour shows a mode).
void setTextColor(NSView& view, ui::Colour colour);
// The text colour a view draws with; unset when the theme's own.
inline ui::Colour textColor(const NSView& view) { return view.look().textColor; }

// A horizontal or vertical slider from minValue to maxValue; a press or drag moves the knob.
class NSSlider : public NSControl {
 public:
  NSSlider() : NSControl("slider") {}
  bool mouseDown(const ui::InputEvent& e) override;
  bool mouseDragged(const ui::InputEvent& e) override;
  // The action goes once the knob is let go.
  bool mouseUp(const ui::InputEvent& e) override;
  void setDoubleValue(double v) override;

 private:
  void track(const ui::InputEvent& e);
};

// Two little arrows: a click on the upper one adds the increment, on the lower one takes it away,
// within minValue and maxValue; each click sends the action.
class NSStepper : public NSControl {
 public:
  NSStepper() : NSControl("stepper") {}
  double increment() const { return m_increment; }
  void setIncrement(double i) { m_increment = i; }
  bool mouseDown(const ui::InputEvent&) override { return isReachable(); }
  bool mouseUp(const ui::InputEvent& e) override;
  // Steps down (the lower arrow), as a keyboard user's arrow key does.
  bool performClick() override;
  void setDoubleValue(double v) override;

 private:
  bool step(double by);
  double m_increment = 1;
};

// A box: a titled frame around its subviews, or with a fill colour a plain coloured rectangle.
class NSBox : public NSView {
 public:
  NSBox() : NSView("box") {}
  ui::Colour fillColor() const { return look().fillColor; }
  void setFillColor(ui::Colour c);
};

}  // namespace appkit
