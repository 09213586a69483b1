// The modal progress panel.
#include "ProgressWindowController.h"

#include "core/bundle.h"
#include "core/format.h"

namespace bookvane {

// Keeps a modal panel running on the main thread while a worker reports to it. reportProgress and
// reportEnd carry the worker's calls over to the main thread, where the controls and closeWindow
// are changed; the cancel flag is atomic because the worker may poll it. Cancel raises that flag
// and calls onCancel but does not close the panel, which stays until terminateProgressWindow is
// called.
ProgressWindowController::ProgressWindowController() : NSWindowController("Progress") {
  outlet("progressIndicator", progressIndicator);
  outlet("actTypeTextField", actTypeTextField);
  outlet("descriptTextField", descriptTextField);
  outlet("btnCancel", btnCancel);
  addAction("cancel:", [this](appkit::NSObject*) {
    m_isCancelled = true;
    if (onCancel) onCancel();
  });
}

void ProgressWindowController::awakeFromNib() {
  // The field's initial text is the percentage format, so it is saved before setProgressValue
  // overwrites it.
  formatForDesc = descriptTextField->stringValue();
  actTypeTextField->setStringValue(actDesc);
  btnCancel->setTitle(core::localized("Cancel"));
  window()->setTitle(core::localized("Please wait\u2026"));
  window()->center();
}

void ProgressWindowController::showProgress() {
  closeWindow = false;
  m_isCancelled = false;
  // Loaded first, so that the percentage text shows "0%" rather than its format.
  appkit::NSWindow* w = window();
  setProgressValue(std::nullopt);
  appkit::NSModalSession session = appkit::NSApp().beginModalSessionForWindow(w);
  for (;;) {
    int r = appkit::NSApp().runModalSession(session);
    // A stop without closeWindow runs the session again, so the panel outlasts stops that did not
    // come from terminateProgressWindow.
    if (r != appkit::NSRunContinuesResponse && closeWindow) break;
  }
  appkit::NSApp().endModalSession(session);
}

void ProgressWindowController::setProgressValue(std::optional<double> value) {
  // The text drops the fraction while the bar keeps it: 42.9 shows as 42.
  double v = value.value_or(0);
  if (progressIndicator) progressIndicator->setDoubleValue(v);
  if (descriptTextField)
    descriptTextField->setStringValue(core::format(formatForDesc, {static_cast<int>(v)}));
}

void ProgressWindowController::terminateProgressWindow() {
  // Set before the stop, because the loop leaves only when it finds both.
  closeWindow = true;
  appkit::NSApp().stopModal();
}

void ProgressWindowController::reportProgress(std::optional<double> value) {
  appkit::performOnMainThread([this, value] { setProgressValue(value); }, true, true);
}

void ProgressWindowController::reportEnd() {
  appkit::performOnMainThread([this] { terminateProgressWindow(); }, true, true);
}

}  // namespace bookvane
