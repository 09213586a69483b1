// The modal progress panel of device transfers: activity text, bar, percentage and Cancel.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "appkit/Application.h"
#include "appkit/Controls.h"
#include "appkit/Window.h"

namespace bookvane {

// Shown by the main thread while a worker transfers; the worker reports through main-thread calls.
class ProgressWindowController : public appkit::NSWindowController {
 public:
  ProgressWindowController();

  // Keeps the activity text; it is put into the panel when the window loads.
  void setActDesc(const std::string& text) { actDesc = text; }
  // Runs the panel's modal session until the worker ends it (main thread).
  void showProgress();
  // Sets the bar and the percentage text (no value counts as 0; main thread).
  void setProgressValue(std::optional<double> value);
  // Ends the panel's session; the window stays until the caller closes it (main thread).
  virtual void terminateProgressWindow();
  // Whether Cancel was pressed since the panel was shown (any thread).
  bool isCancelled() const { return m_isCancelled; }

  // For the worker: the same two calls, performed on the main thread, waiting for each.
  void reportProgress(std::optional<double> value);
  void reportEnd();

  void awakeFromNib() override;

  // Runs on the main thread when Cancel is pressed, besides raising the flag (a retrieve ends its
  // link's wait with it).
  std::function<void()> onCancel;

  appkit::NSProgressIndicator* progressIndicator = nullptr;
  appkit::NSTextField* actTypeTextField = nullptr;
  appkit::NSTextField* descriptTextField = nullptr;
  appkit::NSButton* btnCancel = nullptr;

 protected:
  std::atomic<bool> m_isCancelled{false};
  bool closeWindow = false;
  std::string formatForDesc;
  std::string actDesc;
};

}  // namespace bookvane
