// The modal prompt for the device's panel-lock password.
#include "PasswordWindowController.h"

#include <memory>

#include "Formatters.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "core/bundle.h"

namespace bookvane {

// Shows a modal prompt and loops in showPasswordWindow until one of its two buttons closes it.
// done and cancel store their result in response and closeWindow before calling stopModal, because
// the loop reads both once the session reports a stop. A rejected entry changes neither flag, so
// the prompt stays open for another try.
PasswordWindowController::PasswordWindowController() : NSWindowController("Password") {
  outlet("passwordTextField", passwordTextField);
  outlet("textTitle", textTitle);
  outlet("textPassWord", textPassWord);
  outlet("btnOK", btnOK);
  outlet("btnCancel", btnCancel);
  addAction("done:", [this](appkit::NSObject*) { done(); });
  addAction("cancel:", [this](appkit::NSObject*) { cancel(); });
}

void PasswordWindowController::awakeFromNib() {
  passwordTextField->setFormatter(lengthLimitFormatter(4));
  textTitle->setStringValue(
      core::localized("Panel Lock Password has been set in the device. Enter the Password."));
  textPassWord->setStringValue(core::localized("Password"));
  btnOK->setTitle(core::localized("OK"));
  btnCancel->setTitle(core::localized("Cancel"));
  window()->setTitle(core::localized("Bookvane"));
  window()->center();
}

bool PasswordWindowController::showPasswordWindow() {
  response = false;
  closeWindow = false;
  appkit::NSWindow* w = window();
  // Without a window no session is begun, and the caller gets the same false as for Cancel.
  if (!w) return false;
  appkit::NSModalSession session = appkit::NSApp().beginModalSessionForWindow(w);
  passwordTextField->selectText();  // typing replaces an earlier entry
  for (;;) {
    int r = appkit::NSApp().runModalSession(session);
    // A stop alone does not end the prompt: unless done or cancel has set closeWindow, the session
    // is simply run again.
    if (r != appkit::NSRunContinuesResponse && closeWindow) break;
  }
  appkit::NSApp().endModalSession(session);
  return response;
}

void PasswordWindowController::done() {
  m_password = passwordTextField->stringValue();
  bool fourDigits = m_password.size() == 4;
  // The size test counts bytes and this loop then demands ASCII digits: "0427" passes, while
  // "042", "04a7" and an empty field are refused.
  for (char c : m_password) fourDigits = fourDigits && c >= '0' && c <= '9';
  if (!fourDigits) {
    appkit::runAlertPanel(core::localized("Enter a 4-digit number."), {});
    return;
  }
  response = true;
  closeWindow = true;
  appkit::NSApp().stopModal();
}

void PasswordWindowController::cancel() {
  response = false;
  closeWindow = true;
  appkit::NSApp().stopModal();
}

}  // namespace bookvane
