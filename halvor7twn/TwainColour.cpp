// The data source's use of the colour library bridge.
#include "halvor7twn/TwainColour.h"

#include "scanner/RvdCms.h"

namespace halvor7twn {

using namespace scanner;

// Forwards colour work to the one shared g_RvdCms bridge and keeps no state of its own, so a job
// has to be started before lines are fed, rows taken and the job ended.
bool LoadColourLibrary(const core::Bundle* bundle) { return g_RvdCms.InitDllInterface(bundle); }

int ColourJobStart(const _MainSetting& settings, const _ScanParameter& scan, bool byLines, float scale) {
  return ImageColorAdjustStart(settings, scan, byLines, scale);
}

void ColourProcessLine(std::uint8_t* line) { g_RvdCms.ImageColorAdjustProcess(line, 1); }

// A short count reads as no row.
bool ColourTakeRow(std::uint8_t* row, int n) { return n > 0 && g_RvdCms.GetRVDCMSData(row, n) == n; }

void ColourEndJob() { g_RvdCms.EndRVDCMS(); }

void SetColourPushScan(bool push) { g_bPushScan = push; }

}  // namespace halvor7twn
