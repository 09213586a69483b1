// The data source's about box: logo, names, version and copyright, OK and the maker's support page.
#pragma once

#include <string>

#include "halvor7twn/ui/TWindow.h"

namespace halvor7twn {

class MainScanSettingDlg;

// The about box the main window's About button opens; the main window owns it.
class CAboutDlg : public twainui::TWindow {
 public:
  explicit CAboutDlg(MainScanSettingDlg* owner) : m_owner(owner) {}
  ~CAboutDlg() override;

  // Builds the window "AboutDlgF__" centred on the parent and shows it; nothing without one.
  void ShowDialog(WindowRef parent);
  OSStatus HandleEvent(EventHandlerCallRef call, twainui::TCarbonEvent& event) override;
  bool HandleCommand(const HICommandExtended& command) override;
  // OK or Escape: the owner is told, the window goes, the object stays.
  void Close() override;

  // The language of the support page the localization asks for ("English" when none is named).
  std::string WebLanguage() const;
  // The support page's address for the language, from the bundle's list; empty when not listed.
  std::string WebAddress(const std::string& language) const;
  bool IsOpen() const { return m_window != nullptr; }

 private:
  MainScanSettingDlg* m_owner;
  WindowRef m_window = nullptr;
  CGImageRef m_logo = nullptr;
};

}  // namespace halvor7twn
