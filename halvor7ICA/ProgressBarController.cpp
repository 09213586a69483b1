// The button scan's progress window, its modal session and the alert panels, on a display or a robot.
#include "halvor7ICA/ProgressBarController.h"

#include <appkit/Alert.h>
#include <core/bundle.h>
#include <display/XcbHost.h>
#include <ui/Backend.h>
#include <ui/Engine.h>

#include <cstdio>
#include <cstdlib>

namespace halvor7ica {

namespace {

constexpr const char* kStringTable = "Zenta_StringTable";
// The last value shown, shared by every window of the process.
int g_lastProgressValue = 0;
bool g_displayOpened = false;

std::string Text(std::string_view key) {
  std::shared_ptr<core::Bundle> bundle = core::Bundle::main();
  return bundle ? bundle->localized(key, kStringTable) : std::string(key);
}

}  // namespace

ProgressBarController::ProgressBarController() : NSWindowController("ProgressBarController") {
  outlet("progressIndicator", progressIndicator);
  outlet("textField", textField);
  outlet("cancelButton", cancelButton);
  addAction("cancelAction:", [this](appkit::NSObject*) { cancelAction(); });
}

void ProgressBarController::setProgressValue(int percent) {
  if (!m_textsFetched) {
    m_textsFetched = true;
    m_scanning = Text("Scanning");
    if (appkit::NSWindow* w = window()) w->setTitle(Text("Scan Progress"));
    if (cancelButton) cancelButton->setTitle(Text("Cancel"));
    // A new window shows its text once, whatever the last window showed.
    if (textField) textField->setStringValue(m_scanning + " " + std::to_string(percent) + "%");
    if (progressIndicator) progressIndicator->setDoubleValue(percent);
  }
  if (percent == g_lastProgressValue) return;
  g_lastProgressValue = percent;
  // The translated text is an argument, never a format.
  if (textField) textField->setStringValue(m_scanning + " " + std::to_string(percent) + "%");
  if (progressIndicator) progressIndicator->setDoubleValue(percent);
}

void ProgressBarController::cancelAction() {
  m_cancel = 1;
  appkit::NSApp().stopModal();
}

void AppKitPushScanPresenter::showProgress() {
  m_controller = std::make_unique<ProgressBarController>();
  appkit::NSWindow* w = m_controller->window();
  if (!w) {
    std::fprintf(stderr, "halvor7ICA: %s\n", m_controller->loadError().c_str());
    return;
  }
  w->center();
  m_controller->setProgressValue(0);
  m_session = appkit::NSApp().beginModalSessionForWindow(w);
}

void AppKitPushScanPresenter::setProgressValue(int percent) {
  if (m_controller) m_controller->setProgressValue(percent);
}

bool AppKitPushScanPresenter::runModalSessionOnce() {
  if (!m_session) return true;
  // No input and no robot step: the session simply continues.
  const int r = ui::engine().pollModalSession(m_session);
  return r == appkit::NSRunContinuesResponse && !cancelled();
}

bool AppKitPushScanPresenter::cancelled() { return m_controller && m_controller->cancel() != 0; }

void AppKitPushScanPresenter::closeProgress() {
  if (m_session) appkit::NSApp().endModalSession(m_session);
  m_session = nullptr;
  if (m_controller && m_controller->isWindowLoaded()) m_controller->window()->close();
}

void AppKitPushScanPresenter::showAlert(const std::string& title, const std::string& message,
                                        const std::string& button) {
  appkit::NSAlert alert;
  alert.setMessageText(title);
  alert.setInformativeText(message);
  alert.addButtonWithTitle(button);
  alert.runModal();
}

std::shared_ptr<PushScanPresenter> MakeDefaultPushScanPresenter() {
  // A test robot in charge: its windows and alerts, never a display.
  const bool robot = ui::engine().backend() == &ui::headlessBackend();
  if (!robot && std::getenv("DISPLAY")) {
    std::string why;
    g_displayOpened = display::startXcbHost(&why);
    if (!g_displayOpened)
      std::fprintf(stderr, "halvor7ICA: no display for the scan window: %s\n", why.c_str());
  }
  if (robot || g_displayOpened) return std::make_shared<AppKitPushScanPresenter>();
  return nullptr;
}

void ReleasePushScanDisplay() {
  if (!g_displayOpened) return;
  SetPushScanPresenter(nullptr);
  display::stopXcbHost();
  g_displayOpened = false;
}

}  // namespace halvor7ica
