// The scanner side's caution alerts as standard Carbon alerts with the one-second dismissal time-out.
#pragma once

#include "scanner/CautionAlert.h"

namespace twainui {

// Shows a movable caution alert with one "OK" button; a release of the mouse inside OK dismisses it
// one second later through a dialog time-out.
class CCarbonCautionAlert : public scanner::CCautionAlertSeam {
 public:
  void Show(const std::string& title, const std::string& message) override;
};

// Makes the scanner side's caution alerts Carbon alerts (the data source does so when it loads).
void InstallCarbonCautionAlert();
// Puts the silent default back (before the data source unloads).
void RemoveCarbonCautionAlert();

}  // namespace twainui
