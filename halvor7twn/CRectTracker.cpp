// The scan-area tracker: zones and view pixels, hit test, drag steps, auto-scroll, ants and cursors.
#include "halvor7twn/CRectTracker.h"

#include <algorithm>
#include <cstdlib>

#include "halvor7twn/MainScanSettingPrivate.h"

namespace halvor7twn {

namespace {

constexpr float kFeederWidthRatio = 85.0f / 101.8f;  // the feeder's 8.5 in of the glass's width
// The index is the result of HitTest, 0 to 8: the corners clockwise from top left, then the top,
// right, bottom and left edges, then the inside. Reordering either list would show the wrong
// cursor.
constexpr const char* kCursorFiles[9] = {
    "DHArrowCursor_Backslash.png", "DHArrowCursor_Slash.png",      "DHArrowCursor_Backslash.png",
    "DHArrowCursor_Slash.png",     "DHArrowCursor_Vertical.png",   "DHArrawCursor_Horizontal.png",
    "DHArrowCursor_Vertical.png",  "DHArrawCursor_Horizontal.png", "CrossArrowsCursor.png"};

// Source 1 has a 14 inch page and other sources 11.69. Both conversions between pixels and inches
// take their vertical scale from here, so they stay each other's inverse.
float PageHeightInches(int source) { return source == 1 ? 14.0f : 11.69f; }

// Half-open containment, as every area of the hit test is.
bool Within(int x, int y, int left, int top, int right, int bottom) {
  return x >= left && x < right && y >= top && y < bottom;
}

// Rect and Point hold 16-bit coordinates, so a large value at high zoom stops at the limit instead
// of wrapping to the other sign.
SInt16 S16(int v) { return static_cast<SInt16>(std::clamp(v, -32768, 32767)); }

void TrackerTimer(EventLoopTimerRef, void* tracker) { static_cast<CRectTracker*>(tracker)->TimerAction(); }

}  // namespace

CRectTracker::CRectTracker() = default;

// The timer was installed with this object as its user data, so it has to be removed here or a
// later tick would call into a destroyed tracker.
CRectTracker::~CRectTracker() {
  for (ImageCursorRef& c : m_cursors) {
    if (c) ReleaseImageCursor(c);
    c = nullptr;
  }
  if (m_timer) RemoveEventLoopTimer(m_timer);
}

// The rectangle and the page both start as the whole visible area, until a zone is laid. A
// repeated call replaces the geometry but keeps the running timer, so ticks don't double.
void CRectTracker::Init(PreviewOwner* owner, HIViewRef view, const Rect& bounds) {
  m_owner = owner;
  m_view = view;
  m_bProcess = false;
  if (!m_timer) InstallEventLoopTimer(GetMainEventLoop(), 0, 1.0 / 32, TrackerTimer, this, &m_timer);
  m_rect = bounds;
  m_bounds = bounds;
  m_fImageLeft = bounds.left;
  m_fImageTop = bounds.top;
  m_fImageRight = bounds.right;
  m_fImageBottom = bounds.bottom;
  m_fEffectiveRight = bounds.right;
}

bool CRectTracker::LoadCursor(const std::string& resourcesFolder) {
  bool any = false;
  for (int i = 0; i < 9; ++i) {
    // Releasing the old cursor first lets the folder be loaded again without a leak. A picture
    // that fails to load leaves its slot null, and SetCursor then leaves the pointer as it is.
    if (m_cursors[i]) ReleaseImageCursor(m_cursors[i]);
    m_cursors[i] = nullptr;
    CGImageSourceRef source = CGImageSourceCreateWithURL(resourcesFolder + "/" + kCursorFiles[i], nullptr);
    if (!source) continue;
    CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    CGImageSourceRelease(source);
    if (!image) continue;
    m_cursors[i] = CreateImageCursor(image, {7, 7});
    CGImageRelease(image);
    any = any || m_cursors[i];
  }
  return any;
}

// For source 1 the usable page is narrower than the image: with the image from 0 to 425 its right
// limit is about 354.9. For source 0 it is the image's own right edge.
void CRectTracker::RecomputeEffectiveRight() {
  m_fEffectiveRight =
      m_nSource == 1 ? m_fImageLeft + (m_fImageRight - m_fImageLeft) * kFeederWidthRatio : m_fImageRight;
}

// Each distance from the page's top-left corner is multiplied by new scale over old: with the page
// at 0, an edge at 100 goes to 200 from zoom 1 to 2. A scale of zero or less is ignored. The zones
// in inches are not touched, so the rectangle can be laid again from them without the pixel
// truncation made here.
void CRectTracker::SetScale(float scale) {
  if (scale <= 0 || m_scale <= 0) return;
  const float ratio = scale / m_scale;
  auto zoomX = [&](float v) { return m_fImageLeft + (v - m_fImageLeft) * ratio; };
  auto zoomY = [&](float v) { return m_fImageTop + (v - m_fImageTop) * ratio; };
  m_rect.left = S16(static_cast<int>(zoomX(m_rect.left)));
  m_rect.right = S16(static_cast<int>(zoomX(m_rect.right)));
  m_rect.top = S16(static_cast<int>(zoomY(m_rect.top)));
  m_rect.bottom = S16(static_cast<int>(zoomY(m_rect.bottom)));
  m_fImageRight = zoomX(m_fImageRight);
  m_fEffectiveRight = zoomX(m_fEffectiveRight);
  m_fImageBottom = zoomY(m_fImageBottom);
  if (m_nSource == 1) RecomputeEffectiveRight();
  m_scale = scale;
}

// The size argument is unused. Pixels come from the page's share of 8.5 inches across and the page
// height down: on a 425 pixel wide page with source 0, x of 1 inch lies 50 pixels in and a width
// of 2 inches spans 100. The far edges are rounded from the near ones, and the owner is not told.
void CRectTracker::SetTrackerZone(int source, int, float x, float y, float width, float height) {
  m_nSource = source == 1 ? 1 : 0;
  m_zones[m_nSource] = CGRectMake(x, y, width, height);
  RecomputeEffectiveRight();
  const float wp = static_cast<float>(static_cast<int>(m_fEffectiveRight - m_fImageLeft));
  const int hp = static_cast<int>(m_fImageBottom - m_fImageTop);
  const float h = PageHeightInches(m_nSource);
  const int left = static_cast<int>(m_fImageLeft + x * wp / 8.5f);
  const int top = static_cast<int>(y * hp / h + m_fImageTop);
  m_rect.left = S16(left);
  m_rect.top = S16(top);
  m_rect.right = S16(static_cast<int>(left + (wp * width / 8.5f + 0.5f)));
  m_rect.bottom = S16(static_cast<int>(top + (hp * height / h + 0.5f)));
  Invalidate();
}

int CRectTracker::GetTrackerZone(CGRect* zone, int source, int size) {
  // The source becomes current even when the zone pointer is null, and later drags then write to
  // that source's zone.
  m_nSource = source == 1 ? 1 : 0;
  if (!zone) return 0;
  if (size < 0 || size >= msd::CustomSizeIndex(m_nSource)) {
    *zone = m_zones[m_nSource];
    return 0;
  }
  const msd::PaperSize& p = msd::kPaperSizes[m_nSource][size];
  zone->size = CGSizeMake(p.width, p.height);
  return p.millimetres ? 2 : 0;
}

float CRectTracker::RoundToStep(float inches, float scale) {
  // At zoom 1 the step is 4 hundredths: 2.5 inches is 250, remainder 2, and goes up to 2.52, while
  // 2.25 is 225, remainder 1, and goes down to 2.24. The lower bound of 1 keeps the modulo from
  // dividing by zero above zoom 4.
  const int step = std::max(1, static_cast<int>(4.0 / scale));
  int n = static_cast<int>(inches * 100);
  n = n % step >= step / 2 ? (n + step / 2) / step * step : n / step * step;
  return n / 100.0f;
}

// The inverse of SetTrackerZone, run after each accepted drag step. The origin is recomputed every
// time, but a width or height only when its flag is set, so moving the rectangle keeps its exact
// size in inches instead of rounding it again.
void CRectTracker::UpdateZone() {
  RecomputeEffectiveRight();
  const float wp = static_cast<float>(static_cast<int>(m_fEffectiveRight - m_fImageLeft));
  const int hp = static_cast<int>(m_fImageBottom - m_fImageTop);
  if (wp <= 0 || hp <= 0) return;
  const float h = PageHeightInches(m_nSource);
  CGRect& zone = m_zones[m_nSource];
  zone.origin.x = (m_rect.left - m_fImageLeft) * 8.5f / wp;
  zone.origin.y = (m_rect.top - m_fImageTop) * h / hp;
  if (m_bWidthChanged) {
    float width = RoundToStep((m_rect.right - m_rect.left) * 8.5f / wp, m_scale);
    zone.size.width = std::clamp(width, 0.4f, 8.5f);
  }
  if (m_bHeightChanged) {
    float height = RoundToStep(h * (m_rect.bottom - m_rect.top) / hp, m_scale);
    // The full height can't be reached by rounding in steps of 4 hundredths: 1169 becomes 1168.
    // From 11.68 up, the height is therefore taken as the full 11.69 page.
    if (m_nSource == 0 && height >= 11.68f) height = 11.69f;
    zone.size.height = std::max(height, 0.4f);
  }
  m_bWidthChanged = m_bHeightChanged = false;
}

int CRectTracker::HitTest(Point point) const {
  if (!Within(point.h, point.v, m_bounds.left, m_bounds.top, m_bounds.right, m_bounds.bottom)) return -2;
  // The page is drawn shifted by the scroll offset, so taking the offset away gives the
  // coordinates in which the rectangle and the page are kept.
  const int x = static_cast<int>(point.h - m_offset.x), y = static_cast<int>(point.v - m_offset.y);
  const int imageLeft = static_cast<int>(m_fImageLeft), imageTop = static_cast<int>(m_fImageTop);
  const int effRight = static_cast<int>(m_fEffectiveRight), imageBottom = static_cast<int>(m_fImageBottom);
  const int l = m_rect.left, t = m_rect.top, r = m_rect.right, b = m_rect.bottom;
  // The grip reaches 4 pixels outside the rectangle but not past the page, so an edge lying on the
  // page border can be gripped from its inner side only.
  if (!Within(x, y, std::max(l - 4, imageLeft), std::max(t - 4, imageTop), std::min(r + 4, effRight),
              std::min(b + 4, imageBottom)))
    return Within(x, y, imageLeft, imageTop, effRight, imageBottom) ? -1 : -2;
  // Corners come before edges, and the first match wins where areas overlap. With the left and top
  // edges at 100, the top-left corner covers 96 to 103 both ways. What none of the eight areas
  // holds is the inside.
  const int areas[8][4] = {{l - 4, t - 4, l + 4, t + 4}, {r - 4, t - 4, r + 4, t + 4},
                           {r - 4, b - 4, r + 4, b + 4}, {l - 4, b - 4, l + 4, b + 4},
                           {l + 4, t - 4, r - 4, t + 4}, {r - 4, t + 4, r + 4, b - 4},
                           {l + 4, b - 4, r - 4, b + 4}, {l - 4, t + 4, l + 4, b - 4}};
  for (int i = 0; i < 8; ++i)
    if (Within(x, y, areas[i][0], areas[i][1], areas[i][2], areas[i][3])) return i;
  return 8;
}

void CRectTracker::SetCursor(Point point) {
  // During a scan or while deactivated the pointer is left alone, so a cursor set elsewhere stays.
  if (m_bScanning || m_bDeactivated) return;
  const int hit = HitTest(point);
  if (hit >= 0 && hit <= 8) {
    if (m_cursors[hit]) SetImageCursor(m_cursors[hit]);
    return;
  }
  SetThemeCursor(kThemeArrowCursor);
}

// Each helper limits one side. The right one stops at the effective right, so with source 1 the
// rectangle can't enter the part of the image beyond the usable width.
int CRectTracker::ClampLeft(int v) const { return std::max(v, static_cast<int>(m_fImageLeft)); }
int CRectTracker::ClampRight(int v) const { return std::min(v, static_cast<int>(m_fEffectiveRight)); }
int CRectTracker::ClampTop(int v) const { return std::max(v, static_cast<int>(m_fImageTop)); }
int CRectTracker::ClampBottom(int v) const { return std::min(v, static_cast<int>(m_fImageBottom)); }

// Every step starts from m_startRect and the total distance of the drag, not from the previous
// step. A left edge that began at 100 and was held at 0 by a drag of -150 therefore goes to 80
// when the distance returns to -20.
bool CRectTracker::ResizeTrackerRect(int hit, Point start, Point current, int dx, int dy) {
  // The smallest side is 11 pixels at zoom 1 and 22 at zoom 2. The edge drags below apply it after
  // the page limit, so the minimum wins if the two conflict.
  const int m = static_cast<int>(11 * m_scale);
  const Rect& s = m_startRect;
  int left = m_rect.left, top = m_rect.top, right = m_rect.right, bottom = m_rect.bottom;
  auto dragLeft = [&] { left = std::min(ClampLeft(s.left + dx), right - m); };
  auto dragTop = [&] { top = std::min(ClampTop(s.top + dy), bottom - m); };
  auto dragRight = [&] { right = std::max(ClampRight(s.right + dx), left + m); };
  auto dragBottom = [&] { bottom = std::max(ClampBottom(s.bottom + dy), top + m); };
  switch (hit) {
    case -1:
      // A press on the page replaces the old rectangle only once the pointer has moved in both
      // axes, so a plain click keeps it. After that first step a zero distance is accepted.
      if (m_bNewRect && (dx == 0 || dy == 0)) return false;
      m_bNewRect = false;
      m_bWidthChanged = m_bHeightChanged = true;
      // The press point is the fixed corner and the sign of the distance picks the side that
      // grows. The fixed side must be assigned first, as the other is measured from it: from 100
      // to 105 at zoom 1 gives 100 to 111.
      if (dx > 0) {
        left = start.h;
        right = ClampRight(std::max<int>(current.h, left + m));
      } else {
        right = start.h;
        left = ClampLeft(std::min<int>(current.h, right - m));
      }
      if (dy > 0) {
        top = start.v;
        bottom = ClampBottom(std::max<int>(current.v, top + m));
      } else {
        bottom = start.v;
        top = ClampTop(std::min<int>(current.v, bottom - m));
      }
      break;
    case 0:
      dragLeft();
      dragTop();
      m_bWidthChanged = m_bHeightChanged = true;
      break;
    case 1:
      dragRight();
      dragTop();
      m_bWidthChanged = m_bHeightChanged = true;
      break;
    case 2:
      dragRight();
      dragBottom();
      m_bWidthChanged = m_bHeightChanged = true;
      break;
    case 3:
      dragLeft();
      dragBottom();
      m_bWidthChanged = m_bHeightChanged = true;
      break;
    case 4:
      dragTop();
      m_bHeightChanged = true;
      break;
    case 5:
      dragRight();
      m_bWidthChanged = true;
      break;
    case 6:
      dragBottom();
      m_bHeightChanged = true;
      break;
    case 7:
      dragLeft();
      m_bWidthChanged = true;
      break;
    case 8: {
      m_bMoving = true;
      const int w = s.right - s.left, h = s.bottom - s.top;
      left = s.left + dx;
      right = s.right + dx;
      top = s.top + dy;
      bottom = s.bottom + dy;
      // At a page limit the whole rectangle is shifted back, keeping the width and height it had
      // at the press. No size flag is set, so the zone's size stays too.
      if (left < m_fImageLeft) left = static_cast<int>(m_fImageLeft), right = left + w;
      if (top < m_fImageTop) top = static_cast<int>(m_fImageTop), bottom = top + h;
      if (right > m_fEffectiveRight) right = static_cast<int>(m_fEffectiveRight), left = right - w;
      if (bottom > m_fImageBottom) bottom = static_cast<int>(m_fImageBottom), top = bottom - h;
      break;
    }
    default:
      return false;
  }
  m_rect = {S16(top), S16(left), S16(bottom), S16(right)};
  // The zone is brought up to date before the owner is called, so a callback that reads it gets
  // the new values. A move skips the size calculation, since it changes the position alone.
  UpdateZone();
  Invalidate();
  if (!m_owner) return true;
  if (hit != 8) m_owner->CalculateScanSize();
  m_owner->ChangeToCustomSize();
  return true;
}

void CRectTracker::BeginTrack() {
  m_startRect = m_rect;
  m_bNewRect = true;
}

void CRectTracker::Track(int originX, int originY, Point point, TrackerScroller* scroller) {
  m_preview = scroller;
  // The part is decided once, at the press, and stays the same for the whole drag even when the
  // pointer crosses other parts.
  const int hit = HitTest(point);
  if (hit == -2) return;
  BeginTrack();
  originX = std::max(originX, 0);
  originY = std::max(originY, 0);
  m_bTracking = true;
  // The start is kept in page coordinates, without the scroll offset, as is the current point
  // below, so their difference counts any scrolling between them.
  const Point start{S16(static_cast<int>(point.v - m_offset.y)), S16(static_cast<int>(point.h - m_offset.x))};
  Point last = point;
  MouseTrackingResult result = kMouseTrackingMouseDown;
  while (result != kMouseTrackingMouseUp) {
    Point where;
    if (TrackMouseLocation(nullptr, &where, &result) != noErr) break;
    where.h = S16(where.h - originX);
    where.v = S16(where.v - originY);
    last = where;
    m_nDirection = -1;
    const Point current{S16(static_cast<int>(where.v - m_offset.y)),
                        S16(static_cast<int>(where.h - m_offset.x))};
    if (current == start) continue;
    const int dx = current.h - start.h, dy = current.v - start.v;
    if (!ResizeTrackerRect(hit, start, current, dx, dy) || result == kMouseTrackingMouseUp) continue;
    // These fields let MoveScrollBar repeat this step from the timer while the pointer rests
    // outside the visible area. The release step doesn't store them, so it starts no scrolling.
    m_nHit = hit;
    m_dragStart = start;
    m_dragCurrent = current;
    m_dx = dx;
    m_dy = dy;
    // The later tests override the earlier ones: beyond a corner of the visible area, the
    // scrolling is vertical.
    if (where.h < m_bounds.left) m_nDirection = 0;
    if (where.h > m_bounds.right) m_nDirection = 1;
    if (where.v < m_bounds.top) m_nDirection = 2;
    if (where.v > m_bounds.bottom) m_nDirection = 3;
  }
  m_nDirection = -1;
  m_bMoving = m_bTracking = false;
  Invalidate();
  SetCursor(last);
}

void CRectTracker::MoveScrollBar() {
  if (!m_preview || m_nDirection < 0) return;
  int moved = 0;
  switch (m_nDirection) {
    case 0:
      // The distance the scroller reports is added to the drag's total, so a dragged edge advances
      // with the page while the pointer stands still.
      m_dx += moved = m_preview->MoveHorizScrollerBar(-10);
      break;
    case 1:
      m_dx += moved = m_preview->MoveHorizScrollerBar(10);
      break;
    case 2:
      m_dy += moved = m_preview->MoveVertScrollerBar(-10);
      break;
    default:
      m_dy += moved = m_preview->MoveVertScrollerBar(10);
      break;
  }
  // A full step is 10, so a smaller result is taken as the end of the bar and stops the scrolling.
  // A partial step is still applied to the rectangle.
  if (std::abs(moved) <= 9) m_nDirection = -1;
  if (moved != 0) ResizeTrackerRect(m_nHit, m_dragStart, m_dragCurrent, m_dx, m_dy);
}

void CRectTracker::TimerAction() {
  // The flag keeps a tick that arrives during another one, for instance from within a callback,
  // from scrolling twice.
  if (m_bProcess) return;
  m_bProcess = true;
  m_bToggle = !m_bToggle;
  if (m_bToggle && !m_bScanning && !m_bDeactivated) {
    m_fDashPhase -= 1;
    // The phase runs from 7 down to 0 and round again, matching the 8 pixel dash pattern (5 on, 3
    // off), so the ants march without a jump.
    if (m_fDashPhase < 0) m_fDashPhase = 7;
    Invalidate();
  }
  MoveScrollBar();
  m_bProcess = false;
}

void CRectTracker::Invalidate() {
  if (m_view) HIViewSetNeedsDisplay(m_view, true);
}

void CRectTracker::Draw(CGContextRef context, CGRect clip) {
  if (!context) return;
  CGContextSaveGState(context);
  CGContextSetShouldAntialias(context, false);
  // The clip is set before the translation, so it stays fixed in the view while the rectangle
  // moves with the scroll offset.
  CGContextClipToRect(context, clip);
  CGContextTranslateCTM(context, m_offset.x, m_offset.y);
  CGContextSetLineWidth(context, 1);
  // Opposite sides are drawn in the same direction, left to right and top to bottom, so their
  // dashes march together rather than circling the rectangle.
  auto edges = [&](const Rect& r) {
    CGContextBeginPath(context);
    CGContextMoveToPoint(context, r.left, r.top);  // top
    CGContextAddLineToPoint(context, r.right, r.top);
    CGContextMoveToPoint(context, r.right, r.top);  // right
    CGContextAddLineToPoint(context, r.right, r.bottom);
    CGContextMoveToPoint(context, r.left, r.top);  // left
    CGContextAddLineToPoint(context, r.left, r.bottom);
    CGContextMoveToPoint(context, r.left, r.bottom);  // bottom
    CGContextAddLineToPoint(context, r.right, r.bottom);
    CGContextStrokePath(context);
  };
  // A solid white outline goes under the black dashes, so the gaps show white and the rectangle
  // stays visible on dark and light images.
  CGContextSetRGBStrokeColor(context, 1, 1, 1, 1);
  CGContextSetLineDash(context, 0, nullptr, 0);
  edges(m_rect);
  if (m_bMoving) edges(m_startRect);
  CGContextSetRGBStrokeColor(context, 0, 0, 0, 1);
  static const CGFloat kFine[] = {1, 1}, kAnts[] = {5, 3};
  if (m_bTracking)
    CGContextSetLineDash(context, 1, kFine, 2);
  else
    CGContextSetLineDash(context, m_fDashPhase, kAnts, 2);
  edges(m_rect);
  if (m_bMoving) {
    // During a move the outline of the starting place is drawn too, with a fixed phase so that it
    // stands still.
    CGContextSetLineDash(context, 1, kAnts, 2);
    edges(m_startRect);
  }
  CGContextRestoreGState(context);
}

}  // namespace halvor7twn
