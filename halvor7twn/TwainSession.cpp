// The TWAIN core's links to the scanner side: own bundle, libraries, tokens, the end of a scan.
#include "halvor7twn/TwainSession.h"

#include <memory>

#include "halvor7twn/ScanSettingCore.h"
#include "halvor7twn/TwainColour.h"
#include "halvor7twn/TwainDS.h"
#include "halvor7twn/TwainTransfer.h"
#include "scanner/AccessTocken.h"
#include "scanner/BundleHelpers.h"
#include "scanner/HostQuirks.h"
#include "scanner/LLDOperator.h"

namespace halvor7twn {

using namespace scanner;

namespace {
bool g_bHoldDSToken = false;
std::shared_ptr<core::Bundle> g_pBundle;
bool g_bBundleSet = false;
}  // namespace

void SetDataSourceBundle(std::shared_ptr<core::Bundle> bundle) {
  g_pBundle = std::move(bundle);
  g_bBundleSet = true;
}

bool FindOwnBundle() {
  if (!g_bBundleSet) g_pBundle = BundleOfLoadedCode();
  return g_pBundle != nullptr;
}

void LoadScanLibraries() {
  std::optional<std::string> resources = BundleGetResourcePath(g_pBundle.get());
  // A missing library shows when a scan starts, not here.
  if (resources) g_LLD.InitInterface(*resources + "DXLLD.dylib");
  LoadColourLibrary(g_pBundle.get());
}

void OpenDataSourceToken() { g_bHoldDSToken = getDSToken(kDataSourceLocation) == 0; }

void CloseDataSourceToken() {
  // Only a count this source raised is lowered: another source's count is not ours to take.
  if (g_bHoldDSToken) putDSToken(kDataSourceLocation);
  g_bHoldDSToken = false;
}

void EndScanSession(bool cancel) {
  if (g_pMainScanSettingDlg != nullptr) g_pMainScanSettingDlg->DestroyProgressDlg();
  g_LLD.DevMon_StopScan(cancel);
  g_LLD.DevMon_Close();
  ColourEndJob();
  g_bPagePending = false;
  g_bStartScan = false;
}

bool CheckDeviceForLayout() {
  if (!CurrentHostQuirks().checksDeviceBeforeLayout) return true;
  return g_LLD.DevMon_CheckStatus(SettingScanSource()) == 0;
}

}  // namespace halvor7twn
