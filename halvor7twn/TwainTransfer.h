// Image transfers of the data source: state shared between the transfer handlers and the scan.
#pragma once

#include <cstddef>
#include <cstdint>

#include "twain/twain.h"

namespace halvor7twn {

// The device has been started for the current page.
extern bool g_bStartScan;
// The current image ended with its last piece delivered.
extern bool g_bTWRC_XFERDONE;
// Another feeder page has been started.
extern bool g_bMultiPage;
// Pauses the end of a transfer under the "TWAINBridge" host (seconds); tests replace it.
extern void (*g_pfnTransferPause)(unsigned seconds);

// Under the "TWAINBridge" host the device is checked before a layout is reported: false when it failed.
bool CheckDeviceForLayout();
// MSG_ENDXFER in state 700: the page is stopped, and the next feeder page started or the device closed.
TW_UINT16 EndTransfer(TW_PENDINGXFERS* pending);

}  // namespace halvor7twn
