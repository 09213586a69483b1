// The data source's use of the colour library bridge.
#include "lld/TwainColour.h"

#include "lld/LLDServices.h"

namespace {
// Forwards lines, row requests and the end of a job to the LLDColour functions.
bool g_bPushScanStart = false;
}  // namespace

bool LoadColourLibrary(const core::Bundle*) { return false; }

int ColourJobStart(const _MainSetting&, const _ScanParameter&, bool, float) { return -1; }

void ColourProcessLine(std::uint8_t* line) { LLDColourProcessLine(line); }

// Zero and negative counts are refused first: cast to unsigned, -1 would ask for 4294967295.
bool ColourTakeRow(std::uint8_t* row, int n) { return n > 0 && LLDColourTakeRow(row, static_cast<std::uint32_t>(n)); }

void ColourEndJob() { LLDColourEndJob(); }

void SetColourPushScan(bool push) { g_bPushScanStart = push; }
