// The Image Quality tab's tone-curve view: the histogram, the curve and its five draggable markers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "carbon/Carbon.h"
#include "carbon/CarbonDrawing.h"
#include "carbon/CarbonImages.h"
#include "scanner/MainSetting.h"

namespace halvor7twn {

// Zone ids, the order of a tone-curve record's floats.
enum ToneZone { zoneOutputHigh = 0, zoneOutputLow = 1, zoneShadow = 2, zoneHighlight = 3, zoneGamma = 4 };

// The window side of the tone-curve view.
class ImageQualityOwner {
 public:
  virtual ~ImageQualityOwner() = default;
  // Clamps, stores and shows one value of the shown channel (focus: the field takes the keyboard).
  virtual void SetImageQualityValue(int zoneId, float value, bool setFocus) = 0;
  // Re-applies the image-quality settings to the preview.
  virtual void ProcessImageQuality() {}
  // The preview's 256 counts, or null when there is no preview.
  virtual const std::uint32_t* GetGraysValues() const { return nullptr; }
  // The settings record the view draws.
  virtual const scanner::_MainSetting& Settings() const = 0;
};

// The process-wide output levels of the shown channel, as the markers limit each other by them.
extern float g_oldMax, g_oldMin;

// The curve's table: ceil(255 (i/255)^(1/gamma)) clamped to 0..255.
std::array<int, 256> ToneCurveTable(double gamma);

// What a value typed or dragged into a zone does to the record (the window's SetImageQualityValue):
// clamped to the zone's limits and stored into the shown channel's record, with the text the field
// then shows. `shown` are the fields' texts (Max, Min, Shadow, Gamma, Highlight). A value that is not a
// number is out of every range: nothing is stored and nothing is answered.
std::optional<std::string> StoreImageQualityValue(scanner::_ImageQuality& quality, int zoneId, float value,
                                                  const std::array<std::string, 5>& shown);
// The field (Max, Min, Shadow, Gamma, Highlight order) that shows a zone.
int FieldOfZone(int zoneId);

class CImageQualityView;

// One marker: its picture, where it may be dragged and where a press takes it.
class CImageZone {
 public:
  explicit CImageZone(int zoneId) : m_zoneId(zoneId) {}
  ~CImageZone();
  CImageZone(const CImageZone&) = delete;
  CImageZone& operator=(const CImageZone&) = delete;
  void Init(CImageQualityView* owner, HIViewRef view, CGPoint origin, bool horizontal);
  // Keeps the drag bounds and the hit rectangle as QuickDraw rectangles.
  void SetBoundRect(CGRect bounds, CGRect hit);
  void Draw(CGContextRef context) const;
  // Loads the picture from the file; its size, or 14 x 14 when it cannot be read.
  CGSize LoadImage(const std::string& path);
  // Follows a press inside the hit rectangle until the release; false for a press elsewhere.
  bool Track(CGSize viewOrigin, Point mouse);
  // Centres the picture on the point.
  void ChangeImageRect(CGPoint centre);
  const CGRect& ImageRect() const { return m_ImageRect; }
  const Rect& HitRect() const { return m_hit; }
  const Rect& DragBounds() const { return m_bounds; }

 private:
  void Follow(Point p);
  CGImageRef m_pImage = nullptr;
  HIViewRef m_view = nullptr;
  CGRect m_ImageRect = CGRectMake(0, 0, 14, 14);
  Rect m_bounds{}, m_hit{};
  bool m_bHorizontal = false;
  int m_zoneId;
  CImageQualityView* m_owner = nullptr;
};

// The tone-curve view: plots the histogram and curve of the shown channel and maps the markers to values.
class CImageQualityView {
 public:
  CImageQualityView();
  ~CImageQualityView();
  // Finds the view 'QUAL' 300 of the window and lays out the markers (pictures from the folder).
  void Init(ImageQualityOwner* owner, const std::string& resourcesFolder, WindowRef window);
  // Lays out the view over a bounds rectangle (what Init does once the view is found).
  void Layout(ImageQualityOwner* owner, const std::string& resourcesFolder, HIViewRef view, CGRect bounds);
  void Draw(CGContextRef context);
  void SetZonePosition(int zoneId, float value);
  void SetZoneBound(int zoneId);
  // A value entered elsewhere moves its marker.
  void UpdateZonePosition(int zoneId, float value);
  // A marker dragged to the centre given: its value, handed to the window.
  void ChangeZonePosition(int zoneId, CGPoint centre);
  // Offers a press (kind 1) where the mouse is to the markers; always eventNotHandledErr.
  OSStatus MouseEventHandler(WindowRef window, UInt32 kind);
  void UpdateImageQualityView();
  void ProcessImageQuality();

  const CGRect& CurveRect() const { return m_curveRect; }
  CGPoint ZonePoint(int zoneId) const { return m_ImageZonePoint[zoneId]; }
  CGSize ZoneSize(int zoneId) const { return m_ImageSize[zoneId]; }
  float Value(int zoneId) const { return m_fValue[zoneId]; }
  const CImageZone* Zone(int zoneId) const { return m_zones[zoneId].get(); }
  HIViewRef View() const { return m_pHIView; }

 private:
  double XOfInput(double level) const { return m_curveRect.origin.x + m_curveRect.size.width * level / 255; }
  double YOfOutput(double level) const {
    return m_curveRect.origin.y + m_curveRect.size.height * (255 - level) / 255;
  }
  void MoveZoneImage(int zoneId);

  HIViewRef m_pHIView = nullptr;
  CGRect m_curveRect{}, m_markerArea{}, m_bounds{};
  bool m_bLaidOut = false;
  std::array<std::unique_ptr<CImageZone>, 5> m_zones;
  std::array<CGPoint, 5> m_ImageZonePoint{};
  std::array<CGSize, 5> m_ImageSize{};
  std::array<float, 5> m_fValue{255, 0, 0, 255, 1.0f};
  ImageQualityOwner* m_owner = nullptr;
  bool m_bTracking = false;
};

}  // namespace halvor7twn
