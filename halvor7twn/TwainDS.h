// The TWAIN data source's entry point, its process-wide state and the handlers it dispatches to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "twain/twain.h"

// The exported entry, global as the source manager looks it up: one request of the host.
extern "C" TW_UINT16 DS_Entry(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                              TW_MEMREF data);

namespace halvor7twn {

class MainScanSettingCore;

// TWAIN state times 100: 300 closed, 400 open, 500 enabled, 600 transfer ready, 700 transferring.
extern std::int16_t gCurrentState;
// Condition code of the last failure, reported once by DAT_STATUS.
extern TW_UINT16 gConditionCode;
// The source's identity as it answers MSG_GET (Id 0).
extern TW_IDENTITY Identity;
// The source's identity with the id the source manager assigned at MSG_OPENDS.
extern TW_IDENTITY g_SourceIdentity;
// The identity of the host that opened the source; the source's requests go to it.
extern TW_IDENTITY g_HostIdentity;
// The current image layout (frame in inches).
extern TW_IMAGELAYOUT ImageLayout;
// Progress-window switch: 0 under the "TWAINBridge" host.
extern bool g_bIndicator;
// Identity and default layout filled.
extern bool DSIsAlive;
// Whether the source found its own bundle (its Resources folder) at the first call.
extern bool g_bBundleFound;
// The scan-settings state, between the first MSG_ENABLEDS and MSG_DISABLEDS.
extern MainScanSettingCore* g_pMainScanSettingDlg;
// Makes the scan-settings object at MSG_ENABLEDS; the window of the user interface replaces it.
extern MainScanSettingCore* (*g_pfnCreateMainScanSettingDlg)();
// The user closed the window under a host without a bundle identifier.
extern bool g_bGIMPClosed;
// A page is ready or in transfer and more may follow: what DAT_PENDINGXFERS reports.
extern bool g_bPagePending;

// Group dispatchers.
TW_UINT16 DS_Control(TW_IDENTITY* origin, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
TW_UINT16 DS_Image(TW_IDENTITY* origin, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);

// Handlers, each returning a TWAIN return code with gConditionCode set on failure.
TW_UINT16 DS_Control_Identity(TW_IDENTITY* origin, TW_UINT16 msg, TW_IDENTITY* identity);
TW_UINT16 DS_Control_UserInterface(TW_IDENTITY* origin, TW_UINT16 msg, TW_USERINTERFACE* ui);
TW_UINT16 DS_Control_Capability(TW_IDENTITY* origin, TW_UINT16 msg, TW_CAPABILITY* cap);
TW_UINT16 DS_Control_PendingXfers(TW_IDENTITY* origin, TW_UINT16 msg, TW_PENDINGXFERS* pending);
TW_UINT16 DS_Control_SetupMemXfer(TW_IDENTITY* origin, TW_UINT16 msg, TW_SETUPMEMXFER* setup);
TW_UINT16 DS_Image_ImageInfo(TW_IDENTITY* origin, TW_UINT16 msg, TW_IMAGEINFO* info);
TW_UINT16 DS_Image_ImageLayout(TW_IDENTITY* origin, TW_UINT16 msg, TW_IMAGELAYOUT* layout);
TW_UINT16 DS_Image_MemXfer(TW_IDENTITY* origin, TW_UINT16 msg, TW_IMAGEMEMXFER* xfer);
TW_UINT16 DS_Image_NativeXfer(TW_IDENTITY* origin, TW_UINT16 msg, TW_HANDLE* handle);

// Sets the state to 600 and tells the host that a transfer is ready (MSG_XFERREADY).
void DS_StartScan();
// Asks the host to disable and close the source (MSG_CLOSEDSREQ); the manager's return code.
TW_UINT16 DS_CloseDSSequence();

// One host request as the source answers it, on the thread that serves it.
TW_UINT16 DS_ServeRequest(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
// Where DS_Entry has a request served (the source's own thread, when its windows live there); null
// serves it on the caller's thread.
extern TW_UINT16 (*g_pfnServeRequest)(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                      TW_MEMREF data);
// Ends the serving of the source's windows (its thread) before the process or the library goes.
extern void (*g_pfnStopServing)();

// Sets the condition code and answers TWRC_FAILURE.
TW_UINT16 DS_Fail(TW_UINT16 conditionCode);

// The default image layout: frame 0, 0, 8.27, 11.69 in, numbers 0.
TW_IMAGELAYOUT GetDefaultImageLayout();

// Puts the transfer state back to how a freshly loaded source has it (tests; every load starts so).
void ResetDataSourceForTests();

}  // namespace halvor7twn
