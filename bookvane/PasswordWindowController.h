// The modal prompt for the device's panel-lock password.
#pragma once

#include <string>

#include "appkit/Controls.h"
#include "appkit/Window.h"

namespace bookvane {

// Collects a four-digit password; the device decides whether it is right.
class PasswordWindowController : public appkit::NSWindowController {
 public:
  PasswordWindowController();

  // Runs the prompt; YES when it ended with OK and four digits.
  bool showPasswordWindow();
  // The password of the last successful OK.
  const std::string& password() const { return m_password; }

  void awakeFromNib() override;

  appkit::NSTextField* passwordTextField = nullptr;
  appkit::NSTextField* textTitle = nullptr;
  appkit::NSTextField* textPassWord = nullptr;
  appkit::NSButton* btnOK = nullptr;
  appkit::NSButton* btnCancel = nullptr;

 private:
  void done();
  void cancel();

  std::string m_password;
  bool closeWindow = false;
  bool response = false;
};

}  // namespace bookvane
