// Carbon standard alerts: parameters, buttons, time-out and the loop that runs them.
#pragma once

#include <string>

#include "carbon/CarbonTypes.h"

// Standard alerts.
using AlertType = SInt16;
constexpr AlertType kAlertStopAlert = 0, kAlertNoteAlert = 1, kAlertCautionAlert = 2;
constexpr DialogItemIndex kAlertStdAlertOKButton = 1, kAlertStdAlertCancelButton = 2,
                          kAlertStdAlertOtherButton = 3;
struct AlertStdCFStringAlertParamRec {
  UInt32 version = 0;
  bool movable = false;
  bool helpButton = false;
  std::string defaultText;  // empty: no such button
  std::string cancelText;
  std::string otherText;
  SInt16 defaultButton = kAlertStdAlertOKButton;
  SInt16 cancelButton = 0;
  UInt16 position = 0;
  UInt32 flags = 0;
};
constexpr UInt32 kStdCFStringAlertVersionOne = 1;
// The system's defaults: one default button with the system's "OK" text.
OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamRec* params, UInt32 version);
OSStatus CreateStandardAlert(AlertType type, const std::string& error, const std::string& explanation,
                             const AlertStdCFStringAlertParamRec* params, DialogRef* out);
WindowRef GetDialogWindow(DialogRef d);
// Disposes an alert that was made but not run.
void DisposeDialog(DialogRef d);
OSStatus GetDialogItemAsControl(DialogRef d, DialogItemIndex item, ControlRef* out);
// The button is pressed on its own once the seconds given have passed with the alert up.
OSStatus SetDialogTimeout(DialogRef d, DialogItemIndex button, double seconds);
// Runs the alert in a loop of its own until a button ends it, and disposes it. The robot's scripted
// answer is the user's click on that button; a time-out set before, when no answer comes, or by
// the alert's handlers during that click, is waited out on the clock (timers fire meanwhile) and
// then presses its button. With neither answer nor time-out, a script's run fails (nobody would end
// it); with no robot alive (a real host) the default button ends it.
OSStatus RunStandardAlert(DialogRef d, void* filter, DialogItemIndex* itemHit);
void SysBeep(SInt16 duration);
