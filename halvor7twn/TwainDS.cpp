// The data source's entry point, its identity and the TWAIN state machine of open, enable and close.
#include "halvor7twn/TwainDS.h"

#include <cstdio>
#include <cstring>

#include "halvor7twn/ScanSettingCore.h"
#include "halvor7twn/TwainColour.h"
#include "halvor7twn/TwainContainer.h"
#include "halvor7twn/TwainSession.h"
#include "scanner/HostQuirks.h"
#include "scanner/LLDOperator.h"
#include "twain/platform.h"

namespace halvor7twn {

using namespace scanner;

std::int16_t gCurrentState = 300;
TW_UINT16 gConditionCode = TWCC_SUCCESS;
TW_IDENTITY Identity{};
TW_IDENTITY g_SourceIdentity{};
TW_IDENTITY g_HostIdentity{};
TW_IMAGELAYOUT ImageLayout{};
bool g_bIndicator = true;
bool DSIsAlive = false;
bool g_bBundleFound = false;
MainScanSettingCore* g_pMainScanSettingDlg = nullptr;
bool g_bGIMPClosed = false;
bool g_bPagePending = false;

namespace {

MainScanSettingCore* CreateHeadlessCore() { return new MainScanSettingCore(); }

void FillIdentity() {
  Identity = TW_IDENTITY{};
  Identity.Id = 0;
  Identity.Version.MajorNum = 1;
  Identity.Version.MinorNum = 34;
  Identity.Version.Language = TWLG_USA;
  Identity.Version.Country = TWCY_USA;
  twain::CopyString(Identity.Version.Info, sizeof Identity.Version.Info, "1.034");
  Identity.ProtocolMajor = 1;
  Identity.ProtocolMinor = 8;
  Identity.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_DS2;  // takes a TWAIN 2 manager's entry points
  twain::CopyString(Identity.Manufacturer, sizeof Identity.Manufacturer, "Zenta");
  twain::CopyString(Identity.ProductFamily, sizeof Identity.ProductFamily, "Zenta Kestrelbox 4410 (TWAIN)");
  twain::CopyString(Identity.ProductName, sizeof Identity.ProductName, "Zenta Kestrelbox 4410 (TWAIN)");
}

void DeleteScanSettings() {
  if (g_pMainScanSettingDlg == nullptr) return;
  g_pMainScanSettingDlg->CloseWindow();
  delete g_pMainScanSettingDlg;
  g_pMainScanSettingDlg = nullptr;
}

// What disabling does in every state: a running transfer is stopped and the device closed first.
void DisableCleanUp() {
  if (gCurrentState >= 600) EndScanSession(true);
  FreeRowBuffer();
  DeleteScanSettings();
}

TW_UINT16 OpenDS(TW_IDENTITY* origin, TW_IDENTITY* identity) {
  if (identity == nullptr) return DS_Fail(TWCC_BADVALUE);
  if (gCurrentState != 300) return DS_Fail(TWCC_SEQERROR);
  ResetSettingsToDefaults();
  TW_UINT32 assigned = identity->Id;  // the manager's id for this source, kept in our answer
  *identity = Identity;
  identity->Id = assigned;
  g_SourceIdentity = *identity;
  g_HostIdentity = origin != nullptr ? *origin : TW_IDENTITY{};
  // Containers the host frees come from the manager's memory functions when both sides speak TWAIN 2.
  twain::UseManagerMemory(twain::HasManagerEntryPoint() && (g_HostIdentity.SupportedGroups & DF_APP2) != 0);
  LoadScanLibraries();
  gCurrentState = 400;
  OpenDataSourceToken();
  return TWRC_SUCCESS;
}

TW_UINT16 CloseDS() {
  if (gCurrentState >= 500) {
    DisableCleanUp();
    gCurrentState = 400;
  }
  if (gCurrentState == 400) {
    gCurrentState = 300;
    CloseDataSourceToken();
    // A manager hands its entry points over again before the next open; it may unload us meanwhile.
    twain::SetManagerEntryPoint(nullptr);
  }
  return TWRC_SUCCESS;
}

}  // namespace

MainScanSettingCore* (*g_pfnCreateMainScanSettingDlg)() = CreateHeadlessCore;

TW_UINT16 DS_Fail(TW_UINT16 conditionCode) {
  gConditionCode = conditionCode;
  return TWRC_FAILURE;
}

TW_IMAGELAYOUT GetDefaultImageLayout() {
  TW_IMAGELAYOUT layout{};
  layout.Frame.Left = FloatToFIX32(0.0f);
  layout.Frame.Top = FloatToFIX32(0.0f);
  layout.Frame.Right = FloatToFIX32(8.27f);
  layout.Frame.Bottom = FloatToFIX32(11.69f);
  return layout;
}

TW_UINT16 DS_Control(TW_IDENTITY* origin, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  switch (dat) {
    case DAT_CAPABILITY:
      return DS_Control_Capability(origin, msg, static_cast<TW_CAPABILITY*>(data));
    case DAT_ENTRYPOINT: {
      // A TWAIN 2 manager hands over its entry and memory functions before it opens the source.
      if (msg != MSG_SET) return DS_Fail(TWCC_BADPROTOCOL);
      if (gCurrentState != 300) return DS_Fail(TWCC_SEQERROR);
      if (!twain::SetManagerEntryPoint(static_cast<TW_ENTRYPOINT*>(data))) return DS_Fail(TWCC_BADVALUE);
      return TWRC_SUCCESS;
    }
    case DAT_EVENT: {
      auto* event = static_cast<TW_EVENT*>(data);
      if (event == nullptr) return DS_Fail(TWCC_BADVALUE);
      event->TWMessage = MSG_NULL;  // the source handles no host events
      return TWRC_NOTDSEVENT;
    }
    case DAT_IDENTITY:
      return DS_Control_Identity(origin, msg, static_cast<TW_IDENTITY*>(data));
    case DAT_PENDINGXFERS:
      return DS_Control_PendingXfers(origin, msg, static_cast<TW_PENDINGXFERS*>(data));
    case DAT_SETUPMEMXFER:
      return DS_Control_SetupMemXfer(origin, msg, static_cast<TW_SETUPMEMXFER*>(data));
    case DAT_STATUS: {
      if (msg != MSG_GET) return DS_Fail(TWCC_BADPROTOCOL);
      auto* status = static_cast<TW_STATUS*>(data);
      if (status == nullptr) return DS_Fail(TWCC_BADVALUE);
      status->ConditionCode = gConditionCode;
      status->Reserved = 0;
      gConditionCode = TWCC_SUCCESS;
      return TWRC_SUCCESS;
    }
    case DAT_USERINTERFACE:
      return DS_Control_UserInterface(origin, msg, static_cast<TW_USERINTERFACE*>(data));
    case DAT_XFERGROUP: {
      if (msg != MSG_GET) return DS_Fail(TWCC_BADPROTOCOL);
      if (data == nullptr) return DS_Fail(TWCC_BADVALUE);
      if (gCurrentState < 400 || gCurrentState > 600) return DS_Fail(TWCC_SEQERROR);
      TW_UINT32 group = DG_IMAGE;
      std::memcpy(data, &group, sizeof group);
      return TWRC_SUCCESS;
    }
    default:
      return DS_Fail(TWCC_BADPROTOCOL);
  }
}

TW_UINT16 DS_Image(TW_IDENTITY* origin, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  switch (dat) {
    case DAT_IMAGEINFO:
      return DS_Image_ImageInfo(origin, msg, static_cast<TW_IMAGEINFO*>(data));
    case DAT_IMAGELAYOUT:
      return DS_Image_ImageLayout(origin, msg, static_cast<TW_IMAGELAYOUT*>(data));
    case DAT_IMAGEMEMXFER:
      return DS_Image_MemXfer(origin, msg, static_cast<TW_IMAGEMEMXFER*>(data));
    case DAT_IMAGENATIVEXFER:
      return DS_Image_NativeXfer(origin, msg, static_cast<TW_HANDLE*>(data));
    default:
      return DS_Fail(TWCC_BADPROTOCOL);  // file transfers are not offered
  }
}

TW_UINT16 DS_Control_Identity(TW_IDENTITY* origin, TW_UINT16 msg, TW_IDENTITY* identity) {
  switch (msg) {
    case MSG_GET:
      if (identity == nullptr) return DS_Fail(TWCC_BADVALUE);
      *identity = Identity;
      return TWRC_SUCCESS;
    case MSG_OPENDS:
      return OpenDS(origin, identity);
    case MSG_CLOSEDS:
      return CloseDS();
    default:
      return DS_Fail(TWCC_BADPROTOCOL);
  }
}

TW_UINT16 DS_Control_UserInterface(TW_IDENTITY*, TW_UINT16 msg, TW_USERINTERFACE* ui) {
  if (msg == MSG_ENABLEDS) {
    if (ui == nullptr) return DS_Fail(TWCC_BADVALUE);
    if (gCurrentState != 400) return DS_Fail(TWCC_SEQERROR);
    if (g_pMainScanSettingDlg == nullptr) {
      g_bGIMPClosed = false;
      g_pMainScanSettingDlg = g_pfnCreateMainScanSettingDlg();
    }
    gCurrentState = 500;
    bool modal = ui->ModalUI != 0;
    if (ui->ShowUI != 0) {
      if (g_pMainScanSettingDlg->DisplayUserInterface(true, modal))
        return TWRC_SUCCESS;  // the user starts it
      // A broken bundle is the source's fault: the host learns it now rather than wait for a scan.
      if (g_pMainScanSettingDlg->m_bWindowNotBuildable) {
        DisableCleanUp();
        gCurrentState = 400;
        return DS_Fail(TWCC_BUMMER);
      }
      // Hosts that always ask for the window would otherwise wait for a scan that never comes.
      std::fputs(
          "halvor7twn: the scan-settings window cannot be shown; scanning at once with the negotiated "
          "settings\n",
          stderr);
    }
    g_pMainScanSettingDlg->DisplayUserInterface(false, modal);
    if (g_pMainScanSettingDlg->StartScan() == -1) {
      // A failed enable leaves the source open but not enabled (state 4), so that the host may
      // change the settings and enable again.
      DisableCleanUp();
      gCurrentState = 400;
      return DS_Fail(TWCC_SEQERROR);
    }
    return TWRC_SUCCESS;
  }
  if (msg == MSG_DISABLEDS) {
    DisableCleanUp();
    if (gCurrentState <= 400) return DS_Fail(TWCC_SEQERROR);
    gCurrentState = 400;
    return TWRC_SUCCESS;
  }
  return DS_Fail(TWCC_BADPROTOCOL);
}

void DS_StartScan() {
  gCurrentState = 600;
  g_bPagePending = true;
  twain::CallSourceManager(&g_SourceIdentity, &g_HostIdentity, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr);
}

TW_UINT16 DS_CloseDSSequence() {
  return twain::CallSourceManager(&g_SourceIdentity, &g_HostIdentity, DG_CONTROL, DAT_NULL, MSG_CLOSEDSREQ,
                                  nullptr);
}

void ResetDataSourceForTests() {
  DeleteScanSettings();
  gCurrentState = 300;
  gConditionCode = TWCC_SUCCESS;
  g_bIndicator = true;
  DSIsAlive = false;
  g_bBundleFound = false;
  g_bGIMPClosed = false;
  g_bPagePending = false;
  ResetTransferState();
  twain::SetManagerEntryPoint(nullptr);
}

}  // namespace halvor7twn

namespace halvor7twn {

namespace {

bool g_bDataSourceEnded = false;

// Ends a running scan when the process ends or the library goes, while the bridges are still there.
// Made at the first request, after the bridges' own static objects, it is destroyed before them: on
// exit() (an application that ends without closing us, or stops on Ctrl-C through exit) as on dlclose.
struct EndOfDataSource {
  ~EndOfDataSource() {
    // The source's own thread ends first, so that nothing else touches what follows.
    if (g_pfnStopServing) g_pfnStopServing();
    if (gCurrentState >= 600) {
      // The driver and colour bridges only: windows may already be gone with their toolkit.
      g_LLD.DevMon_StopScan(true);
      g_LLD.DevMon_Close();
      ColourEndJob();
    }
    g_bDataSourceEnded = true;  // from here on no request touches the bridges
  }
};

}  // namespace

}  // namespace halvor7twn

namespace halvor7twn {

TW_UINT16 (*g_pfnServeRequest)(TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) = nullptr;
void (*g_pfnStopServing)() = nullptr;

}  // namespace halvor7twn

extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(TW_IDENTITY* origin, TW_UINT32 dg,
                                                                     TW_UINT16 dat, TW_UINT16 msg,
                                                                     TW_MEMREF data) {
  using namespace halvor7twn;
  static EndOfDataSource endOfDataSource;
  if (g_bDataSourceEnded) return TWRC_FAILURE;
  if (g_pfnServeRequest) return g_pfnServeRequest(origin, dg, dat, msg, data);
  return DS_ServeRequest(origin, dg, dat, msg, data);
}

TW_UINT16 halvor7twn::DS_ServeRequest(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                      TW_MEMREF data) {
  if (g_bDataSourceEnded) return TWRC_FAILURE;
  if (!g_bBundleFound) {
    // Without its own bundle the source has neither its libraries nor its texts.
    if (!FindOwnBundle()) return DS_Fail(TWCC_BUMMER);
    g_bBundleFound = true;
    if (CurrentHostQuirks().noProgressWindow) g_bIndicator = false;
  }
  if (!DSIsAlive) {
    FillIdentity();
    ImageLayout = GetDefaultImageLayout();
    DSIsAlive = true;
  }
  TW_UINT16 rc;
  switch (dg) {
    case DG_CONTROL:
      rc = DS_Control(origin, dat, msg, data);
      break;
    case DG_IMAGE:
      rc = DS_Image(origin, dat, msg, data);
      break;
    case DG_AUDIO:
      gConditionCode = TWCC_SUCCESS;
      return TWRC_SUCCESS;
    default:
      return DS_Fail(TWCC_BADPROTOCOL);
  }
  if (rc == TWRC_SUCCESS) gConditionCode = TWCC_SUCCESS;
  return rc;
}
