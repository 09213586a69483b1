// Standard alerts: their window and buttons, the time-out, and the loop that runs them.
#include <algorithm>

#include "carbon/Carbon.h"
#include "carbon/CarbonInternal.h"
#include "ui/Engine.h"

using carbon::CarbonControl;
using carbon::CarbonWindow;
using namespace carbon::detail;

struct OpaqueDialogPtr {
  AlertType type = 0;
  std::string error, explanation;
  AlertStdCFStringAlertParamRec params;
  WindowRef window = nullptr;
  std::vector<std::pair<DialogItemIndex, std::string>> buttons;  // in the order the engine offers them
  DialogItemIndex timeoutButton = 0;
  double timeoutSeconds = 0;
  bool armed = false;  // a time-out was set since the last look
};

namespace {

std::vector<carbon::ShownStandardAlert> g_alerts;
int g_beeps = 0;

}  // namespace

namespace carbon {

const std::vector<ShownStandardAlert>& ShownStandardAlerts() { return g_alerts; }
int BeepCount() { return g_beeps; }

namespace detail {
void forgetAlerts() {
  g_alerts.clear();
  g_beeps = 0;
}
}  // namespace detail

}  // namespace carbon

OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamRec* params, UInt32 version) {
  if (!params || version != kStdCFStringAlertVersionOne) return paramErr;
  *params = AlertStdCFStringAlertParamRec{};
  params->version = version;
  params->defaultText = "OK";
  return noErr;
}

OSStatus CreateStandardAlert(AlertType type, const std::string& error, const std::string& explanation,
                             const AlertStdCFStringAlertParamRec* params, DialogRef* out) {
  if (!out) return paramErr;
  auto* d = new OpaqueDialogPtr;
  d->type = type;
  d->error = error;
  d->explanation = explanation;
  if (params)
    d->params = *params;
  else
    GetStandardAlertDefaultParams(&d->params, kStdCFStringAlertVersionOne);
  WindowRef ref = nullptr;
  CreateNewWindow(d->params.movable ? kMovableAlertWindowClass : kMovableModalWindowClass, 420, 130, &ref);
  CarbonWindow* w = live(ref);
  w->isAlert = true;
  w->setTitle(error);
  d->window = ref;
  // Buttons from the right: default, cancel, other.
  const std::pair<DialogItemIndex, std::string> kinds[] = {{kAlertStdAlertOKButton, d->params.defaultText},
                                                           {kAlertStdAlertCancelButton, d->params.cancelText},
                                                           {kAlertStdAlertOtherButton, d->params.otherText}};
  double right = 400;
  for (const auto& [item, title] : kinds) {
    if (title.empty()) continue;
    auto b = std::make_unique<CarbonControl>("button");
    adopt(b.get(), ref);
    b->setIdentifier(ControlIDText({FOUR("alrt"), item}));
    b->setTitle(title);
    b->setFrame({right - 80, 94, 80, 20});
    right -= 92;
    w->contentView().addSubview(std::move(b));
    d->buttons.push_back({item, title});
  }
  // What the alert says, beside the icon of its type, so that the renderer draws it like any window.
  auto add = [&](const char* kind, const std::string& text, ui::Rect frame, const char* size) {
    auto v = std::make_unique<CarbonControl>(kind);
    adopt(v.get(), ref);
    v->setTitle(text);
    v->setFrame(frame);
    ui::Look look;
    look.wraps = true;
    look.controlSize = size;
    look.bold = std::string(size) == "regular";
    v->setLook(look);
    w->contentView().addSubview(std::move(v));
  };
  add("image",
      type == kAlertStopAlert   ? "stop"
      : type == kAlertNoteAlert ? "note"
                                : "caution",
      {20, 18, 40, 40}, "regular");
  add("static", error, {76, 16, 324, 34}, "regular");
  if (!explanation.empty()) add("static", explanation, {76, 52, 324, 36}, "small");
  *out = d;
  return noErr;
}

WindowRef GetDialogWindow(DialogRef d) { return d ? d->window : nullptr; }

OSStatus GetDialogItemAsControl(DialogRef d, DialogItemIndex item, ControlRef* out) {
  if (!d || !out) return paramErr;
  ControlID id{FOUR("alrt"), item};
  return GetControlByID(d->window, &id, out);
}

OSStatus SetDialogTimeout(DialogRef d, DialogItemIndex button, double seconds) {
  if (!d || seconds < 0) return paramErr;
  d->timeoutButton = button;
  d->timeoutSeconds = seconds;
  d->armed = true;
  return noErr;
}

void DisposeDialog(DialogRef d) {
  if (!d) return;
  DisposeWindow(d->window);
  delete d;
}

OSStatus RunStandardAlert(DialogRef d, void*, DialogItemIndex* itemHit) {
  if (!d) return paramErr;
  ui::AlertContent content{d->error,
                           d->explanation,
                           {},
                           d->type == kAlertStopAlert      ? "stop"
                           : d->type == kAlertCautionAlert ? "caution"
                                                           : "note"};
  for (const auto& b : d->buttons) content.buttons.push_back(b.second);
  // The cancel text's button ("No" of a Yes/No question) answers Escape.
  content.secondCancels = d->buttons.size() >= 2 && d->buttons[1].first == kAlertStdAlertCancelButton;
  carbon::ShownStandardAlert shown{d->type, d->error, d->explanation, content.buttons, d->params.movable, 0,
                                   0,       0};
  const ui::Step* next = ui::engine().nextStep();
  DialogItemIndex hit = 0;
  if (d->timeoutButton && !(next && next->isAnswer)) {
    // Nobody answers: the alert stays up until its time-out presses the button.
    shown.waitedSeconds = d->timeoutSeconds;
    serveNestedLoop(d->timeoutSeconds);
    hit = d->timeoutButton;
    shown.timedOut = true;
  } else {
    int answer = ui::engine().runAlert(content);  // fails the run when no script answers
    size_t index = answer == 1 ? 0 : answer == 0 ? 1 : 2;
    DialogItemIndex clicked = index < d->buttons.size() ? d->buttons[index].first : kAlertStdAlertOKButton;
    // The scripted answer is the user's click on that button: its mouse events reach the alert's
    // handlers, which may arm a time-out that then ends the alert in the user's place.
    d->armed = false;
    ControlRef button = nullptr;
    if (GetDialogItemAsControl(d, clicked, &button) == noErr) {
      ui::Rect f = button->control->frame();
      carbon::ClickAt(d->window, f.x + f.width / 2, f.y + f.height / 2);
    }
    hit = clicked;
    if (d->armed && d->timeoutButton) {
      shown.waitedSeconds = d->timeoutSeconds;
      serveNestedLoop(d->timeoutSeconds);
      hit = d->timeoutButton;
      shown.timedOut = true;
    }
  }
  shown.itemHit = hit;
  shown.timeoutButton = d->timeoutButton;
  shown.timeoutSeconds = d->timeoutSeconds;
  g_alerts.push_back(shown);
  if (itemHit) *itemHit = hit;
  DisposeDialog(d);
  return noErr;
}

void SysBeep(SInt16) { ++g_beeps; }
