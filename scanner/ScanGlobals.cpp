// Definitions of the process-wide scan state.
#include "scanner/ScanGlobals.h"

namespace scanner {

bool g_bImageCaptureFail = false;
bool m_bPreviewScan = false;
float g_xResolution = 300.0f;
float g_yResolution = 300.0f;

}  // namespace scanner
