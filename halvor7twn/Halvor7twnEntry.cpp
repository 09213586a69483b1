// The data source library halvor7twn.ds: DS_Entry is its one export; unloading it ends an open scan.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/XcbHost.h"
#include "halvor7twn/TwainDS.h"
#include "halvor7twn/TwainSession.h"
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
// (opened on the first alert, never through the host's toolkit); without one the alert goes to
// standard error and takes its default answer, as a source without a user interface would.
class CDisplayedCautionAlert : public twainui::CCarbonCautionAlert {
 public:
  void Show(const std::string& title, const std::string& message) override {
    // A test robot in charge shows nothing on a display.
    if (!m_tried && ui::engine().backend() != &ui::headlessBackend()) {
      m_tried = true;
      std::string why;
      if (!display::startXcbHost(&why) && std::getenv("DISPLAY"))
        std::fprintf(stderr, "halvor7twn: no display for the alert: %s\n", why.c_str());
    }
    CCarbonCautionAlert::Show(title, message);
  }

 private:
  bool m_tried = false;
};

CDisplayedCautionAlert g_displayedCautionAlert;

// The driver bridge's alerts are standard Carbon alerts from the moment the source manager loads us.
__attribute__((constructor)) void LoadDataSource() {
  KeepResident("libpixman-1.so.0");
  KeepResident("libcairo.so.2");
  scanner::SetCautionAlertSeam(&g_displayedCautionAlert);
}

// Runs when the source manager unloads the library, before the bridges' own destructors.
__attribute__((destructor)) void UnloadDataSource() {
  if (gCurrentState >= 600) EndScanSession(true);
  if (&scanner::CautionAlertSeam() == &g_displayedCautionAlert) scanner::SetCautionAlertSeam(nullptr);
  // Our X connection and its windows go before our code does.
  display::stopXcbHost();
}

}  // namespace

}  // namespace halvor7twn
