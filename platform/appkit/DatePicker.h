// The date-and-time picker of the AppKit façade: a moment shown as local date and time, stepped by keys.
#pragma once

#include "appkit/Controls.h"
#include "core/date.h"

namespace appkit {

// A text-like control holding one moment; Up and Down move it by a minute and send the action.
class NSDatePicker : public NSControl {
 public:
  NSDatePicker() : NSControl("datepicker") {}
  core::Date dateValue() const { return m_date; }
  // Sets the moment (whole seconds are kept; the picker shows minutes).
  void setDateValue(core::Date d);
  // The moment as the picker shows it, in the local time zone.
  std::string shownText() const { return m_date.formatLocal("%Y-%m-%d %H:%M"); }

  core::Value objectValue() const override { return core::Value(m_date); }
  void setObjectValue(const core::Value& v) override;
  bool acceptsFirstResponder() const override { return isEnabled(); }
  bool keyDown(ui::Key k, unsigned modifiers) override;
  bool mouseUp(const ui::InputEvent&) override { return true; }

 private:
  core::Date m_date;
};

}  // namespace appkit
