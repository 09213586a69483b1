// The date-and-time picker of the AppKit façade.
#include "appkit/DatePicker.h"

#include <cmath>

namespace appkit {

// Keeps the picker's moment and its text in step. Object values and key presses both go through
// setDateValue, which rounds down to whole seconds: 1.7 becomes 1, -0.5 becomes -1.
void NSDatePicker::setDateValue(core::Date d) {
  m_date = core::Date::withSeconds(std::floor(d.secondsSince1970));
  setStringValue(shownText());
}

void NSDatePicker::setObjectValue(const core::Value& v) {
  if (std::optional<core::Date> d = v.date()) setDateValue(*d);
}

bool NSDatePicker::keyDown(ui::Key k, unsigned) {
  if (!isEnabled() || (k != ui::Key::Up && k != ui::Key::Down)) return false;
  setDateValue(m_date.addingSeconds(k == ui::Key::Up ? 60 : -60));
  sendAction();
  return true;
}

}  // namespace appkit
