// What the TWAIN core asks of the scanner side: libraries, tokens, the own bundle, ending a scan.
#pragma once

#include <cstdint>
#include <memory>

#include "scanner/ScanGlobals.h"
#include "twain/twain.h"

namespace core {
class Bundle;
}

namespace halvor7twn {

// The capability and transfer settings the host negotiated.
extern TW_UINT16 gTransferMode;
extern TW_UINT16 gDefaultTransferMode;
extern std::uint32_t g_Units;
extern int g_nDefaultSupportScansize;

// Uses `bundle` as the source's own bundle instead of the one holding its code (tests).
void SetDataSourceBundle(std::shared_ptr<core::Bundle> bundle);
// Finds the source's own bundle (its Resources folder): false when it cannot be found.
bool FindOwnBundle();
// Loads the driver library (once) and the colour library (again at every open).
void LoadScanLibraries();
// Raises and lowers the data source token.
void OpenDataSourceToken();
void CloseDataSourceToken();
// Ends a running scan: progress closed, page stopped (cancelled or not), device closed, colour job ended.
void EndScanSession(bool cancel);
// Frees the wide-row buffer of memory transfers.
void FreeRowBuffer();
// Puts the transfer state back to its initial values.
void ResetTransferState();

}  // namespace halvor7twn
