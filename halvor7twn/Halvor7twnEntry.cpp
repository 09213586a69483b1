// The data source library halvor7twn.ds: DS_Entry is its one export; unloading it ends an open scan.
#include <dlfcn.h>

#include "halvor7twn/TwainDS.h"
#include "halvor7twn/TwainSession.h"
#include "halvor7twn/ui/CarbonCautionAlert.h"

namespace halvor7twn {

namespace {

// The drawing libraries keep tables from their own start-up that they never free: they stay loaded
// once we have been, so that unloading us (and loading us again) neither drops nor repeats them.
void KeepResident(const char* library) {
  if (void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(handle);
}

// The driver bridge's alerts are standard Carbon alerts from the moment the source manager loads us.
__attribute__((constructor)) void LoadDataSource() {
  KeepResident("libpixman-1.so.0");
  KeepResident("libcairo.so.2");
  twainui::InstallCarbonCautionAlert();
}

// Runs when the source manager unloads the library, before the bridges' own destructors.
__attribute__((destructor)) void UnloadDataSource() {
  if (gCurrentState >= 600) EndScanSession(true);
  twainui::RemoveCarbonCautionAlert();
}

}  // namespace

}  // namespace halvor7twn
