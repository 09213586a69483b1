// The preview pane: the preview scan's slots shown colour-adjusted, zoom, scroll bars, tracker and rulers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "carbon/Carbon.h"
#include "carbon/CarbonDrawing.h"
#include "carbon/CarbonImages.h"
#include "carbon/CarbonSystem.h"
#include "halvor7twn/CRectTracker.h"
#include "halvor7twn/CRuler.h"
#include "halvor7twn/PreviewOwner.h"
#include "halvor7twn/PreviewScan.h"
#include "halvor7twn/PreviewZoom.h"
#include "scanner/MainSetting.h"
#include "scanner/RvdCms.h"

namespace halvor7twn {

// The window side of the preview pane, beyond what the tracker asks.
class PreviewWindowOwner : public PreviewOwner {
 public:
  // The image-quality settings as the colour library takes them.
  virtual void SetAdjustParameter(scanner::ADJUSTPARAMETER& parameters) = 0;
  // The tool buttons: 0 selection, 1 enlarge, 2 reduce.
  virtual void SetBevelButtonValue(int tool) = 0;
  virtual void EnableEnlargeAndReduceButton(bool enlarge, bool reduce) = 0;
  // Lays the tracker again for the current source and size (after a zoom step).
  virtual void SetTrackerZone() = 0;
  // The histogram changed: the tone-curve view redraws.
  virtual void UpdateImageQualityView() = 0;
  // The window's ruler unit (0 in, 1 cm, 2 mm, 3 px).
  virtual int RulerUnit() const = 0;
};

// The preview pane of the scan-settings window ('MAIN' 11 with its bars 'MAIN' 12 and 13).
class CPreview : public TrackerScroller {
 public:
  CPreview();
  ~CPreview() override;
  CPreview(const CPreview&) = delete;
  CPreview& operator=(const CPreview&) = delete;

  // Finds the view and its bars in the window, lays out tracker, rulers and bars, loads the cursors.
  void Init(PreviewWindowOwner* owner, const std::string& resourcesFolder, WindowRef window,
            scanner::_MainSetting* settings);
  // The scanner and colour library the preview reads (the loaded bridges unless a test gives its own).
  void SetDevice(std::unique_ptr<PreviewDevice> device) { m_device = std::move(device); }
  // Scans the glass into the current slot (false: not opened, refused, or no memory).
  bool PreviewScan(_ScanParameter* parameters, bool network, char* address);
  void CancelPreviewScan() { m_bCancel = true; }
  void SetScanSource(int slot) { m_nSlot = slot; }
  // The tracker's zone of the source and size (2 for a millimetre paper size, else 0).
  int GetScanZone(CGRect* zone, int source, int size);
  void SetTrackerZone(int source, int size, float x, float y, float width, float height);
  // Re-applies the window's adjustments to the current slot's neutral image.
  void ProcessPreviewImage();
  // The same, only when the image-quality part of the settings changed since the last time.
  void ProcessImageQuality();
  const std::uint32_t* GetGraysValues() const { return m_grays.data(); }
  // Counts the shown image's grey levels for the window's image type and channel.
  void CreateGraysValue();
  // 0 selection, 1 enlarge, 2 reduce: what a click does.
  void SetEnlargeAndReduceFlag(int mode);
  float Enlarge(Point anchor);
  float Reduce(Point anchor);
  void ChangeRuler(int unit, int resolution) { m_ruler.ChangeRuler(unit, resolution); }
  void UpdatePreView();
  void SetActivated(bool active);
  // The window's mouse events: cursors, zoom clicks and tracker drags; always eventNotHandledErr.
  OSStatus MouseEventHandler(WindowRef window, UInt32 kind);
  int MoveHorizScrollerBar(int delta) override;
  int MoveVertScrollerBar(int delta) override;
  // A press on a bar part (the action procedure's work).
  void ScrollAction(ControlRef bar, ControlPartCode part);
  void Draw(CGContextRef context);

  CRectTracker& Tracker() { return m_tracker; }
  const CRuler& Ruler() const { return m_ruler; }
  const PreviewZoom& Zoom() const { return m_zoom; }
  const PreviewSlot& Slot(int slot) const { return m_slots[SlotIndex(slot)]; }
  int CurrentSlot() const { return SlotIndex(m_nSlot); }
  int Mode() const { return m_nMode; }
  HIViewRef View() const { return m_view; }
  // The redraws of the last preview scan (every 20th row and the last).
  int PreviewRedraws() const { return m_nRedraws; }
  // How often the adjustments were applied to the preview.
  int ProcessCount() const { return m_nProcessed; }

 private:
  static int SlotIndex(int slot) { return slot < 0 || slot > 2 ? 0 : slot; }
  void CreatePreviewImage();
  void SyncBars();
  void OffsetChanged();
  void SetEnlargeAndReduceCursor(int mode, Point point);
  void LoadCursor(const std::string& resourcesFolder);

  PreviewWindowOwner* m_owner = nullptr;
  scanner::_MainSetting* m_settings = nullptr;
  std::unique_ptr<PreviewDevice> m_device;
  HIViewRef m_view = nullptr;
  ControlRef m_horizontal = nullptr, m_vertical = nullptr;
  CRectTracker m_tracker;
  CRuler m_ruler;
  PreviewZoom m_zoom{425, 585};
  std::array<PreviewSlot, 3> m_slots;
  std::array<CGImageRef, 3> m_images{};
  std::array<ImageCursorRef, 3> m_cursors{};  // limit, zoom in, zoom out
  std::array<std::uint32_t, 256> m_grays{};
  std::array<std::uint8_t, 3 + sizeof(scanner::_ImageQuality::toneCurve)> m_lastQuality{};
  bool m_bCancel = false, m_bInMouse = false, m_bPreviewExists = false;
  int m_nSlot = 0, m_nMode = 0, m_nRedraws = 0, m_nProcessed = 0;
};

}  // namespace halvor7twn
