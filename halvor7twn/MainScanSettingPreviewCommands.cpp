// The scan-settings window's Preview command, the pane's reactions to the pop-ups, and its two dialogs.
#include <algorithm>

#include "halvor7twn/CustomResolutionDlg.h"
#include "halvor7twn/FavoriteDlg.h"
#include "halvor7twn/MainScanSettingDlg.h"
#include "halvor7twn/MainScanSettingPane.h"
#include "scanner/ScanGlobals.h"

#include "halvor7twn/MainScanSettingPrivate.h"

namespace halvor7twn {

using namespace scanner;
using namespace msd;

// Runs the window's preview, tells the preview pane what to refresh when a pop-up changes, and
// opens two sub-dialogs that work on the shared settings record. Flags bracket a preview, and a
// close left pending by then is carried out once the pane's call has returned. Pop-up changes go
// through PreviewFollows, which reads the record and so needs the new value stored there first.
// The custom-resolution dialog's OK takes the same route after writing its values.
bool MainScanSettingDlg::PreviewScan() {
  if (!m_pane) return false;
  Deactivate();
  m_bPreviewScan = true;
  m_bInPreview = true;
  const bool ok = m_pane->Preview();
  m_bInPreview = false;
  m_bPreviewScan = false;
  if (m_bClosePending) {
    m_bClosePending = false;
    Close();
    return ok;
  }
  if (m_pWindow) Activate();
  return ok;
}

void MainScanSettingDlg::ProcessImageQuality() {
  if (m_pane) m_pane->ProcessImageQuality();
}

const std::uint32_t* MainScanSettingDlg::GetGraysValues() const {
  return m_pane ? m_pane->GetGraysValues() : nullptr;
}

void MainScanSettingDlg::PreviewFollows(UInt32 command) {
  if (!m_pane) return;
  CPreview& preview = m_pane->PreviewPane();
  switch (command) {
    case FOUR("SOUR"):
      preview.SetScanSource(Basic().nScanSource);
      preview.ChangeRuler(m_nRulerUnit, GetResolution());
      m_pane->SetTrackerZone();
      // Only the glass previews.
      if (m_previewButton) {
        if (Basic().nScanSource == 1)
          DisableControl(m_previewButton);
        else
          EnableControl(m_previewButton);
      }
      // The feeder has no preview picture to process again, but its ruler and tracker above and
      // the redraw below still apply.
      if (Basic().nScanSource == 0) preview.ProcessPreviewImage();
      preview.UpdatePreView();
      break;
    case FOUR("COLO"):
    case FOUR("SHAR"):
    case FOUR("DESC"):
      preview.ProcessPreviewImage();
      break;
    case FOUR("CHAN"):
      m_pane->ShowChannel();
      break;
    case FOUR("SIZE"):
      m_pane->SetTrackerZone();
      break;
    case FOUR("RULE"):
    case FOUR("RESO"):
      preview.ChangeRuler(m_nRulerUnit, GetResolution());
      preview.UpdatePreView();
      break;
    default:
      break;
  }
}

void MainScanSettingDlg::OpenFavoriteDlg() {
  // The old dialog is destroyed first; the assignment alone would construct the new one while the
  // old one still existed.
  m_favorite.reset();
  m_favorite = std::make_unique<CFavoriteDlg>(*this);
  m_bSubDialog = true;
  const int source = Basic().nScanSource == 1 ? 1 : 0;
  // The record's scan zone takes the current source's custom zone before the dialog appears; a
  // source other than 1 counts as the glass.
  std::copy(m_CustomScanZone[source].begin(), m_CustomScanZone[source].end(), Basic().fScanZone);
  m_favorite->ShowDialog(m_pWindow);
}

void MainScanSettingDlg::OpenCustomResolutionDlg(int oldIndex) {
  m_customResolution.reset();
  const int fixed = FixedResolutionCount(Basic().nScanSource);
  // Positions after the fixed resolutions are the custom ones. With 6 fixed entries, an old index
  // of 8 would give 2, while 6 or less gives 0.
  const int chosen = oldIndex > fixed ? oldIndex - fixed : 0;
  std::array<int, 3> values{};
  for (int i = 0; i < 3; ++i) values[static_cast<std::size_t>(i)] = g_arrayResolution[kCustomSlot + i].Whole;
  m_customResolution = std::make_unique<CCustomResolutionDlg>(*this, Basic().nScanSource, values, chosen);
  m_bSubDialog = true;
  m_customResolution->ShowDialog(m_pWindow);
}

void MainScanSettingDlg::OnCustomResolutionOK() {
  if (!m_customResolution || !m_resolution) return;
  const CCustomResolutionDlg& dialog = *m_customResolution;
  for (int i = 0; i < 3; ++i) {
    const int v = dialog.Values()[static_cast<std::size_t>(i)];
    // Table and record get the same value: OpenCustomResolutionDlg fills the dialog from the
    // table. Both are complete before the refreshes below run.
    g_arrayResolution[kCustomSlot + i].Whole = static_cast<TW_INT16>(v);
    Basic().nCustomResolution[i] = static_cast<std::uint32_t>(v);
  }
  Basic().nResolution = static_cast<std::uint8_t>(dialog.ResolutionIndex());
  InitResolutionsItems();
  PreviewFollows(FOUR("RESO"));
  CalculateScanSize();
}

}  // namespace halvor7twn
