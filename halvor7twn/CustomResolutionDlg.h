// The custom resolution dialog: three radios choose, three fields hold the custom resolutions, OK hands them
// over.
#pragma once

#include <array>
#include <string>

#include "halvor7twn/CustomResolution.h"
#include "halvor7twn/ui/TWindow.h"

namespace halvor7twn {

class MainScanSettingDlg;

// The dialog 'RESO' "Custom" opens; the main window owns it and reads its values on OK.
class CCustomResolutionDlg : public twainui::TWindow {
 public:
  // The limits of the scan source, the three custom values and the chosen one (0..2).
  CCustomResolutionDlg(MainScanSettingDlg& owner, int scanSource, std::array<int, 3> values, int chosen);
  ~CCustomResolutionDlg() override;
  CCustomResolutionDlg(const CCustomResolutionDlg&) = delete;
  CCustomResolutionDlg& operator=(const CCustomResolutionDlg&) = delete;

  // Builds "CustomResolutionDlg" centred on the parent and shows it.
  void ShowDialog(WindowRef parent);
  OSStatus HandleEvent(EventHandlerCallRef call, twainui::TCarbonEvent& event) override;
  bool HandleCommand(const HICommandExtended& command) override;
  // Close, Escape and OK: the owner is told, the window goes, the object stays.
  void Close() override;

  // A key for a field: digits within the limits (noErr when taken or swallowed).
  OSStatus EditChanged(EventHandlerCallRef call, twainui::TCarbonEvent& event);
  // The field the focus left takes a value within the limits.
  void ProcessControlHit();
  // Puts back the accepted text of a field whose text changed without a key (a paste).
  void CheckEditTextValue();

  const std::array<int, 3>& Values() const { return m_values; }
  int Chosen() const { return m_fields.Chosen(); }
  // The resolution index of the chosen custom value: the source's fixed count + the choice.
  int ResolutionIndex() const { return m_fields.ResolutionIndex(); }
  bool IsOpen() const { return m_window != nullptr; }

 private:
  int FieldIndex(ControlRef c) const;
  void SetOKEnabled(bool enabled);
  void Choose(int radio);
  void OK();

  MainScanSettingDlg& m_owner;
  CustomResolutionFields m_fields;
  std::array<int, 3> m_values;
  WindowRef m_window = nullptr;
  std::array<ControlRef, 3> m_radios{}, m_edits{};
  ControlRef m_ok = nullptr, m_range = nullptr, m_tracked = nullptr;
  std::array<std::string, 3> m_remembered;
  EventLoopTimerRef m_timer = nullptr;
};

}  // namespace halvor7twn
