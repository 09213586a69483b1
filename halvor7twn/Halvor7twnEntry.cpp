// The data source library halvor7twn.ds: DS_Entry is its one export; its load and unload steps.
#include <dlfcn.h>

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

// Runs last when the library goes (an open scan was ended before, see DS_Entry): it only takes our
// alert out of the shared seam, comparing addresses without calling into any object.
__attribute__((destructor)) void UnloadDataSource() { twainui::RemoveCarbonCautionAlert(); }

}  // namespace

}  // namespace halvor7twn
