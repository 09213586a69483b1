// faxdeck's progress window: Bookvane's panel with Escape on Cancel, its file's own texts, and an
// end that takes the window off the screen at once.
#pragma once

#include <memory>

#include "bookvane/ProgressWindowController.h"
#include "core/bundle.h"

namespace faxdeck {

// The progress panel of the address-book look-up's device reads.
class QVProgressWindowController : public bookvane::ProgressWindowController {
 public:
  // The panel of the interface file "Progress" of the plug-in's bundle (its Cancel is "CancelBtn").
  explicit QVProgressWindowController(std::shared_ptr<core::Bundle> bundle);

  void awakeFromNib() override;
  // Ends the session and orders the window out, before the caller closes it.
  void terminateProgressWindow() override;
};

}  // namespace faxdeck
