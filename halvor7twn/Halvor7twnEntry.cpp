// The data source library halvor7twn.ds: DS_Entry is its one export; its load and unload steps.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/XcbHost.h"
#include "halvor7twn/ui/CarbonCautionAlert.h"
#include "scanner/CautionAlert.h"
#include "ui/Backend.h"
#include "ui/Engine.h"

namespace halvor7twn {

namespace {

// The drawing libraries keep tables from their own start-up that they never free: they stay loaded
// once we have been, so that unloading us (and loading us again) neither drops nor repeats them.
void KeepResident(const char* library) {
  if (void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(handle);
}

// The caution alerts as X11 windows of our own connection when the host's session has an X server
// (opened for the alert, never through the host's toolkit); without one the alert goes to standard
// error and takes its default answer, as a source without a user interface would.
class CDisplayedCautionAlert : public twainui::CCarbonCautionAlert {
 public:
  void Show(const std::string& title, const std::string& message) override {
    // A test robot in charge shows nothing on a display.
    bool opened = false;
    if (ui::engine().backend() != &ui::headlessBackend() && std::getenv("DISPLAY")) {
      std::string why;
      opened = display::startXcbHost(&why);
      if (!opened) std::fprintf(stderr, "halvor7twn: no display for the alert: %s\n", why.c_str());
    }
    CCarbonCautionAlert::Show(title, message);
    // The connection lives as long as the alert: none is left open when the host unloads us.
    if (opened) display::stopXcbHost();
  }
};

CDisplayedCautionAlert g_displayedCautionAlert;

// The driver bridge's alerts are standard Carbon alerts from the moment the source manager loads us.
__attribute__((constructor)) void LoadDataSource() {
  KeepResident("libpixman-1.so.0");
  KeepResident("libcairo.so.2");
  scanner::SetCautionAlertSeam(&g_displayedCautionAlert);
}

// Runs last when the library goes (an open scan was ended before, see DS_Entry): it only takes our
// alert out of the shared seam, comparing addresses without calling into any object.
__attribute__((destructor)) void UnloadDataSource() {
  if (&scanner::CautionAlertSeam() == &g_displayedCautionAlert) scanner::SetCautionAlertSeam(nullptr);
}

}  // namespace

}  // namespace halvor7twn
