// The TWAIN core's links to the scanner side: own bundle, libraries, tokens, the end of a scan.
#include "lld/TwainSession.h"

#include "lld/AccessTocken.h"
#include "lld/BundleHelpers.h"
#include "lld/TwainDS.h"
#include "lld/TwainTransfer.h"

float g_xResolution = 300.0f;
float g_yResolution = 300.0f;

namespace {
bool g_bHoldDSToken = false;
}  // namespace

bool FindOwnBundle() { return true; }

void LoadScanLibraries() {}

void OpenDataSourceToken() { g_bHoldDSToken = getDSToken(kDataSourceLocation) == 0; }

void CloseDataSourceToken() {
    // Only a count this source raised is lowered: another source's count is not ours to take.
    if (g_bHoldDSToken) putDSToken(kDataSourceLocation);
    g_bHoldDSToken = false;
}

void EndScanSession(bool) {
    g_bPagePending = false;
    g_bStartScan = false;
}

void FreeRowBuffer() {}

void ResetTransferState() {
    g_bStartScan = false;
    g_bTWRC_XFERDONE = false;
    g_bMultiPage = false;
    gTransferMode = gDefaultTransferMode = TWSX_MEMORY;
    g_Units = TWUN_INCHES;
    g_nDefaultSupportScansize = 0;
    g_xResolution = g_yResolution = 300.0f;
}

bool CheckDeviceForLayout() { return true; }

TW_UINT16 EndTransfer(TW_PENDINGXFERS*) {
    EndScanSession(false);
    gCurrentState = 600;
    return TWRC_SUCCESS;
}

TW_UINT16 DS_Image_MemXfer(TW_IDENTITY*, TW_UINT16, TW_IMAGEMEMXFER* x) { return DS_Fail(x ? TWCC_SEQERROR : TWCC_BADVALUE); }

TW_UINT16 DS_Image_NativeXfer(TW_IDENTITY*, TW_UINT16, TW_HANDLE* h) { return DS_Fail(h ? TWCC_SEQERROR : TWCC_BADVALUE); }
