// faxdeck's progress window.
#include "faxdeck/QVProgressWindowController.h"

namespace faxdeck {

QVProgressWindowController::QVProgressWindowController(std::shared_ptr<core::Bundle> bundle) {
  setNibBundle(std::move(bundle));
  removeOutlet("btnCancel");
  outlet("CancelBtn", btnCancel);
}

void QVProgressWindowController::awakeFromNib() {
  if (btnCancel) btnCancel->setRole("cancel");  // the Escape key
  if (descriptTextField) formatForDesc = descriptTextField->stringValue();
  if (actTypeTextField) actTypeTextField->setStringValue(actDesc);
  m_isCancelled = false;
  // The Cancel button and the window keep the titles of the interface file.
  window()->center();
}

void QVProgressWindowController::terminateProgressWindow() {
  bookvane::ProgressWindowController::terminateProgressWindow();
  if (appkit::NSWindow* w = window()) w->orderOut();
}

}  // namespace faxdeck
