// The headless core of the scan-settings state: what the TWAIN core and the transfers need of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "devlib/ScannerDriver.h"
#include "scanner/MainSetting.h"
#include "twain/twain.h"

namespace halvor7twn {

// Resolutions of the scan sources: 9 fixed glass values, 6 fixed feeder values, then 3 custom slots.
inline constexpr int kResolutionSlots = 12;
inline constexpr int kCustomSlot = 9;
extern TW_FIX32 g_arrayResolution[kResolutionSlots];
// Fixed resolutions of a scan source (glass 9, feeder 6) and its largest resolution in dpi.
int FixedResolutionCount(int scanSource);
int MaximumResolution(int scanSource);
// The table slot of a settings resolution index under a scan source; the default slot (300 dpi)
// for an index the source does not have.
int ResolutionSlot(int scanSource, int index);
// The settings resolution index of a resolution in dpi under a scan source, or -1 when the source has
// no such entry.
int ResolutionIndexOf(int scanSource, int dpi);

// The scan settings the TWAIN core reads and sets.
int SettingScanSource();
void SetSettingScanSource(int source);
int SettingImageType();
void SetSettingImageType(int type);
int SettingResolutionIndex();
void SetSettingResolutionIndex(int index);
int SettingRotation();
// Every opening of the source starts from the default settings.
void ResetSettingsToDefaults();

// The scan-settings state between enable and disable, without its window; the window derives from it.
class MainScanSettingCore {
 public:
  MainScanSettingCore();
  virtual ~MainScanSettingCore();
  MainScanSettingCore(const MainScanSettingCore&) = delete;
  MainScanSettingCore& operator=(const MainScanSettingCore&) = delete;

  // Shows the window (show) or prepares a scan without one; true only when a window is on screen.
  virtual bool DisplayUserInterface(bool show, bool modal);
  // Closes the window before the object goes.
  virtual void CloseWindow();

  // Progress of a scan: the window shows it; the core only keeps the cancel flag.
  virtual void ShowProgressDlg();
  // Shows `percent`; true when the user cancelled.
  virtual bool SetProgressDlg(int percent);
  virtual void DestroyProgressDlg();
  // The progress window's Cancel button.
  virtual void OnCancelScan();

  // Sets up the scan from the settings and the layout and announces it: 0, or -1 (reason shown).
  virtual int StartScan();
  // The whole image at the requested resolution (status 0, -1 error shown, -2 cancelled); null on failure.
  std::unique_ptr<std::uint8_t[]> ScanToImageBuf(int& status);
  // The page read once at 600 dpi for requests above it; statuses as above.
  std::unique_ptr<std::uint8_t[]> Scan600DPIToImageBuf(int& status);
  // Output row `row` + 1 at the requested resolution from the 600-dpi image (`source` of
  // `sourceWidth` x `sourceHeight` pixels), then row += 1: 0, or -1 without memory.
  int ReadDataFromImage(std::uint8_t* destination, int width, int& row, int height, int dpi, int imageType,
                        const std::uint8_t* source, int sourceWidth, int sourceHeight, bool quarterTurn);
  // Whitens the edge-erase margins of output row `n` (1-based) of `length` bytes.
  void EdgesErase(std::uint8_t* row, std::size_t length, int n, bool byBytes, bool at600,
                  bool quarterTurn) const;
  // Starts the colour job of the scan (one line of its pixels, or of its lines when byLines).
  int ImageColorAdjustStart(bool byLines, float scale);

  // The resolution in force, in dpi, and as a TW_FIX32.
  int GetResolution() const;
  TW_FIX32 GetFix32Resolution() const;

  // The current settings record of the loaded source.
  static scanner::_MainSetting m_MainSettings;

  // The description of the last scan's image.
  bool GetImageInfo(TW_IMAGEINFO* info) const;

  // The parameters of the last scan, as the driver bridge gave them back.
  _ScanParameter m_ScanParameter{};
  // Pixel type (0, 1, 2) and bit depth (1, 8, 24) of the transfer.
  int m_nPixelType = 2;
  int m_nBitDepth = 24;
  // Whether the window was opened without a user interface.
  bool m_bNoUI = false;
  // The window could not be built from the bundle (interface file, window or control missing).
  bool m_bWindowNotBuildable = false;
  // The user cancelled the running scan.
  bool m_bCancel = false;
  // Ticks until the window comes forward again after the last page (the window's timer reads it).
  int m_nReactivate = 0;
};

}  // namespace halvor7twn
