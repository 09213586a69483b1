// The custom resolution dialog: building, radios, the fields' keys and corrections, OK, Close and Escape.
#include "halvor7twn/CustomResolutionDlg.h"
#include "halvor7twn/EditFields.h"

#include "carbon/Carbon.h"
#include "carbon/CarbonSystem.h"
#include "halvor7twn/MainScanSettingDlg.h"

namespace halvor7twn {

namespace {

// Runs a window with three radios and three number fields, leaving the number rules to m_fields.
// ShowDialog builds and fills the window, then starts a timer. Keys go from HandleEvent to
// EditChanged, which records the accepted text in m_remembered, and ProcessControlHit corrects the
// field the focus has left, kept in m_tracked. The timer puts back text that differs from
// m_remembered, so code that writes a field must update that too. OK stores the values, tells the
// owner and closes.
ControlRef FindCure(WindowRef w, SInt32 id) {
  ControlID cid{FOUR("CURE"), id};
  ControlRef c = nullptr;
  return GetControlByID(w, &cid, &c) == noErr ? c : nullptr;
}

void CheckEditTextTimerAction(EventLoopTimerRef, void* self) {
  static_cast<CCustomResolutionDlg*>(self)->CheckEditTextValue();
}

}  // namespace

CCustomResolutionDlg::CCustomResolutionDlg(MainScanSettingDlg& owner, int scanSource,
                                           std::array<int, 3> values, int chosen)
    : m_owner(owner), m_fields(scanSource, values, chosen), m_values(values) {}

// Covers an object destroyed while its window is open. Close sets both members to null, so nothing
// is released twice.
CCustomResolutionDlg::~CCustomResolutionDlg() {
  if (m_timer) RemoveEventLoopTimer(m_timer);
  if (m_window) DisposeWindow(m_window);
}

void CCustomResolutionDlg::ShowDialog(WindowRef parent) {
  const core::Bundle* bundle = m_owner.Bundle();
  if (!bundle) return;
  IBNibRef nib = nullptr;
  if (CreateNibReferenceWithCFBundle(*bundle, "main", &nib) != noErr) return;
  OSStatus made = CreateWindowFromNib(nib, "CustomResolutionDlg", &m_window);
  // The nib reference is needed only to make the window, so it is released whether or not that
  // worked.
  DisposeNibReference(nib);
  if (made != noErr || !m_window) {
    // IsOpen tests this pointer, so a failed build must leave it null.
    m_window = nullptr;
    return;
  }
  Init(m_window);
  RepositionWindow(m_window, parent, kWindowCenterOnParentWindow);
  m_range = FindCure(m_window, 1000);
  m_ok = FindCure(m_window, 100);
  ControlKeyFilterUPP filter = NumericFilter;
  for (int i = 0; i < 3; ++i) {
    // The radios have ids 1 to 3 and their fields 11 to 13; a control that is not found stays
    // null.
    m_radios[i] = FindCure(m_window, 1 + i);
    m_edits[i] = FindCure(m_window, 11 + i);
    if (m_edits[i])
      SetControlData(m_edits[i], kControlEditTextPart, kControlEditTextKeyFilterTag, sizeof filter, &filter);
  }
  const std::string dpi = m_owner.Localized("dpi");
  if (m_range) {
    std::string text = m_fields.RangeText(dpi);
    SetControlData(m_range, 0, kControlStaticTextCFStringTag, sizeof text, &text);
  }
  Choose(m_fields.Chosen());
  for (int i = 0; i < 3; ++i) {
    // The remembered texts must be set before the timer starts below, or its first run would
    // overwrite the fields with empty text.
    m_remembered[i] = std::to_string(m_values[i]);
    SetFieldText(m_edits[i], m_remembered[i], false);
  }
  static const EventTypeSpec kEvents[] = {{kEventClassKeyboard, kEventRawKeyDown},
                                          {kEventClassKeyboard, kEventRawKeyRepeat},
                                          {kEventClassControl, kEventControlHit},
                                          {kEventClassMouse, kEventMouseMoved}};
  RegisterForEvents(static_cast<UInt32>(std::size(kEvents)), kEvents);
  SetWindowTitleWithCFString(m_window, m_owner.Localized("Custom Resolution"));
  const char* titles[] = {"Custom1", "Custom2", "Custom3"};
  for (int i = 0; i < 3; ++i)
    if (m_radios[i]) SetControlTitleWithCFString(m_radios[i], m_owner.Localized(titles[i]));
  if (m_ok) SetControlTitleWithCFString(m_ok, m_owner.Localized("OK"));
  if (ControlRef close = FindCure(m_window, 101))
    SetControlTitleWithCFString(close, m_owner.Localized("Close"));
  Show();
  if (!m_timer)
    InstallEventLoopTimer(GetMainEventLoop(), 0, 1.0 / 32, CheckEditTextTimerAction, this, &m_timer);
}

void CCustomResolutionDlg::Choose(int radio) {
  m_fields.Choose(radio);
  // Reads the choice back from m_fields, so a radio number outside 0..2 leaves the earlier button
  // on.
  for (int i = 0; i < 3; ++i)
    if (m_radios[i]) SetControl32BitValue(m_radios[i], i == m_fields.Chosen() ? 1 : 0);
}

int CCustomResolutionDlg::FieldIndex(ControlRef c) const {
  for (int i = 0; i < 3; ++i)
    if (c && c == m_edits[i]) return i;
  return -1;
}

void CCustomResolutionDlg::SetOKEnabled(bool enabled) {
  if (!m_ok) return;
  if (enabled)
    EnableControl(m_ok);
  else
    DisableControl(m_ok);
}

OSStatus CCustomResolutionDlg::HandleEvent(EventHandlerCallRef call, twainui::TCarbonEvent& event) {
  // The base class sees each event first. Its result is returned only for commands; for the other
  // classes it is dropped and the code below decides.
  OSStatus base = TWindow::HandleEvent(call, event);
  const UInt32 cls = event.GetClass(), kind = event.GetKind();
  if (cls == kEventClassCommand) return base;
  OSStatus result = eventNotHandledErr;
  if (cls == kEventClassKeyboard && kind == kEventRawKeyDown) {
    char key = 0;
    event.GetParameter(kEventParamKeyMacCharCodes, typeChar, 1, &key);
    UInt32 modifiers = 0;
    event.GetParameter(kEventParamKeyModifiers, &modifiers);
    if (key == 27) {
      // Closed like Close, and the key taken: nothing else sees it.
      m_tracked = nullptr;
      Close();
      return noErr;
    }
    // Plain Return or Enter is left unhandled so that it can travel on; with a modifier held it is
    // swallowed.
    if (key == 13 || key == 3)
      return (modifiers & (cmdKey | shiftKey | optionKey | controlKey)) ? noErr : eventNotHandledErr;
    result = EditChanged(call, event);
    // Tab may have moved the focus during EditChanged, so the field just left is checked at once.
    ProcessControlHit();
  } else if (cls == kEventClassKeyboard && kind == kEventRawKeyRepeat) {
    result = EditChanged(call, event);
  } else if (cls == kEventClassMouse && kind == kEventMouseMoved) {
    SetThemeCursor(kThemeArrowCursor);
  } else if (cls == kEventClassControl && kind == kEventControlHit) {
    ProcessControlHit();
  }
  return result;
}

OSStatus CCustomResolutionDlg::EditChanged(EventHandlerCallRef call, twainui::TCarbonEvent& event) {
  ControlRef focus = nullptr;
  if (!m_window || GetKeyboardFocus(m_window, &focus) != noErr) return eventNotHandledErr;
  unsigned char key = 0;
  event.GetParameter(kEventParamKeyMacCharCodes, typeChar, 1, &key);
  const bool digit = key >= '0' && key <= '9';
  const bool editing = key == 1 || key == 4 || key == 8 || key == 9 || (key >= 28 && key <= 31) || key == 127;
  // Other characters are swallowed here, before the focus is even looked at.
  if (!digit && !editing) return noErr;
  const int index = FieldIndex(focus);
  if (index < 0) {
    m_tracked = nullptr;
    return eventNotHandledErr;
  }
  // Noted before the key is passed on, because Tab can move the focus and ProcessControlHit then
  // needs the field it left.
  m_tracked = focus;
  const std::string text = FieldText(focus);
  ControlEditTextSelectionRec selection{};
  const bool selected = GetControlData(focus, 0, kControlEditTextSelectionTag, sizeof selection, &selection,
                                       nullptr) == noErr &&
                        selection.selStart != selection.selEnd;
  if (!m_fields.KeyAllowed(key, text, selected)) return noErr;
  // The next handler enters the key, so the text is read again afterwards.
  CallNextEventHandler(call, event.GetEventRef());
  CustomResolutionFields::Edited edited = m_fields.AfterKey(FieldText(focus));
  // On the glass, a 9 typed after "500" gives 5009, which becomes a selected "4800" with OK
  // enabled. A lone "7" stays as typed with OK disabled, and is still remembered so that the timer
  // does not remove it.
  if (edited.selectAll) SetFieldText(focus, edited.text, true);
  SetOKEnabled(edited.okEnabled);
  m_remembered[index] = edited.text;
  return noErr;
}

void CCustomResolutionDlg::ProcessControlHit() {
  // With no tracked field there is nothing to correct; tracking starts with the first accepted
  // kind of key in a field.
  if (!m_window || !m_tracked) return;
  ControlRef focus = nullptr;
  GetKeyboardFocus(m_window, &focus);
  if (focus == m_tracked) return;
  const int index = FieldIndex(m_tracked);
  if (index >= 0) {
    const std::string text = FieldText(m_tracked), within = m_fields.OnLeave(text);
    // A "30" left behind becomes "75", and OK comes back on because the number is now within the
    // limits.
    if (within != text) {
      SetFieldText(m_tracked, within, false);
      SetOKEnabled(true);
    }
    m_remembered[index] = within;
  }
  // If the focus went to something other than a field, the old one stays tracked and is checked
  // again at the next hit.
  if (FieldIndex(focus) >= 0) m_tracked = focus;
}

void CCustomResolutionDlg::CheckEditTextValue() {
  if (!m_window) return;
  for (int i = 0; i < 3; ++i) {
    const std::string text = FieldText(m_edits[i]);
    // Typed text matches what EditChanged remembered, so only other changes are undone. An empty
    // field is left alone.
    if (!text.empty() && text != m_remembered[i]) SetFieldText(m_edits[i], m_remembered[i], false);
  }
}

void CCustomResolutionDlg::OK() {
  std::array<std::string, 3> texts;
  for (int i = 0; i < 3; ++i) texts[i] = FieldText(m_edits[i]);
  // The values are stored before the owner is told, so that it reads the new ones through Values.
  // An empty field becomes 75.
  m_values = m_fields.OnOK(texts);
  for (int i = 0; i < 3; ++i) {
    const std::string shown = std::to_string(m_values[i]);
    if (shown != texts[i]) SetFieldText(m_edits[i], shown, false);
    m_remembered[i] = shown;
  }
  m_owner.OnCustomResolutionOK();
  m_tracked = nullptr;
  Close();
}

bool CCustomResolutionDlg::HandleCommand(const HICommandExtended& command) {
  switch (command.commandID) {
    case FOUR("CHR1"):
    case FOUR("CHR2"):
    case FOUR("CHR3"):
      // The last character of the command picks the radio: for CHR2, '2' - '1' gives 1.
      Choose(static_cast<int>((command.commandID & 0xFF) - '1'));
      return true;
    case FOUR("CROK"):
      OK();
      return true;
    case FOUR("CLOS"):
      // The tracked control belongs to the window about to go, so the pointer is dropped first.
      m_tracked = nullptr;
      Close();
      return true;
    default:
      return false;
  }
}

// The timer goes first, so it cannot fire for a window being taken down. The owner is told while
// the window still exists, and must not delete this object in CloseSubDlg, because members are
// used after that call.
void CCustomResolutionDlg::Close() {
  if (m_timer) {
    RemoveEventLoopTimer(m_timer);
    m_timer = nullptr;
  }
  m_owner.CloseSubDlg();
  if (m_window) DisposeWindow(m_window);
  m_window = nullptr;
}

}  // namespace halvor7twn
