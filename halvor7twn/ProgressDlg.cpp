// The progress window of a scan: building, forward-only progress with event service, and Cancel.
#include "halvor7twn/ProgressDlg.h"

#include <algorithm>
#include <cstdio>

#include "carbon/Carbon.h"
#include "halvor7twn/MainScanSettingDlg.h"
#include "halvor7twn/NibWindows.h"

namespace halvor7twn {

std::string CProgressDlg::Localized(const std::string& key) const { return m_parent->Localized(key); }

void CProgressDlg::ShowDialog(WindowRef parent) {
  // Any window still up goes first, since m_window is about to be overwritten. The last value of
  // -1 lets a first report of 0 percent through.
  DestroyWindow();
  m_nLastValue = -1;
  m_window = CreateMainNibWindow(m_parent->Bundle(), "ScanProcessDlg");
  // With no window, SetProgressValue returns at once, so the scan runs on without a display.
  if (!m_window) return;
  Init(m_window);
  RepositionWindow(m_window, parent, kWindowCenterOnParentWindow);
  ControlID barID{FOUR("PROC"), 200}, statusID{FOUR("PROC"), 300}, cancelID{FOUR("PROC"), 100};
  GetControlByID(m_window, &barID, &m_bar);
  GetControlByID(m_window, &statusID, &m_status);
  if (m_bar) SetControl32BitValue(m_bar, 0);
  SetWindowTitleWithCFString(m_window, Localized("Scan Progress"));
  if (m_status) {
    std::string text = Localized("Scanning") + "  0%";
    SetControlData(m_status, 0, kControlStaticTextCFStringTag, sizeof text, &text);
  }
  ControlRef cancel = nullptr;
  if (GetControlByID(m_window, &cancelID, &cancel) == noErr)
    SetControlTitleWithCFString(cancel, Localized("Cancel"));
  Show();
}

void CProgressDlg::SetProgressValue(int percent) {
  percent = std::min(percent, 100);
  // After Cancel the window is gone: nothing to draw, and no events are served in its name.
  if (!m_window || percent <= m_nLastValue) return;
  // Stored before the events are served, so a nested call with the same or a lower percentage does
  // nothing.
  m_nLastValue = percent;
  if (m_status) {
    char number[16];
    std::snprintf(number, sizeof number, "  %d%%", percent);
    std::string text = Localized("Scanning") + number;
    SetControlData(m_status, 0, kControlStaticTextCFStringTag, sizeof text, &text);
  }
  if (m_bar) SetControl32BitValue(m_bar, percent);
  // This stays the last step: a Cancel served here reaches HandleCommand, which disposes of the
  // window and clears the control references used above.
  DrainEventQueue();
}

bool CProgressDlg::HandleCommand(const HICommandExtended& command) {
  if (command.commandID != FOUR("CANC")) return false;
  // The owner is told first, then the window goes; any other command is left unhandled for the
  // caller.
  m_parent->OnCancelScan();
  DestroyWindow();
  return true;
}

// Can be called repeatedly, as ShowDialog, Cancel, Close and the destructor do, because the
// reference is cleared after disposal. The controls go with their window, so only their references
// are reset.
void CProgressDlg::DestroyWindow() {
  if (m_window) DisposeWindow(m_window);
  m_window = nullptr;
  m_bar = m_status = nullptr;
}

}  // namespace halvor7twn
