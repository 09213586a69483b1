// The scan-area selection over the preview: marching ants, handles, drags, auto-scroll and zones.
#pragma once

#include <array>
#include <string>

#include "carbon/Carbon.h"
#include "carbon/CarbonDrawing.h"
#include "carbon/CarbonSystem.h"
#include "halvor7twn/PreviewOwner.h"

namespace halvor7twn {

// The rectangle the user draws, moves and resizes over the preview, kept in view pixels and, per
// scan source, as a zone in inches.
class CRectTracker {
 public:
  CRectTracker();
  ~CRectTracker();
  CRectTracker(const CRectTracker&) = delete;
  CRectTracker& operator=(const CRectTracker&) = delete;

  // Takes the window to inform, the view to redraw and the visible page area; starts the ants' timer.
  void Init(PreviewOwner* owner, HIViewRef view, const Rect& bounds);
  // Loads the nine handle cursors from the folder (the bundle's Resources); true when any loaded.
  bool LoadCursor(const std::string& resourcesFolder);
  // Zooms the rectangle and the page about the page's top-left corner.
  void SetScale(float scale);
  void SetOffset(CGPoint offset) { m_offset = offset; }
  // Stores the zone (inches) of the source, makes the source current and lays the rectangle from it.
  void SetTrackerZone(int source, int size, float x, float y, float width, float height);
  // The source's custom zone (result 0) for a Custom size, else only the paper's size with its unit
  // flag (2 millimetres, 0 inches), the origin left as the caller had it.
  int GetTrackerZone(CGRect* zone, int source, int size);
  // The part under a view point: -2 outside, -1 the page, 0..3 corners, 4..7 edges, 8 inside.
  int HitTest(Point point) const;
  // The cursor of the part under the point.
  void SetCursor(Point point);
  // Follows a press at the point (view coordinates) until the release; origin is the view's place
  // in the window, scroller the preview that auto-scroll moves.
  void Track(int originX, int originY, Point point, TrackerScroller* scroller);
  // Takes the rectangle as the start of a drag (what a press does before its steps).
  void BeginTrack();
  // One drag step from the start rectangle; false when a new rectangle has not moved in both axes.
  bool ResizeTrackerRect(int hit, Point start, Point current, int dx, int dy);
  void Draw(CGContextRef context, CGRect clip);
  void SetScanningFlag(bool scanning) { m_bScanning = scanning; }
  void Deactivated(bool deactivated) { m_bDeactivated = deactivated; }
  // One 1/32-second tick: the ants every second tick, auto-scroll every tick.
  void TimerAction();
  // Scrolls in the drag's auto-scroll direction and lets the dragged edge follow.
  void MoveScrollBar();

  // Rounds inches to the zoom's step in hundredths (4 at zoom 1, 2 at zoom 2, 1 from zoom 3).
  static float RoundToStep(float inches, float scale);

  const Rect& GetRect() const { return m_rect; }
  const CGRect& Zone(int source) const { return m_zones[source == 1 ? 1 : 0]; }
  float DashPhase() const { return m_fDashPhase; }
  int Direction() const { return m_nDirection; }
  float Scale() const { return m_scale; }
  float EffectiveRight() const { return m_fEffectiveRight; }

 private:
  void RecomputeEffectiveRight();
  void UpdateZone();
  void Invalidate();
  int ClampLeft(int v) const;
  int ClampRight(int v) const;
  int ClampTop(int v) const;
  int ClampBottom(int v) const;

  Rect m_rect{0, 0, 11, 11}, m_startRect{}, m_bounds{};
  float m_fImageLeft = 0, m_fImageTop = 0, m_fImageRight = 0, m_fImageBottom = 0, m_fEffectiveRight = 0;
  std::array<ImageCursorRef, 9> m_cursors{};
  bool m_bMoving = false, m_bTracking = false;
  float m_fDashPhase = 7;
  HIViewRef m_view = nullptr;
  bool m_bScanning = false, m_bDeactivated = false;
  EventLoopTimerRef m_timer = nullptr;
  bool m_bProcess = false, m_bToggle = false;
  PreviewOwner* m_owner = nullptr;
  float m_scale = 1;
  CGPoint m_offset{};
  int m_nDirection = -1;
  TrackerScroller* m_preview = nullptr;
  bool m_bNewRect = false;
  int m_nHit = -2;
  Point m_dragStart{}, m_dragCurrent{};
  int m_dx = 0, m_dy = 0;
  int m_nSource = 0;
  bool m_bWidthChanged = false, m_bHeightChanged = false;
  std::array<CGRect, 2> m_zones{CGRectMake(0, 0, 8.5, 11.69), CGRectMake(0, 0, 8.5, 11.69)};
};

}  // namespace halvor7twn
