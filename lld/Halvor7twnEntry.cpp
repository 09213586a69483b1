// The data source library halvor7twn.ds: DS_Entry is its one export; unloading it ends an open scan.
#include "lld/TwainDS.h"
#include "lld/TwainSession.h"
#include "twainui/CarbonCautionAlert.h"

namespace {

// The driver bridge's alerts are standard Carbon alerts from the moment the source manager loads us.
__attribute__((constructor)) void LoadDataSource() { InstallCarbonCautionAlert(); }

// Runs when the source manager unloads the library, before the bridges' own destructors.
__attribute__((destructor)) void UnloadDataSource() {
    if (gCurrentState >= 600) EndScanSession(true);
    RemoveCarbonCautionAlert();
}

}  // namespace
