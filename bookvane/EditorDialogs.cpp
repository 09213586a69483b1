// The editing dialogs' modal loop and ID field set-up.
#include "EditorDialogs.h"

#include <memory>

#include "Formatters.h"
#include "appkit/Application.h"

namespace bookvane {

void installNumberFormatter(appkit::NSTextField& field, int min, int max) {
  // The file's plain number formatter (which any viewer of the file knows) becomes ours.
  if (!dynamic_cast<NumberFormatter*>(field.formatter()))
    field.setFormatter(std::make_unique<NumberFormatter>());
  static_cast<NumberFormatter*>(field.formatter())->setValueRangeAsMin(min, max);
}

void runDialogModally(appkit::NSWindow* window, const bool& closeWindow) {
  appkit::NSModalSession session = appkit::NSApp().beginModalSessionForWindow(window);
  for (;;) {
    int r = appkit::NSApp().runModalSession(session);
    if (r != appkit::NSRunContinuesResponse && closeWindow) break;
  }
  appkit::NSApp().endModalSession(session);
}

}  // namespace bookvane
