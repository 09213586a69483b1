// The scan-settings window's preview pane, tone-curve and threshold views wired to its controls and record.
#include "halvor7twn/MainScanSettingPane.h"

#include <cstring>

#include "halvor7twn/MainScanSettingDlg.h"
#include "halvor7twn/NetworkRediscovery.h"
#include "scanner/MainSetting.h"
#include "scanner/RvdCms.h"

#include "halvor7twn/MainScanSettingPrivate.h"

namespace halvor7twn {

using namespace msd;

// All three views get their window and settings here, so this has to run before any other method:
// the button and pop-up lookups search the window stored in m_ref.
void MainScanSettingPane::Init(WindowRef window, const std::string& resourcesFolder) {
  m_ref = window;
  m_threshold.Init(this, window, &MainScanSettingCore::m_MainSettings);
  m_preview.Init(this, resourcesFolder, window, &MainScanSettingCore::m_MainSettings);
  m_window.ImageQualityView().Init(&m_window, resourcesFolder, window);
}

// Gathers the scan request and the connection, then hands both to the preview view and returns its
// result. With any other device mode, or a port setting that fails its check, network stays false
// and the address stays empty.
bool MainScanSettingPane::Preview() {
  scanner::g_bPushScan = false;
  _ScanParameter request = PreviewScanParameter();
  const scanner::_PortSetting& port = Basic().portSetting;
  char address[scanner::kAddressTextBytes] = {};
  bool network = false;
  // As the window's scan: mode 1 opens the saved address, mode 2 the one the saved name answers from.
  if ((port.nDeviceMode == 1 || port.nDeviceMode == 2) && scanner::CheckPortSetting(port)) {
    network = true;
    if (port.nDeviceMode == 2) {
      FindNetworkDeviceAgain(port, address);
    } else {
      std::memcpy(address, port.szMachineIP, sizeof address);
      // The copy takes the whole buffer, so the last byte is forced to zero in case the saved text
      // fills it.
      address[sizeof address - 1] = '\0';
    }
  }
  return m_preview.PreviewScan(&request, network, address);
}

void MainScanSettingPane::ChooseTool(int tool) {
  m_preview.SetEnlargeAndReduceFlag(tool);
  SetBevelButtonValue(tool);
}

// The preview gets every mouse event whatever the tab. The curve view gets only presses, on tab 2,
// and not for black and white (image type 0).
void MainScanSettingPane::MouseEvent(WindowRef window, UInt32 kind, int tab) {
  m_preview.MouseEventHandler(window, kind);
  if (kind == kEventMouseDown && tab == 2 && Basic().nImageType != 0)
    QualityView().MouseEventHandler(window, 1);
}

void MainScanSettingPane::ShowChannel() {
  const scanner::_ToneCurve& c =
      msd::Quality().toneCurve[msd::Quality().nColorChannel < 4 ? msd::Quality().nColorChannel : 0];
  // Ordered by zone id, so highlight (3) comes before gamma (4), unlike the window's field order.
  // The values are copied first because SetImageQualityValue writes to the same channel while the
  // loop runs.
  const float values[5] = {c.fOutputHigh, c.fOutputLow, c.fShadow, c.fHighlight, c.fGamma};
  for (int zone = 0; zone < 5; ++zone) {
    m_window.SetImageQualityValue(zone, values[zone], false);
    QualityView().UpdateZonePosition(zone, values[zone]);
  }
  m_preview.CreateGraysValue();
}

// Carries the whole record into the views. The source, ruler and tracker zone are set before the
// preview is refreshed, so that it is drawn from the new values.
void MainScanSettingPane::ApplySetting() {
  m_preview.SetScanSource(Basic().nScanSource);
  ShowChannel();
  m_preview.ChangeRuler(RulerUnit(), m_window.GetResolution());
  SetTrackerZone();
  m_preview.UpdatePreView();
  m_preview.ProcessPreviewImage();
  m_threshold.SetThresholdValue(msd::Quality().nThreshold);
}

// Moves the marker and reprocesses the preview only; the caller has already stored the value in
// the record.
void MainScanSettingPane::CurveValueTyped(int zoneId, float value) {
  QualityView().UpdateZonePosition(zoneId, value);
  m_preview.ProcessImageQuality();
}

void MainScanSettingPane::CalculateScanSize() {
  // A Custom size shows the tracker's zone.
  const int source = Basic().nScanSource == 1 ? 1 : 0;
  // The tracker's zone is copied into the window before the window computes its texts. Paper sizes
  // leave the stored custom area untouched.
  if (Basic().nScanSize >= CustomSizeIndex(source)) {
    const CGRect& z = m_preview.Tracker().Zone(source);
    m_window.m_CustomScanZone[source] = {static_cast<float>(z.origin.x), static_cast<float>(z.origin.y),
                                         static_cast<float>(z.size.width), static_cast<float>(z.size.height)};
  }
  m_window.CalculateScanSize();
}

void MainScanSettingPane::ChangeToCustomSize() {
  const int source = Basic().nScanSource == 1 ? 1 : 0;
  // The record must hold the custom index before CalculateScanSize runs, since that tests it to
  // decide whether to take over the tracker's zone. Pop-up items count from 1, so an index of 5
  // would select item 6.
  Basic().nScanSize = static_cast<std::uint8_t>(CustomSizeIndex(source));
  if (ControlRef size = Find(m_ref, Sig("BASI"), 3)) SetControl32BitValue(size, CustomSizeIndex(source) + 1);
  CalculateScanSize();
}

void MainScanSettingPane::SetAdjustParameter(scanner::ADJUSTPARAMETER& parameters) {
  scanner::SetAdjustParameter(parameters, MainScanSettingCore::m_MainSettings);
}

void MainScanSettingPane::SetBevelButtonValue(int tool) {
  // The window pops the old tool's button up; the chosen one shows pressed.
  m_window.SetBevelButtonValue(tool);
  // Tools 0, 1 and 2 map to control ids 8, 9 and 10. The maximum is raised to 1 first because a
  // control's value is limited to its maximum.
  if (ControlRef button = Find(m_ref, Sig("MAIN"), 8 + tool)) {
    SetControl32BitMaximum(button, 1);
    SetControl32BitValue(button, 1);
  }
}

void MainScanSettingPane::EnableEnlargeAndReduceButton(bool enlarge, bool reduce) {
  auto enable = [](ControlRef c, bool on) {
    if (!c) return;
    if (on)
      EnableControl(c);
    else
      DisableControl(c);
  };
  enable(Find(m_ref, Sig("MAIN"), 9), enlarge);
  enable(Find(m_ref, Sig("MAIN"), 10), reduce);
}

void MainScanSettingPane::SetTrackerZone() {
  const int source = Basic().nScanSource == 1 ? 1 : 0, size = Basic().nScanSize;
  // Custom sizes leave here, which also keeps the index into the paper table below the custom
  // entry. This is the reverse of CalculateScanSize: the stored area goes back to the tracker.
  if (size >= CustomSizeIndex(source)) {
    const std::array<float, 4>& z = m_window.m_CustomScanZone[source];
    m_preview.SetTrackerZone(source, size, z[0], z[1], z[2], z[3]);
    return;
  }
  const PaperSize& p = kPaperSizes[source][size];
  // A feeder page 5.5 inches wide starts at x = (8.5 - 5.5) / 2 = 1.5; on the glass x is 0.
  const float w = WidthInches(p), h = HeightInches(p);
  // Feeder pages run centred in the 8.5-inch path.
  m_preview.SetTrackerZone(source, size, source == 1 ? (8.5f - w) / 2 : 0, 0, w, h);
}

int MainScanSettingPane::RulerUnit() const { return m_window.RulerUnit(); }

CImageQualityView& MainScanSettingPane::QualityView() { return m_window.ImageQualityView(); }

void MainScanSettingPane::UpdateImageQualityView() { QualityView().UpdateImageQualityView(); }

// Null until the current slot holds a preview, so callers must check the result before reading the
// histogram.
const std::uint32_t* MainScanSettingPane::GetGraysValues() const {
  return m_preview.Slot(m_preview.CurrentSlot()).exists ? m_preview.GetGraysValues() : nullptr;
}

}  // namespace halvor7twn
