// The button scan's progress window and alert panels through the AppKit façade.
#pragma once

#include "halvor7ICA/PushScanEvent.h"

#include <appkit/Application.h>
#include <appkit/Controls.h>
#include <appkit/Window.h>

#include <cstdint>
#include <memory>

namespace halvor7ica {

// The window "ProgressBarController": a progress indicator, the "Scanning n%" text and Cancel.
class ProgressBarController : public appkit::NSWindowController {
 public:
  ProgressBarController();

  // Shows the percentage; the window's texts are fetched on the first call.
  void setProgressValue(int percent);
  // Cancel: sets "cancel" and stops the modal session.
  void cancelAction();
  // The key-value property "cancel" (0 at creation).
  std::int32_t cancel() const { return m_cancel; }

  appkit::NSProgressIndicator* progressIndicator = nullptr;
  appkit::NSTextField* textField = nullptr;
  appkit::NSButton* cancelButton = nullptr;

 private:
  std::int32_t m_cancel = 0;
  bool m_textsFetched = false;
  std::string m_scanning;
};

// Shows the progress window in a modal session polled once a row, and alerts as panels.
class AppKitPushScanPresenter : public PushScanPresenter {
 public:
  void showProgress() override;
  void setProgressValue(int percent) override;
  bool runModalSessionOnce() override;
  bool cancelled() override;
  void closeProgress() override;
  void showAlert(const std::string& title, const std::string& message, const std::string& button) override;
  // The window controller while the progress window is up (tests).
  ProgressBarController* controller() const { return m_controller.get(); }

 private:
  std::unique_ptr<ProgressBarController> m_controller;
  appkit::NSModalSession m_session = nullptr;
};

// Closes the display connection the default presenter opened, and forgets that presenter.
void ReleasePushScanDisplay();

}  // namespace halvor7ica
