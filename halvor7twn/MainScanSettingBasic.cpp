// The scan-settings window's size pop-up, the Basic Scanning and Image Options defaults, the preview tools.
#include <array>
#include <cstdint>

#include "carbon/Carbon.h"
#include "halvor7twn/MainScanSettingDlg.h"
#include "scanner/MainSetting.h"

#include "halvor7twn/MainScanSettingPrivate.h"

namespace halvor7twn {

using namespace scanner;
using namespace msd;

// The result is left, top, width and height in inches, not a right and bottom edge; Scan adds them
// up to build its frame.
std::array<float, 4> MainScanSettingDlg::TrackerZone() const {
  const int source = Basic().nScanSource == 1 ? 1 : 0, size = Basic().nScanSize;
  // The custom entry comes after the last paper size, so it is caught before kPaperSizes is
  // indexed.
  if (size >= CustomSizeIndex(source)) return m_CustomScanZone[source];
  const PaperSize& p = kPaperSizes[source][size];
  // On the feeder a page 7.25 inches wide starts at (8.5 - 7.25) / 2 = 0.625 inches; on the glass
  // it starts at 0.
  const float width = WidthInches(p), height = HeightInches(p);
  // Feeder pages run centred in its 8.5-inch path.
  return {source == 1 ? (8.5f - width) / 2 : 0.0f, 0.0f, width, height};
}

void MainScanSettingDlg::InitScanSizePopup() {
  // FillSizePopup records the source it filled for, so the list is rebuilt just when the source
  // has changed.
  if (m_oldScansource != Basic().nScanSource) {
    MenuRef menu = m_size ? GetControlPopupMenuHandle(m_size) : nullptr;
    if (!menu) return;
    FillSizePopup();
    // The preview shows the glass only.
    if (Basic().nScanSource == 1)
      DisableControl(m_previewButton);
    else
      EnableControl(m_previewButton);
  }
  CalculateScanSize();
}

void MainScanSettingDlg::SetCustomZonesToDefaultSize() {
  // Size 3 is Letter; otherwise the zone is A4 in inches, 210 / 25.4 = 8.2677 by 297 / 25.4 =
  // 11.6929.
  if (g_DefaultScansize == 3)
    for (int source = 0; source < 2; ++source)
      m_CustomScanZone[source] = {0, 0, WidthInches(kPaperSizes[source][3]),
                                  HeightInches(kPaperSizes[source][3])};
  else
    m_CustomScanZone = {{{0, 0, 8.2677f, 11.6929f}, {0, 0, 8.2677f, 11.6929f}}};
}

void MainScanSettingDlg::ResetBasicScanning() {
  Basic().nScanSource = 0;
  Basic().nImageType = 2;
  Basic().nResolution = 4;
  Basic().nScanSize = static_cast<std::uint8_t>(g_DefaultScansize);
  // The custom resolutions must be back in the record before InitResolutionsItems below, which
  // builds its menu entries from them.
  for (int i = 0; i < 3; ++i)
    Basic().nCustomResolution[i] = gDefaultMainSettings.basicScanning.nCustomResolution[i];
  SetCustomZonesToDefaultSize();
  SetPopup(m_source, Basic().nScanSource);
  SetPopup(m_imageType, Basic().nImageType);
  SetPopup(m_resolution, Basic().nResolution);
  SetPopup(m_size, Basic().nScanSize);
  ShowImageQuality(Basic().nImageType);
  InitResolutionsItems();
  InitScanSizePopup();
}

void MainScanSettingDlg::ResetImageOptions() {
  Options().nSharpness = 0;
  Options().nDescreen = 0;
  Options().nRotation = 0;
  Options().bEraseTopBottom = 1;
  Options().bEraseLeftRight = 1;
  Options().bEraseBinding = 0;
  // These item indexes equal millimetres, so each margin is 2 mm, including the binding margin
  // that starts switched off.
  Options().nEraseTopBottom = Options().nEraseLeftRight = Options().nEraseBinding = 2;
  ShowImageOptions();
}

void MainScanSettingDlg::ShowImageOptions() {
  SetPopup(m_sharpness, Options().nSharpness);
  SetPopup(m_descreen, Options().nDescreen);
  SetPopup(m_rotation, Options().nRotation);
  const std::uint8_t flags[3] = {Options().bEraseTopBottom, Options().bEraseLeftRight,
                                 Options().bEraseBinding};
  const std::uint8_t sizes[3] = {Options().nEraseTopBottom, Options().nEraseLeftRight,
                                 Options().nEraseBinding};
  for (int i = 0; i < 3; ++i) {
    SetPopup(m_eraseSizes[i], sizes[i]);
    // Only the exact value 1 ticks the box and enables its size pop-up; a stored 2 would show as
    // off.
    SetControl32BitValue(m_eraseChecks[i], flags[i] == 1 ? 1 : 0);
    if (flags[i] == 1)
      EnableControl(m_eraseSizes[i]);
    else
      DisableControl(m_eraseSizes[i]);
  }
}

void MainScanSettingDlg::SetBevelButtonValue(int tool) {
  if (tool == m_nPreviewTool) return;
  const ControlRef buttons[3] = {m_selectTool, m_enlargeTool, m_reduceTool};
  // The old button is released here, but the new one is not pressed. The range test keeps a tool
  // number outside 0 to 2 from indexing the array.
  if (m_nPreviewTool >= 0 && m_nPreviewTool < 3 && buttons[m_nPreviewTool])
    SetControl32BitValue(buttons[m_nPreviewTool], 0);
  m_nPreviewTool = tool;
}

}  // namespace halvor7twn
