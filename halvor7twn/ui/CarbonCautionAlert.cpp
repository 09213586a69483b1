// The caution alert seam filled with a standard Carbon alert.
#include "halvor7twn/ui/CarbonCautionAlert.h"

#include "carbon/Carbon.h"

namespace twainui {

using namespace scanner;

namespace {

// Watches the alert's mouse: a release inside OK presses it one second later.
OSStatus AlertMouseHandler(EventHandlerCallRef call, EventRef event, void* user) {
  auto dialog = static_cast<DialogRef>(user);
  HIPoint where;
  ControlRef ok = nullptr;
  ui::Rect bounds;
  // The tests run in order and stop at the first failure, so the position and the bounds are read
  // only once they have been filled in. The right and bottom edges are outside: a button at x 10
  // with width 60 accepts 10 up to, but not including, 70.
  if (GetEventKind(event) == kEventMouseUp &&
      GetEventParameter(event, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr,
                        &where) == noErr &&
      GetDialogItemAsControl(dialog, kAlertStdAlertOKButton, &ok) == noErr &&
      HIViewGetFrame(ok, &bounds) == noErr && where.x >= bounds.x && where.x < bounds.x + bounds.width &&
      where.y >= bounds.y && where.y < bounds.y + bounds.height)
    SetDialogTimeout(dialog, kAlertStdAlertOKButton, 1.0);
  // The event is passed on in either case, so the alert's own mouse handling still takes place.
  return CallNextEventHandler(call, event);
}

}  // namespace

void CCarbonCautionAlert::Show(const std::string& title, const std::string& message) {
  AlertStdCFStringAlertParamRec params;
  GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
  params.movable = true;
  DialogRef dialog = nullptr;
  // If the alert cannot be created, the message is dropped and the caller is not told.
  if (CreateStandardAlert(kAlertCautionAlert, title, message, &params, &dialog) != noErr) return;
  static const EventTypeSpec kMouse[] = {{kEventClassMouse, kEventMouseDown},
                                         {kEventClassMouse, kEventMouseUp}};
  // Installed before the alert runs, because RunStandardAlert returns only after dismissal. The
  // dialog travels as user data, which the handler casts back.
  InstallEventHandler(GetWindowEventTarget(GetDialogWindow(dialog)), NewEventHandlerUPP(AlertMouseHandler), 2,
                      kMouse, dialog, nullptr);
  DialogItemIndex hit = 0;
  RunStandardAlert(dialog, nullptr, &hit);
}

namespace {
CCarbonCautionAlert g_carbonCautionAlert;
}  // namespace

void InstallCarbonCautionAlert() { SetCautionAlertSeam(&g_carbonCautionAlert); }

void RemoveCarbonCautionAlert() {
  // Another seam installed in the meantime is left in place.
  if (&CautionAlertSeam() == &g_carbonCautionAlert) SetCautionAlertSeam(nullptr);
}

}  // namespace twainui
