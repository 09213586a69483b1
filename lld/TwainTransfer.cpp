// Image transfers: the memory and native transfers of one page, and the end of each transfer.
#include "lld/TwainTransfer.h"

#include <unistd.h>

#include "lld/BundleHelpers.h"
#include "lld/ScanSettingCore.h"
#include "lld/TwainDS.h"
#include "lld/TwainSession.h"

// Answers pending-transfer requests according to gCurrentState. A reset ends the session and steps
// back from 600 or 700 to 500, while ending a transfer in 700 goes through EndTransfer, which
// leaves 600.
bool g_bStartScan = false;
bool g_bTWRC_XFERDONE = false;
bool g_bMultiPage = false;

namespace {
void SleepSeconds(unsigned seconds) { sleep(seconds); }
}  // namespace

void (*g_pfnTransferPause)(unsigned seconds) = SleepSeconds;

TW_UINT16 DS_Control_PendingXfers(TW_IDENTITY*, TW_UINT16 msg, TW_PENDINGXFERS* pending) {
    if (msg != MSG_GET && msg != MSG_RESET && msg != MSG_ENDXFER) return DS_Fail(TWCC_BADPROTOCOL);
    if (pending == nullptr) return DS_Fail(TWCC_BADVALUE);
    if (msg == MSG_GET) {
        if (gCurrentState == 300) return DS_Fail(TWCC_SEQERROR);
        pending->Count = g_bPagePending ? 1 : 0;
        return TWRC_SUCCESS;
    }
    if (msg == MSG_RESET) {
        // Cleared before the state check, so the caller reads 0 even when the reset is refused.
        pending->Count = 0;
        if (gCurrentState != 600 && gCurrentState != 700) return DS_Fail(TWCC_SEQERROR);
        EndScanSession(true);
        if (HostIs(kHostImageCaptureApp)) g_bMultiPage = false;
        gCurrentState = 500;
        return TWRC_SUCCESS;
    }
    pending->Count = 0;
    // Outside state 700 there is no transfer to end: the request succeeds and changes nothing but
    // the count.
    if (gCurrentState != 700) return TWRC_SUCCESS;
    return EndTransfer(pending);
}
