// The data source library halvor7twn.ds: DS_Entry is its one export; its load and unload steps, and
// where its windows are served (the host's GLib loop, or a thread of its own).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/runloop.h"
#include "display/Host.h"
#include "display/XcbHost.h"
#include "halvor7twn/MainScanSettingDlg.h"
#include "halvor7twn/SourceThread.h"
#include "halvor7twn/TwainDS.h"
#include "halvor7twn/ui/CarbonCautionAlert.h"
#include "scanner/CautionAlert.h"
#include "twain/platform.h"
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
    // A host already showing the window keeps its connection after the alert.
    bool opened = false;
    if (ui::engine().backend() != &ui::headlessBackend() && !display::xcbHostRunning() &&
        std::getenv("DISPLAY")) {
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

// Where the source's windows, handlers and timers run between an enable with the window and the close.
enum class Serving { Caller, HostLoop, OwnThread };
Serving g_serving = Serving::Caller;
CSourceThread g_sourceThread;

TW_UINT16 RouteManagerCall(TW_UINT16 (*call)(void*), void* context) {
  return static_cast<TW_UINT16>(g_sourceThread.ManagerCall([&] { return unsigned(call(context)); }));
}

void OpenDisplay() {
  std::string why;
  if (!display::startXcbHost(&why))
    std::fprintf(stderr, "halvor7twn: %s: %s\n", display::kNoDisplay, why.c_str());
}

// The host's GLib loop serves the windows when the request comes from inside it (GTK, GNOME and Qt's
// GLib dispatcher hosts); else the source's own thread does (console hosts, Qt without GLib).
void BeginServing() {
  if (display::insideHostGLibLoop()) {
    OpenDisplay();
    display::serveOnHostGLibLoop();
    g_serving = Serving::HostLoop;
    return;
  }
  twain::SetManagerCallRoute(RouteManagerCall);
  g_sourceThread.Start(OpenDisplay, [] { display::stopXcbHost(); });
  g_serving = Serving::OwnThread;
}

void EndServing() {
  if (g_serving == Serving::OwnThread) {
    g_sourceThread.Stop();
    twain::SetManagerCallRoute(nullptr);
  } else if (g_serving == Serving::HostLoop) {
    display::stopServingOnHostGLibLoop();
    display::stopXcbHost();
  }
  if (g_serving != Serving::Caller) core::RunLoop::setMainThread();
  g_serving = Serving::Caller;
}

bool EnablesWithWindow(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  return dg == DG_CONTROL && dat == DAT_USERINTERFACE && msg == MSG_ENABLEDS && data != nullptr &&
         static_cast<TW_USERINTERFACE*>(data)->ShowUI != 0;
}

TW_UINT16 ServeRequest(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  // A test robot drives the windows on the caller's thread: nothing changes for it. (The engine is
  // asked only when a window is wanted: a source without one never makes it.)
  if (g_serving == Serving::Caller && EnablesWithWindow(dg, dat, msg, data) &&
      ui::engine().backend() != &ui::headlessBackend())
    BeginServing();
  TW_UINT16 rc = g_serving == Serving::OwnThread ? static_cast<TW_UINT16>(g_sourceThread.Request([&] {
    return unsigned(DS_ServeRequest(origin, dg, dat, msg, data));
  }))
                                                 : DS_ServeRequest(origin, dg, dat, msg, data);
  if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_CLOSEDS) EndServing();
  return rc;
}

// The driver bridge's alerts are standard Carbon alerts from the moment the source manager loads us.
__attribute__((constructor)) void LoadDataSource() {
  for (const char* library :
       {"libpixman-1.so.0", "libcairo.so.2", "libxcb.so.1", "libxcb-render.so.0", "libxcb-shm.so.0",
        "libglib-2.0.so.0", "libgobject-2.0.so.0", "libpango-1.0.so.0", "libpangoft2-1.0.so.0",
        "libpangocairo-1.0.so.0", "libharfbuzz.so.0", "libfontconfig.so.1", "libfreetype.so.6"})
    KeepResident(library);
  scanner::SetCautionAlertSeam(&g_displayedCautionAlert);
  g_pfnCreateMainScanSettingDlg = CreateMainScanSettingDlg;
  g_pfnServeRequest = ServeRequest;
  g_pfnStopServing = EndServing;
}

// Runs last when the library goes (an open scan was ended before, see DS_Entry): the source's thread
// ends, then our alert leaves the shared seam (addresses compared without calling into any object).
__attribute__((destructor)) void UnloadDataSource() {
  EndServing();
  if (&scanner::CautionAlertSeam() == &g_displayedCautionAlert) scanner::SetCautionAlertSeam(nullptr);
}

}  // namespace

}  // namespace halvor7twn
