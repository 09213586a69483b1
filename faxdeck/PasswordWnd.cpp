// The modal prompt for the device's panel password, and the button with a remembered action.
#include "faxdeck/PasswordWnd.h"

#include <memory>
#include <mutex>

#include "appkit/Application.h"
#include "appkit/Nib.h"
#include "faxdeck/FaxTexts.h"

namespace faxdeck {

// The actions only end the modal session started by bIsVaild(). They do not read the field, so the
// caller takes the text through getPassword() after a true answer.
PasswordWnd::PasswordWnd() : NSWindowController("passwordWindow", pluginBundle()) {
  outlet("passwordSecureTextField", passwordSecureTextField);
  outlet("CancelButton", CancelButton);
  outlet("OkButton", OkButton);
  addAction("OkBtnClick:", [this](appkit::NSObject*) { stop(true); });
  addAction("closeBtnClick:", [this](appkit::NSObject*) { stop(false); });
}

void PasswordWnd::awakeFromNib() {
  auto formatter = std::make_unique<CustomTextFieldFormatter>();
  formatter->setMaximumLength(4);
  formatter->setNumberOnly(true);
  // The raw pointer is taken before the move, because the field owns the formatter from the next
  // statement on and the local pointer is then empty.
  PassowrdTextFieldFormatter = formatter.get();
  passwordSecureTextField->setFormatter(std::move(formatter));
  OkButton->setRole("default");
  window()->center();
}

bool PasswordWnd::bIsVaild() {
  appkit::NSWindow* w = window();
  if (!w) return false;
  // Cleared for each run, so an OK from an earlier run cannot be answered again when this one ends
  // without one.
  response = false;
  m_running = true;
  appkit::NSApp().runModalForWindow(w);
  m_running = false;
  return response;
}

std::string PasswordWnd::getPassword() const {
  return passwordSecureTextField ? passwordSecureTextField->stringValue() : std::string();
}

void PasswordWnd::windowWillClose(appkit::NSWindow&) {
  // Closing the window while it runs is a Cancel.
  if (m_running) stop(false);
}

// Ends the session at most once: m_running is cleared before stopModal(), so a window close that
// follows a button click finds nothing left to stop.
void PasswordWnd::stop(bool ok) {
  if (!m_running) return;
  // Giving up the first responder ends the field's editing, so the last typed digits are in its
  // value before getPassword() reads it. Cancel skips this since its text is not wanted.
  if (ok && passwordSecureTextField) passwordSecureTextField->window()->makeFirstResponder(nullptr);
  response = ok;
  m_running = false;
  appkit::NSApp().stopModal();
}

NSPrintButton::NSPrintButton() {
  addAction("DoPrint:", [this](appkit::NSObject*) { DoPrint(); });
}

void NSPrintButton::SetOriginTarget(appkit::NSResponder* target, std::string action) {
  OriginalTarget = target;
  OrignialAction = std::move(action);
}

// Does nothing until SetOriginTarget() has given both a target and a non-empty action. The target
// is a plain pointer, so it must still exist when the button is clicked.
void NSPrintButton::DoPrint() {
  if (OriginalTarget && !OrignialAction.empty()) OriginalTarget->tryToPerform(OrignialAction, nullptr);
}

void registerFaxdeckClasses() {
  static std::once_flag once;
  // Repeated or concurrent calls register the class a single time.
  std::call_once(
      once, [] { appkit::registerClass("NSPrintButton", [] { return std::make_unique<NSPrintButton>(); }); });
}

}  // namespace faxdeck
