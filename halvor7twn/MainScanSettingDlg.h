// The data source's scan-settings window: built from the bundle's interface file over the headless core.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "core/bundle.h"
#include "halvor7twn/CImageQualityView.h"
#include "halvor7twn/ScanSettingCore.h"
#include "halvor7twn/ui/TWindow.h"

namespace halvor7twn {

class CAboutDlg;
class CPortSettingDlg;
class CWindowPictures;
class CProgressDlg;
class MainScanSettingPane;
class CCustomResolutionDlg;
class CFavoriteDlg;

// Waits the microseconds given: the progress bar's closing animation (tests make it instant).
extern void (*g_pfnProgressPause)(unsigned microseconds);

// The window's results of building: shown or hidden as asked, or not buildable.
inline constexpr int kWindowBuilt = 0;
inline constexpr int kWindowNotBuildable = 1;

// The scan-settings window with its three tabs; the TWAIN core creates it at the first enable.
class MainScanSettingDlg : public MainScanSettingCore, public twainui::TWindow, public ImageQualityOwner {
 public:
  // The window of the data source's bundle (the one holding the loaded code when none is given).
  explicit MainScanSettingDlg(std::shared_ptr<core::Bundle> bundle = nullptr);
  ~MainScanSettingDlg() override;

  // The core's hook: builds the window and shows it when asked; true only when it is on screen.
  bool DisplayUserInterface(bool show, bool modal) override;
  // Builds the window (shown when asked): kWindowBuilt, or kWindowNotBuildable when the interface
  // file, the window or a bound control is missing.
  int BuildWindow(bool show);
  void CloseWindow() override { Close(); }

  // Disposes the window; the object lives on until the core deletes it.
  void Close() override;
  OSStatus HandleEvent(EventHandlerCallRef call, twainui::TCarbonEvent& event) override;
  bool HandleCommand(const HICommandExtended& command) override;
  void Activated() override;
  void Deactivated() override;

  // The scan's progress window: opened over this one, advanced (0..81%, then the run to 100%), closed.
  void ShowProgressDlg() override;
  bool SetProgressDlg(int percent) override;
  void DestroyProgressDlg() override;
  void OnCancelScan() override;
  CProgressDlg* ProgressDlg() const { return m_progress.get(); }
  CAboutDlg* AboutDlg() const { return m_about.get(); }
  CPortSettingDlg* PortDlg() const { return m_port.get(); }
  const CWindowPictures* Pictures() const { return m_pictures.get(); }
  // Brings the source, image-type, sharpness and rotation pictures up to date with the record.
  void SetHIViewImages();
  // Writes the record with the current source's scan area to the settings file.
  void SaveMainSettings();
  // Opens the localized help page of the bundle in the user's viewer (the Help button).
  void OpenHelp();
  // The data source's bundle, or null.
  const core::Bundle* Bundle() const { return m_bundle.get(); }

  // Shows the record in every control, starting from the defaults when asked.
  void ApplySetting(bool defaults);
  // The title with the connection it scans over.
  void ShowWindowsTitle();
  // A dialog opened from the window closed.
  void CloseSubDlg();
  // Fills the resolution pop-up for the current source.
  void InitResolutionsItems();
  // Shows the tab the tab control chose: noErr when it changed, else eventNotHandledErr.
  OSStatus TabEventHandlerProc();
  void SwitchItemOfTabControl(SInt16 tab);

  // Opens and closes the USB device once, so that a missing device is reported (USB only).
  void CheckUSBorNetworkConnection();
  // A key in the window: the tone-curve fields take digits within their bounds (noErr when taken
  // or swallowed).
  OSStatus EditChanged(EventHandlerCallRef call, twainui::TCarbonEvent& event);
  // Commits the tone-curve field that lost the keyboard focus, within its bounds.
  void ProcessControlHit();
  // Puts back the accepted text of a tone-curve field whose text changed without a key.
  void CheckEditTextValue();
  // One tick of the housekeeping timer.
  void TimerTick();
  // The five tone-curve fields' accepted texts: Max, Min, Shadow, Gamma, Highlight.
  std::array<std::string, 5> m_acceptedTexts;

  // A pop-up's choice into the record (the pop-up's command).
  void SelectChanged(UInt32 command);
  // The scan area of the source and size in inches {x, y, width, height}: the paper, or the custom area.
  std::array<float, 4> GetScanZone(int source, int size) const;
  // Sets up the frame and resolution from the window and starts the scan (the Scan button).
  void Scan();
  // Shows the scan's width, height and data size for the source, size, resolution and ruler unit.
  void CalculateScanSize();

  // The Image Quality tab (MainScanSettingQuality.cpp).
  // Clamps and stores one value of the shown channel and shows it in its field (focus: the field
  // takes the keyboard).
  void SetImageQualityValue(int zoneId, float value, bool setFocus) override;
  const scanner::_MainSetting& Settings() const override { return m_MainSettings; }
  // The preview follows the image-quality settings; the curve view draws its histogram.
  void ProcessImageQuality() override;
  const std::uint32_t* GetGraysValues() const override;
  // Shows and enables the tab's controls that serve the image type (0 black and white, 1 grey, 2
  // colour), hides and disables the others; adapts the sharpness and descreen pop-ups to it.
  void ShowImageQuality(int imageType);
  // Fills the channel pop-up for the image type (grey: RGB alone, and its curve shown).
  void InitChannelPopup(int imageType);
  // The tab's defaults (its Defaults button).
  void ResetImageQuality();
  // The tone-curve view the tab's values move (its drawing is laid out with the preview).
  CImageQualityView& ImageQualityView() { return m_ImageQualityView; }

  // The size pop-up and the Defaults buttons (MainScanSettingBasic.cpp).
  // The scan area the tracker lays for the source and size, in inches {x, y, width, height}: a paper
  // size at the glass's corner or centred in the feeder, or the source's custom area.
  std::array<float, 4> TrackerZone() const;
  // Refills the size pop-up when the source changed since it was filled (the Preview button only for
  // the glass) and recomputes the size texts.
  void InitScanSizePopup();
  // The Basic Scanning tab's defaults (its Defaults button).
  void ResetBasicScanning();
  // The Image Options tab's defaults (its Defaults button).
  void ResetImageOptions();
  // Shows the record's image options: the sharpness, descreen and rotation pop-ups and the three
  // erase boxes with their sizes (a size enabled only while its box is checked).
  void ShowImageOptions();
  // The preview tool chosen (0 selection, 1 enlarge, 2 reduce): the old tool's button pops up.
  void SetBevelButtonValue(int tool);
  int PreviewTool() const { return m_nPreviewTool; }

  // The localized text of a key of the data source's string table (the key when missing).
  std::string Localized(const std::string& key) const;
  // The name of the window variant the localization asks for.
  std::string WindowVariant() const;
  SInt16 CurrentTab() const { return m_nCurrentTab; }
  bool SubDialogOpen() const { return m_bSubDialog; }
  bool IsActive() const { return m_bActive; }

  // The preview pane with the tracker and rulers, and the tone-curve and threshold views (once built).
  MainScanSettingPane* Pane() const { return m_pane.get(); }
  // The ruler unit: 0 inches, 1 centimetres, 2 millimetres, 3 pixels.
  int RulerUnit() const { return m_nRulerUnit; }
  // The Preview command: scans the glass into the preview (false when it could not).
  bool PreviewScan();
  // Opens the favourites dialog over the window ('FAVO').
  void OpenFavoriteDlg();
  // The favourites and custom-resolution dialogs, while held.
  CFavoriteDlg* FavoriteDlg() const { return m_favorite.get(); }
  CCustomResolutionDlg* CustomResolutionDlg() const { return m_customResolution.get(); }
  // The custom-resolution dialog's OK: its three values and the chosen one become the resolution.
  void OnCustomResolutionOK();
  // Opens the custom-resolution dialog ('RESO' "Custom"), the resolution index before the choice given.
  void OpenCustomResolutionDlg(int oldIndex);
  // The preview, rulers and tracker follow a pop-up's change (its command).
  void PreviewFollows(UInt32 command);

  // The default paper size: 0 (A4) in a metric locale, else 3 (Letter).
  static int g_DefaultScansize;

  // The custom scan area of each source, in inches {x, y, width, height}.
  std::array<std::array<float, 4>, 2> m_CustomScanZone{};

 private:
  bool BindControls();
  OSStatus HandleOtherEvent(EventHandlerCallRef call, twainui::TCarbonEvent& event);
  void LoadTexts();
  void FillPopup(ControlRef popup, const std::vector<std::string>& items);
  void FillSizePopup();
  // Both custom areas: A4, or each source's Letter size when that is the default size.
  void SetCustomZonesToDefaultSize();
  void NextSource();
  void SetPopup(ControlRef popup, int field);
  void ToggleErase(std::uint8_t& flag, ControlRef sizePopup);
  // The threshold's field and slider show a threshold of 1..255.
  void ShowThresholdValue(int n);
  // The shown channel's five values into their fields and markers.
  void ShowCurveValues();
  // The position among the five fields of a control, or -1.
  int CurveFieldIndex(ControlRef c) const;
  ControlRef m_focusField = nullptr;
  bool m_bOwnsTimer = false;

  std::shared_ptr<core::Bundle> m_bundle;
  WindowRef m_pWindow = nullptr;
  std::unique_ptr<CProgressDlg> m_progress;
  std::unique_ptr<CAboutDlg> m_about;
  std::unique_ptr<MainScanSettingPane> m_pane;
  // A preview runs; a Close meanwhile waits for its end.
  bool m_bInPreview = false, m_bClosePending = false;
  std::unique_ptr<CCustomResolutionDlg> m_customResolution;
  std::unique_ptr<CFavoriteDlg> m_favorite;
  std::unique_ptr<CPortSettingDlg> m_port;
  std::unique_ptr<CWindowPictures> m_pictures;
  int m_nRulerUnit = 3;
  bool m_bSubDialog = false;
  bool m_bActive = true;
  SInt16 m_nCurrentTab = 1;
  int m_nPreviewTool = 0;
  int m_oldScansource = -1;
  // The bound controls, in binding order.
  ControlRef m_ruler = nullptr, m_selectTool = nullptr, m_enlargeTool = nullptr, m_reduceTool = nullptr,
             m_previewButton = nullptr, m_source = nullptr, m_imageType = nullptr, m_resolution = nullptr,
             m_size = nullptr;
  std::array<ControlRef, 5> m_curveFields{};  // Max, Min, Shadow, Gamma, Highlight
  ControlRef m_channel = nullptr, m_sRGB = nullptr;
  std::array<ControlRef, 3> m_eraseChecks{}, m_eraseSizes{};  // top/bottom, left/right, binding
  ControlRef m_rotation = nullptr, m_sharpness = nullptr, m_descreen = nullptr;
  CImageQualityView m_ImageQualityView;
};

// The key filter of the numeric fields: passes digits, ".", Home, End, Backspace, the arrows and
// Delete; blocks every other key after a beep.
ControlKeyFilterResult NumericFilter(ControlRef control, SInt16* keyCode, SInt16* charCode,
                                     EventModifiers* modifiers);

// The window's 1/32-second housekeeping timer (one for the process) and what its ticks do.
void MouseTestTimerAction(EventLoopTimerRef timer, void* window);
// False makes the next tick check the connection once (the window clears it when it is shown).
extern bool g_bCheckUSBorNetworkConnection;
// 1 while the main window is active.
extern int im_is_active;
// How often the window's keyboard input method was put back (it is recorded state on this system).
extern int g_nInputMethodRestores;

// Whether windows can be shown: a display host runs, or a test robot drives the engine.
bool WindowsCanShow();

// Makes the window object for the TWAIN core (what the bundle installs behind its factory).
MainScanSettingCore* CreateMainScanSettingDlg();

}  // namespace halvor7twn
