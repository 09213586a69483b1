// The threshold view: the strip's drawing, the field's keys, the slider's action and the poll timer.
#include "halvor7twn/CThresholdView.h"
#include "halvor7twn/EditFields.h"

#include <cstdlib>

namespace halvor7twn {

namespace {

// Ties a slider, a text field and a stored threshold together and paints a grey strip. A slider
// move goes through SetThresholdValue, which updates all three; a typed key goes through
// EditChanged, which does the same from the field's text. Reprocessing is decided in
// ProcessImageQuality, which compares the slider with the last value handled; it runs straight
// after an accepted key and once a second from the timer. The slider, the draw handler and the
// timer hold the object's bare address, so it must not move while they are in use.
ControlRef Find(WindowRef w, SInt32 id) {
  ControlID cid{FOUR("QUAL"), id};
  ControlRef c = nullptr;
  return GetControlByID(w, &cid, &c) == noErr ? c : nullptr;
}

OSStatus DrawThresholdEventHandler(EventHandlerCallRef, EventRef event, void* self) {
  CGContextRef context = nullptr;
  OSStatus err = GetEventParameter(event, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof context,
                                   nullptr, &context);
  if (err != noErr) return err;
  static_cast<CThresholdView*>(self)->Draw(context);
  return noErr;
}

}  // namespace

// The timer calls back with this object's address, so it has to stop before the object goes.
CThresholdView::~CThresholdView() {
  if (m_timer) RemoveEventLoopTimer(m_timer);
}

void CThresholdView::Init(ThresholdOwner* owner, WindowRef window, scanner::_MainSetting* settings) {
  m_owner = owner;
  m_window = window;
  m_settings = settings;
  if (!window) return;
  m_view = Find(window, 403);
  m_pEditThreshold = Find(window, 401);
  m_slider = Find(window, 402);
  if (m_slider) {
    // The action callback is static and gets only the control, so it finds its object through this
    // reference.
    SetControlReference(m_slider, reinterpret_cast<SRefCon>(this));
    SetControlAction(m_slider, SliderFeedbackProc);
  }
  if (m_view) {
    static const EventTypeSpec draw{kEventClassControl, kEventControlDraw};
    InstallEventHandler(GetControlEventTarget(m_view), DrawThresholdEventHandler, 1, &draw, this, nullptr);
  }
  // The check keeps a second Init from starting a second timer.
  if (!m_timer) InstallEventLoopTimer(GetMainEventLoop(), 0, 1.0, TimerActionThreshold, this, &m_timer);
}

// Reprocesses nothing itself: the new slider value is noticed at the next timer tick. The
// remembered text changes with the field, or CheckEditTextValue would put the old number back.
void CThresholdView::SetThresholdValue(int n) {
  if (n < 1 || n > 255) return;
  const std::string text = std::to_string(n);
  if (m_pEditThreshold) SetFieldText(m_pEditThreshold, text, false);
  if (m_slider) SetControl32BitValue(m_slider, n);
  m_remembered = text;
  if (m_settings) m_settings->imageQuality.nThreshold = static_cast<std::uint8_t>(n);
}

OSStatus CThresholdView::EditChanged(EventHandlerCallRef call, EventRef event) {
  ControlRef focus = nullptr;
  if (!m_window || GetKeyboardFocus(m_window, &focus) != noErr || !focus || focus != m_pEditThreshold)
    return eventNotHandledErr;
  unsigned char key = 0;
  GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &key);
  // Returning noErr without calling the next handler swallows the key.
  if (key == '.') return noErr;
  const std::string text = FieldText(focus);
  ControlEditTextSelectionRec selection{};
  const bool selected = GetControlData(focus, 0, kControlEditTextSelectionTag, sizeof selection, &selection,
                                       nullptr) == noErr &&
                        selection.selStart != selection.selEnd;
  // A fourth digit is dropped unless it replaces a selection.
  if (!selected && key >= '0' && key <= '9' && text.size() >= 3) return noErr;
  // The next handler puts the key into the field, so the new text can only be read after this
  // call.
  CallNextEventHandler(call, event);
  std::string now = FieldText(focus);
  int n = std::atoi(now.c_str());
  // An emptied field reads as 0 and becomes 1; 300 becomes 255. The corrected text is selected, so
  // the next digit replaces it.
  if (n < 1 || n > 255) {
    n = n > 255 ? 255 : 1;
    now = std::to_string(n);
    SetFieldText(focus, now, true);
  }
  m_remembered = now;
  if (!m_settings || n == m_settings->imageQuality.nThreshold) return noErr;
  // The slider must move before ProcessImageQuality, which looks only at the slider to see a
  // change.
  if (m_slider) SetControl32BitValue(m_slider, n);
  m_settings->imageQuality.nThreshold = static_cast<std::uint8_t>(n);
  ProcessImageQuality();
  return noErr;
}

void CThresholdView::CheckEditTextValue() {
  if (!m_pEditThreshold) return;
  const std::string text = FieldText(m_pEditThreshold);
  // An empty field is left as it is.
  if (!text.empty() && text != m_remembered) SetFieldText(m_pEditThreshold, m_remembered, false);
}

void CThresholdView::ProcessImageQuality() {
  // The flag stops a nested call, should the owner's work let the timer fire again.
  if (m_bProcessing || !m_slider) return;
  m_bProcessing = true;
  const SInt32 value = GetControl32BitValue(m_slider);
  if (value != m_lastSliderValue) {
    m_lastSliderValue = value;
    if (m_owner) m_owner->ProcessImageQuality();
  }
  m_bProcessing = false;
}

void CThresholdView::Draw(CGContextRef c) {
  if (!m_view || !c) return;
  CGRect bounds{};
  HIViewGetBounds(m_view, &bounds);
  CGContextSaveGState(c);
  CGContextSetShouldAntialias(c, false);
  CGContextSetLineWidth(c, 1);
  const int w = static_cast<int>(bounds.size.width);
  for (int i = 0; i < w; ++i) {
    // Runs from white at the left to black at the right: in a strip 256 wide, column 0 gives 1 and
    // column 255 gives 0.
    const double grey = 1 - static_cast<double>(256 * i / w) / 255;
    CGContextSetGrayStrokeColor(c, grey, 1);
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, bounds.origin.x + i, bounds.origin.y);
    CGContextAddLineToPoint(c, bounds.origin.x + i, bounds.origin.y + bounds.size.height);
    CGContextStrokePath(c);
  }
  CGContextSetShouldAntialias(c, true);
  CGContextRestoreGState(c);
}

void CThresholdView::SliderFeedbackProc(ControlRef slider, ControlPartCode) {
  auto* self = reinterpret_cast<CThresholdView*>(GetControlReference(slider));
  if (!self) return;
  SInt32 v = GetControl32BitValue(slider);
  // SetThresholdValue ignores values outside 1..255, so a slider at 0 is raised to 1 first.
  v = v <= 0 ? 1 : v > 255 ? 255 : v;
  self->SetThresholdValue(v);
}

void CThresholdView::TimerActionThreshold(EventLoopTimerRef, void* self) {
  if (self) static_cast<CThresholdView*>(self)->ProcessImageQuality();
}

}  // namespace halvor7twn
