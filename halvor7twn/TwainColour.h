// The data source's use of the colour library bridge: load, start a scan's job, feed, take, end.
#pragma once

#include <cstdint>

#include "devlib/ScannerDriver.h"
#include "scanner/MainSetting.h"

namespace core {
class Bundle;
}

namespace halvor7twn {

// Loads the colour library again from the bundle's Resources (every open of the source does).
bool LoadColourLibrary(const core::Bundle* bundle);
// Starts the colour job of a scan; the job number, negative on failure.
int ColourJobStart(const scanner::_MainSetting& settings, const _ScanParameter& scan, bool byLines,
                   float scale);
// Hands one line to the running job.
void ColourProcessLine(std::uint8_t* line);
// Takes one processed row of n bytes: true when a whole row was queued.
bool ColourTakeRow(std::uint8_t* row, int n);
// Ends the running job (its held-back rows are queued during the call).
void ColourEndJob();
// Marks the scan as started by the scan button (the job's low mode bits are cleared).
void SetColourPushScan(bool push);

}  // namespace halvor7twn
