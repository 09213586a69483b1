// Process-wide scan state that the driver bridge shares with the data source's scan code.
#pragma once

namespace scanner {

// A line read failed under the "TWAINBridge" host: the rest of the image is white (cleared at scan start).
extern bool g_bImageCaptureFail;
// A scan or preview is on the stack: the main window refuses commands (cleared by every device close).
extern bool m_bPreviewScan;
// Resolution of the next scan in dpi, per axis (300 at load).
extern float g_xResolution;
extern float g_yResolution;

}  // namespace scanner
