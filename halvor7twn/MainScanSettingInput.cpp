// The scan-settings window's keys in the tone-curve fields, its field restoring and its 1/32-second timer.
#include "halvor7twn/EditFields.h"
#include "halvor7twn/MainScanSettingDlg.h"
#include "halvor7twn/MainScanSettingPane.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "carbon/Carbon.h"
#include "carbon/CarbonSystem.h"
#include "halvor7twn/AboutDlg.h"
#include "halvor7twn/ProgressDlg.h"
#include "halvor7twn/TwainContainer.h"
#include "halvor7twn/TwainDS.h"
#include "halvor7twn/TwainTransfer.h"
#include "scanner/BundleHelpers.h"
#include "scanner/LLDOperator.h"
#include "scanner/MainSetting.h"
#include "scanner/ScanGlobals.h"

#include "halvor7twn/MainScanSettingPrivate.h"

namespace halvor7twn {

using namespace scanner;
using namespace msd;

bool g_bCheckUSBorNetworkConnection = false;
int im_is_active = 0;
int g_nInputMethodRestores = 0;

namespace msd {
EventLoopTimerRef g_windowTimer = nullptr;
void im_on_window_switch(int state) {
  if (state == 1) ++g_nInputMethodRestores;
}
}  // namespace msd

namespace {
bool g_bInTick = false;
int g_nInputMethodTicks = 0;
int g_nMultiPageTicks = 0;
}  // namespace

ControlKeyFilterResult NumericFilter(ControlRef, SInt16*, SInt16* charCode, EventModifiers*) {
  const SInt16 c = charCode ? *charCode : 0;
  if ((c >= '0' && c <= '9') || c == '.' || c == 1 || c == 4 || c == 8 || (c >= 28 && c <= 31) || c == 127)
    return kControlKeyFilterPassKey;
  SysBeep(10);
  return kControlKeyFilterBlockKey;
}

void MouseTestTimerAction(EventLoopTimerRef, void* window) {
  if (g_bInTick) return;  // a tick inside a nested loop of an earlier one
  g_bInTick = true;
  if (window) static_cast<MainScanSettingDlg*>(window)->TimerTick();
  if (auto host = HostBundleIdentifier(); host && FindString(*host, "ImageCaptureApp")) {
    g_nMultiPageTicks = g_bMultiPage ? g_nMultiPageTicks + 1 : 0;
    if (g_nMultiPageTicks > 32) {
      g_nMultiPageTicks = 0;
      g_bMultiPage = false;
      DS_StartScan();
    }
  }
  g_bInTick = false;
}

void MainScanSettingDlg::TimerTick() {
  // A disposed window's controls are never reached.
  if (!m_pWindow) return;
  // An open dialog or a scan's progress window keeps the activation: taken from it, its next click (a
  // Save, a Cancel) would only activate it.
  if (m_nReactivate > 0) {
    if (!m_bSubDialog && !m_bPreviewScan) Activate();
    m_nReactivate = m_nReactivate < 33 ? m_nReactivate + 1 : 0;
  }
  if (im_is_active == 1 && !m_bSubDialog) {
    if (g_nInputMethodTicks++ > 32) {
      im_on_window_switch(1);
      g_nInputMethodTicks = 0;
    }
  }
  // Never while a preview or scan holds the scanner: opening it again would end their hold.
  if (!g_bCheckUSBorNetworkConnection && !m_bPreviewScan) {
    g_bCheckUSBorNetworkConnection = true;
    Deactivate();
    CheckUSBorNetworkConnection();
    if (!m_bSubDialog) Activate();
  }
  CheckEditTextValue();
  if (m_pane) m_pane->TimerTick();
}

namespace {

// A tone-curve field: its zone (the curve value it edits) and whether it holds a decimal.
struct CurveField {
  int zone;
  bool decimal;
};
// In binding order: Max, Min, Shadow, Gamma, Highlight.
constexpr CurveField kCurveFields[5] = {{0, false}, {1, false}, {2, false}, {4, true}, {3, false}};

float& ZoneValue(_ToneCurve& c, int zone) {
  switch (zone) {
    case 0:
      return c.fOutputHigh;
    case 1:
      return c.fOutputLow;
    case 2:
      return c.fShadow;
    case 3:
      return c.fHighlight;
    default:
      return c.fGamma;
  }
}

// The bounds of a zone under the channel's other values.
std::pair<double, double> ZoneBounds(const _ToneCurve& c, int zone) {
  switch (zone) {
    case 0:
      return {c.fOutputLow + 1, 255};
    case 1:
      return {0, c.fOutputHigh - 1};
    case 2:
      return {0, c.fHighlight - 1};
    case 3:
      return {c.fShadow + 1, 255};
    default:
      return {0.1, 10.0};
  }
}

bool OnlyNumberCharacters(const std::string& text) {
  for (char c : text)
    if ((c < '0' || c > '9') && c != '.') return false;
  return true;
}

std::string Format(double v, bool decimal) {
  char text[32];
  if (decimal)
    std::snprintf(text, sizeof text, "%.2f", v);
  else
    std::snprintf(text, sizeof text, "%d", static_cast<int>(v));
  return text;
}

}  // namespace

int MainScanSettingDlg::CurveFieldIndex(ControlRef c) const {
  for (std::size_t i = 0; i < m_curveFields.size(); ++i)
    if (c && m_curveFields[i] == c) return static_cast<int>(i);
  return -1;
}

OSStatus MainScanSettingDlg::EditChanged(EventHandlerCallRef call, twainui::TCarbonEvent& event) {
  ControlRef focus = nullptr;
  if (GetKeyboardFocus(m_pWindow, &focus) != noErr) return eventNotHandledErr;
  m_focusField = focus;
  unsigned char key = 0;
  event.GetParameter(kEventParamKeyMacCharCodes, typeChar, 1, &key);
  bool digit = key >= '0' && key <= '9';
  bool editing = key == 1 || key == 4 || key == 8 || key == 9 || (key >= 28 && key <= 31) || key == 127;
  // Every other key is swallowed, wherever the focus is (Return and Escape too).
  if (!digit && key != '.' && !editing) return noErr;
  int index = CurveFieldIndex(focus);
  // The threshold field's keys are its view's; other fields' go on to the standard handling.
  if (index < 0) {
    if (m_pane && focus && focus == m_pane->Threshold().Field())
      return m_pane->Threshold().EditChanged(call, event.GetEventRef());
    return CallNextEventHandler(call, event.GetEventRef());
  }
  const CurveField& f = kCurveFields[index];
  std::string text = FieldText(focus);
  if (key == '.' && (!f.decimal || text.find('.') != std::string::npos)) return noErr;
  ControlEditTextSelectionRec selection{};
  bool selected = GetControlData(focus, 0, kControlEditTextSelectionTag, sizeof selection, &selection,
                                 nullptr) == noErr &&
                  selection.selStart != selection.selEnd;
  if (!selected && digit && text.size() >= (f.decimal ? 5u : 3u)) return noErr;
  CallNextEventHandler(call, event.GetEventRef());
  text = FieldText(focus);
  if (!OnlyNumberCharacters(text)) {
    SetFieldText(focus, m_acceptedTexts[index], false);
    return noErr;
  }
  _ToneCurve& c = Quality().toneCurve[Quality().nColorChannel < 4 ? Quality().nColorChannel : 0];
  auto [low, high] = ZoneBounds(c, f.zone);
  double v = f.decimal ? std::atof(text.c_str()) : std::atoi(text.c_str());
  if (v > high) {
    v = f.decimal ? high : std::max(0.0, static_cast<double>(static_cast<int>(high)));
    text = Format(v, f.decimal);
    SetFieldText(focus, text, true);
  } else if (v < 0) {
    v = 0;
    text = Format(v, f.decimal);
    SetFieldText(focus, text, true);
  }
  // A value below the lower bound is shown, not stored, until the field is left.
  if (v >= low && v <= high) {
    ZoneValue(c, f.zone) = static_cast<float>(v);
    if (m_pane) m_pane->CurveValueTyped(f.zone, static_cast<float>(v));
  }
  m_acceptedTexts[index] = text;
  return noErr;
}

void MainScanSettingDlg::ProcessControlHit() {
  ControlRef focus = nullptr;
  GetKeyboardFocus(m_pWindow, &focus);
  int index = CurveFieldIndex(m_focusField);
  if (!m_focusField || focus == m_focusField || index < 0) return;
  const CurveField& f = kCurveFields[index];
  _ToneCurve& c = Quality().toneCurve[Quality().nColorChannel < 4 ? Quality().nColorChannel : 0];
  auto [low, high] = ZoneBounds(c, f.zone);
  std::string text = FieldText(m_focusField);
  double v = f.decimal ? std::atof(text.c_str()) : std::atoi(text.c_str());
  double corrected = std::clamp(v, low, std::max(low, high));
  if (!f.decimal) corrected = static_cast<int>(corrected);
  if (corrected != v) ZoneValue(c, f.zone) = static_cast<float>(corrected);
  std::string shown = Format(corrected, f.decimal);
  SetFieldText(m_focusField, shown, false);
  m_acceptedTexts[index] = shown;
  if (m_pane) m_pane->CurveValueTyped(f.zone, ZoneValue(c, f.zone));
  m_focusField = focus;
}

void MainScanSettingDlg::CheckUSBorNetworkConnection() {
  std::uint8_t mode = Basic().portSetting.nDeviceMode;
  if (mode == 1 || mode == 2) return;
  char none[1] = {0};
  if (g_LLD.DevMon_Open(false, none, 0) != -1) g_LLD.DevMon_Close();
}

void MainScanSettingDlg::CheckEditTextValue() {
  for (std::size_t i = 0; i < m_curveFields.size(); ++i) {
    ControlRef field = m_curveFields[i];
    if (!field) continue;
    std::string text;
    if (GetControlData(field, 0, kControlEditTextCFStringTag, sizeof text, &text, nullptr) != noErr) continue;
    if (text != m_acceptedTexts[i]) {
      std::string accepted = m_acceptedTexts[i];
      SetControlData(field, 0, kControlEditTextCFStringTag, sizeof accepted, &accepted);
    }
  }
}

}  // namespace halvor7twn
