// The scan-settings window's working left half and tone-curve views: preview, tracker, rulers, threshold.
#pragma once

#include <array>
#include <cstdint>

#include "halvor7twn/CImageQualityView.h"
#include "halvor7twn/CPreview.h"
#include "halvor7twn/CThresholdView.h"

namespace halvor7twn {

class MainScanSettingDlg;

// Holds the window's preview pane, tone-curve view and threshold view and answers what they ask of it.
class MainScanSettingPane : public PreviewWindowOwner, public ThresholdOwner {
 public:
  explicit MainScanSettingPane(MainScanSettingDlg& window) : m_window(window) {}

  // Finds the views in the built window and lays them out (pictures from the bundle's Resources).
  void Init(WindowRef window, const std::string& resourcesFolder);
  // The Preview command: the glass at 75 dpi over the port setting's connection.
  bool Preview();
  // The selection, enlarge and reduce tools (0, 1, 2).
  void ChooseTool(int tool);
  // A mouse event of the window on the tab shown (the window checked it is not blocked).
  void MouseEvent(WindowRef window, UInt32 kind, int tab);
  // The record was shown in the controls: rulers, tracker, markers, threshold and preview follow it.
  void ApplySetting();
  // The shown channel's five values reach the fields and markers, and its histogram is counted.
  void ShowChannel();
  // A typed tone-curve value was stored: its marker moves and the preview follows.
  void CurveValueTyped(int zoneId, float value);
  // One tick of the window's timer: the threshold field's pasted text is put back.
  void TimerTick() { m_threshold.CheckEditTextValue(); }

  // PreviewWindowOwner
  void CalculateScanSize() override;
  void ChangeToCustomSize() override;
  void SetAdjustParameter(scanner::ADJUSTPARAMETER& parameters) override;
  void SetBevelButtonValue(int tool) override;
  void EnableEnlargeAndReduceButton(bool enlarge, bool reduce) override;
  void SetTrackerZone() override;
  void UpdateImageQualityView() override;
  int RulerUnit() const override;
  // The tone-curve view's and the threshold view's calls (the view's owner is the window).
  void ProcessImageQuality() override { m_preview.ProcessImageQuality(); }
  // The preview's 256 counts, or null without a preview.
  const std::uint32_t* GetGraysValues() const;

  CPreview& PreviewPane() { return m_preview; }
  CImageQualityView& QualityView();
  CThresholdView& Threshold() { return m_threshold; }

 private:
  MainScanSettingDlg& m_window;
  WindowRef m_ref = nullptr;
  CPreview m_preview;
  CThresholdView m_threshold;
};

}  // namespace halvor7twn
