// The modal prompt for the device's panel password, as the look-up window asks it.
#pragma once

#include <string>

#include "appkit/Controls.h"
#include "appkit/Window.h"
#include "faxdeck/PDEHelpers.h"

namespace faxdeck {

// Collects up to four digits; its maker owns it and closes it once.
class PasswordWnd : public appkit::NSWindowController {
 public:
  PasswordWnd();
  // Runs the prompt; YES for OK, NO for Cancel, a closed window or a missing interface file.
  bool bIsVaild();
  // The field's text (0 to 4 digits).
  std::string getPassword() const;

  void awakeFromNib() override;
  void windowWillClose(appkit::NSWindow&) override;

  appkit::NSSecureTextField* passwordSecureTextField = nullptr;
  appkit::NSButton *CancelButton = nullptr, *OkButton = nullptr;
  CustomTextFieldFormatter* PassowrdTextFieldFormatter = nullptr;  // owned by the field

 private:
  void stop(bool ok);
  bool response = false;
  bool m_running = false;
};

// A button that performs a remembered action on a remembered target (for interface files).
class NSPrintButton : public appkit::NSButton {
 public:
  NSPrintButton();
  void SetOriginTarget(appkit::NSResponder* target, std::string action);
  // Performs the remembered action with no argument.
  void DoPrint();

 private:
  appkit::NSResponder* OriginalTarget = nullptr;  // not owned
  std::string OrignialAction;
};

// Registers the plug-in's classes that interface files name. The registry outlives a plug-in that
// the print dialog unloads, so only code that stays loaded (tests, a program) may call it.
void registerFaxdeckClasses();

}  // namespace faxdeck
