// Slider, stepper, coloured boxes and text colours of the AppKit façade.
#include "appkit/ValueControls.h"

#include <algorithm>

namespace appkit {

// Turns pointer positions and clicks into numbers, and puts colours into a view's look. Slider and
// stepper pass new values through their own setDoubleValue, which clamps before the base class
// stores, and send the action afterwards, so its receiver reads the new value. The colour setters
// copy the look, change one field and hand the whole look back.
ui::Colour controlTextColor() { return {0x2e / 255.0, 0x34 / 255.0, 0x36 / 255.0, 1, true}; }
ui::Colour disabledControlTextColor() { return {0x92 / 255.0, 0x95 / 255.0, 0x95 / 255.0, 1, true}; }

void setTextColor(NSView& view, ui::Colour colour) {
  ui::Look look = view.look();
  colour.set = true;
  look.textColor = colour;
  view.setLook(std::move(look));
}

void NSSlider::setDoubleValue(double v) {
  // With an empty or reversed range the value passes unclamped, since std::clamp needs its low
  // bound not above its high one.
  if (maxValue() > minValue()) v = std::clamp(v, minValue(), maxValue());
  NSControl::setDoubleValue(v);
}

void NSSlider::track(const ui::InputEvent& e) {
  ui::Rect r = frameInWindow();
  const double knob = 18;  // the knob's travel ends half a knob inside the frame, as it is drawn
  bool vertical = r.height > r.width;
  double length = (vertical ? r.height : r.width) - knob;
  if (length <= 0) return;
  // y grows downwards but a vertical slider's value grows upwards, so the distance starts at the
  // bottom edge. For a frame 118 wide at x 0, a press at 59 gives 50 of 100, the middle.
  double at = vertical ? (r.y + r.height - knob / 2 - e.y) : (e.x - r.x - knob / 2);
  setDoubleValue(minValue() + (maxValue() - minValue()) * std::clamp(at / length, 0.0, 1.0));
}

bool NSSlider::mouseDown(const ui::InputEvent& e) {
  if (!isReachable()) return false;
  track(e);
  return true;
}

bool NSSlider::mouseDragged(const ui::InputEvent& e) {
  track(e);
  return true;
}

bool NSSlider::mouseUp(const ui::InputEvent& e) {
  track(e);
  sendAction();
  return true;
}

void NSStepper::setDoubleValue(double v) {
  if (maxValue() > minValue()) v = std::clamp(v, minValue(), maxValue());
  NSControl::setDoubleValue(v);
}

bool NSStepper::step(double by) {
  if (!isReachable()) return false;
  setDoubleValue(doubleValue() + by);
  sendAction();
  return true;
}

bool NSStepper::mouseUp(const ui::InputEvent& e) {
  if (!containsPoint(e.x, e.y)) return false;
  ui::Rect r = frameInWindow();
  return step(e.y < r.y + r.height / 2 ? m_increment : -m_increment);
}

bool NSStepper::performClick() { return step(-m_increment); }

void NSBox::setFillColor(ui::Colour c) {
  ui::Look look = this->look();
  c.set = true;
  look.fillColor = c;
  setLook(std::move(look));
}

}  // namespace appkit
