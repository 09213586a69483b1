// The progress window of a scan: status text, bar and Cancel, owned by the scan-settings window.
#pragma once

#include <string>

#include "halvor7twn/ui/TWindow.h"

namespace halvor7twn {

class MainScanSettingDlg;

// Shows how far a scan is; its Cancel button stops the scan through the owner.
class CProgressDlg : public twainui::TWindow {
 public:
  explicit CProgressDlg(MainScanSettingDlg* parent) : m_parent(parent) {}
  ~CProgressDlg() override { DestroyWindow(); }

  // Builds the window "ScanProcessDlg" over the parent at 0%; nothing when the bundle lacks it.
  void ShowDialog(WindowRef parent);
  // Moves the bar forward to `percent` (at most 100) and serves the queued events; never backwards.
  void SetProgressValue(int percent);
  bool HandleCommand(const HICommandExtended& command) override;
  // The window goes; the object stays with its owner.
  void Close() override { DestroyWindow(); }
  void DestroyWindow();
  int LastValue() const { return m_nLastValue; }

 private:
  std::string Localized(const std::string& key) const;
  MainScanSettingDlg* m_parent;
  WindowRef m_window = nullptr;
  ControlRef m_bar = nullptr, m_status = nullptr;
  int m_nLastValue = -1;
};

}  // namespace halvor7twn
