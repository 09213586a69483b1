// The data source library halvor7twn.ds: DS_Entry is its one export; unloading it ends an open scan.
#include "lld/TwainDS.h"
#include "lld/TwainSession.h"

namespace {

// Runs when the source manager unloads the library, before the bridges' own destructors.
__attribute__((destructor)) void UnloadDataSource() {
    if (gCurrentState >= 600) EndScanSession(true);
}

}  // namespace
