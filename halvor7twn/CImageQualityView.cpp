// The tone-curve view and its markers: values to marker places and back, the curve and the histogram.
#include "halvor7twn/CImageQualityView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace halvor7twn {

// Maps tone-curve levels to marker centres in the view and dragged centres back to levels, and
// paints the result. Layout has to run before places mean anything; levels given earlier are
// stored and placed by it. A press goes from MouseEventHandler to the marker's Track, which
// reports each new centre to ChangeZonePosition, and that hands the level to the owner. Levels
// entered elsewhere arrive through UpdateZonePosition, which moves the marker without calling the
// owner. The two floats here are process-wide and limit one output marker by the other.
float g_oldMax = 255.0f, g_oldMin = 0.0f;

namespace {

struct Limits {
  float low, high;
};
// Indexed by zone id. High and highlight start at 1 while low and shadow stop at 254, so each pair
// can be held one level apart without leaving 0..255.
constexpr Limits kLimits[5] = {{1, 255}, {0, 254}, {0, 254}, {1, 255}, {0.1f, 10}};
constexpr const char* kMarkerFiles[5] = {"HistogramIcon_OutputHigh.png", "HistogramIcon_OutputLow.png",
                                         "HistogramIcon_Shadow.png", "HistogramIcon_HighLight.png",
                                         "HistogramIcon_Gamma.png"};

std::string Whole(float v) { return std::to_string(static_cast<int>(v)); }
float& ZoneValue(scanner::_ToneCurve& c, int zone) {
  switch (zone) {
    case zoneOutputHigh:
      return c.fOutputHigh;
    case zoneOutputLow:
      return c.fOutputLow;
    case zoneShadow:
      return c.fShadow;
    case zoneHighlight:
      return c.fHighlight;
    default:
      return c.fGamma;
  }
}
SInt16 S16(double v) { return static_cast<SInt16>(std::clamp(v, -32768.0, 32767.0)); }
// The right and bottom edges do not belong to the rectangle, so two hit areas that meet at one
// coordinate never both contain it.
bool PtIn(const Rect& r, double x, double y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The pointer is the one Init gave to InstallEventHandler, so the view object has to live as long
// as the handler.
OSStatus DrawHandler(EventHandlerCallRef, EventRef event, void* self) {
  CGContextRef context = nullptr;
  OSStatus err = GetEventParameter(event, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof context,
                                   nullptr, &context);
  if (err != noErr) return err;
  static_cast<CImageQualityView*>(self)->Draw(context);
  return noErr;
}

}  // namespace

// At gamma 2 entry 64 is 255 * sqrt(64 / 255) = 127.75, rounded up to 128: a gamma above 1 lifts
// the middle levels.
std::array<int, 256> ToneCurveTable(double gamma) {
  std::array<int, 256> t{};
  for (int i = 0; i < 256; ++i) {
    double v = std::ceil(255 * std::pow(i / 255.0, 1 / gamma));
    t[i] = static_cast<int>(std::clamp(v, 0.0, 255.0));
  }
  return t;
}

// An unknown id gives -1, which must not be used as an index. Only highlight and gamma change
// places between the two orders.
int FieldOfZone(int zoneId) {
  static constexpr int kFields[5] = {0, 1, 2, 4, 3};  // fields are Max, Min, Shadow, Gamma, Highlight
  return zoneId >= 0 && zoneId < 5 ? kFields[zoneId] : -1;
}

std::optional<std::string> StoreImageQualityValue(scanner::_ImageQuality& quality, int zoneId, float value,
                                                  const std::array<std::string, 5>& shown) {
  // clamp would pass a NaN through, so it is turned away here, before the record changes.
  if (zoneId < 0 || zoneId > 4 || !std::isfinite(value)) return std::nullopt;
  value = std::clamp(value, kLimits[zoneId].low, kLimits[zoneId].high);
  std::string text = Whole(value);
  scanner::_ToneCurve& c = quality.toneCurve[quality.nColorChannel < 4 ? quality.nColorChannel : 0];
  ZoneValue(c, zoneId) = value;
  switch (zoneId) {
    case zoneOutputHigh: {
      g_oldMax = value;
      // The limit is what the Min field shows, read as a whole number; text that is no number
      // counts as 0. With Min showing 50, a value of 40 gives the text 51, while the record and
      // g_oldMax hold 40.
      const int min = std::atoi(shown[FieldOfZone(zoneOutputLow)].c_str());
      if (min >= static_cast<int>(value)) text = std::to_string(min + 1);
      break;
    }
    case zoneOutputLow: {
      g_oldMin = value;
      const int max = std::atoi(shown[FieldOfZone(zoneOutputHigh)].c_str());
      if (max <= static_cast<int>(value)) text = std::to_string(max - 1);
      break;
    }
    case zoneShadow:
      // Compared as whole levels: 100.6 against a highlight of 100.2 counts as equal, so the
      // shadow becomes 99.2 and shows as 99. Here the record changes along with the text.
      if (static_cast<int>(c.fShadow) >= static_cast<int>(c.fHighlight)) {
        c.fShadow = c.fHighlight - 1.0f;
        text = Whole(c.fShadow);
      }
      break;
    case zoneHighlight:
      if (static_cast<int>(c.fHighlight) <= static_cast<int>(c.fShadow)) {
        c.fHighlight = c.fShadow + 1.0f;
        text = Whole(c.fHighlight);
      }
      break;
    default: {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%.2f", value);
      text = buffer;
    }
  }
  return text;
}

// ---- the markers ----

CImageZone::~CImageZone() {
  if (m_pImage) CGImageRelease(m_pImage);
}

void CImageZone::Init(CImageQualityView* owner, HIViewRef view, CGPoint origin, bool horizontal) {
  m_owner = owner;
  m_view = view;
  m_ImageRect.origin = origin;
  m_bHorizontal = horizontal;
}

// The far edges are counted from the truncated near ones: a left of 7.9 and a width of 10.5 give 7
// and 17, not 18.
void CImageZone::SetBoundRect(CGRect bounds, CGRect hit) {
  auto convert = [](CGRect r) {
    const SInt16 left = S16(r.origin.x), top = S16(r.origin.y);
    return Rect{top, left, S16(top + r.size.height), S16(left + r.size.width)};
  };
  m_bounds = convert(bounds);
  m_hit = convert(hit);
}

void CImageZone::Draw(CGContextRef context) const {
  if (m_pImage) HIViewDrawCGImage(context, &m_ImageRect, m_pImage);
}

// An unreadable file leaves the earlier picture and rectangle alone; the old picture is released
// only once its replacement exists.
CGSize CImageZone::LoadImage(const std::string& path) {
  CGImageSourceRef source = path.empty() ? nullptr : CGImageSourceCreateWithURL(path, nullptr);
  CGImageRef image = source ? CGImageSourceCreateImageAtIndex(source, 0, nullptr) : nullptr;
  if (source) CGImageSourceRelease(source);
  if (!image) return CGSizeMake(14, 14);
  if (m_pImage) CGImageRelease(m_pImage);
  m_pImage = image;
  m_ImageRect.size = CGSizeMake(CGImageGetWidth(image), CGImageGetHeight(image));
  return m_ImageRect.size;
}

void CImageZone::ChangeImageRect(CGPoint centre) {
  m_ImageRect.origin =
      CGPointMake(centre.x - m_ImageRect.size.width / 2, centre.y - m_ImageRect.size.height / 2);
}

// Centres the picture on the mouse along its one axis and keeps all of it inside the drag bounds.
// With bounds 16..100 and a picture 14 wide, a mouse at 98 asks for 91 and gets 86. The max covers
// bounds narrower than the picture, since clamp needs low <= high.
void CImageZone::Follow(Point p) {
  CGRect& r = m_ImageRect;
  if (m_bHorizontal)
    r.origin.x = std::clamp(p.h - r.size.width / 2, static_cast<double>(m_bounds.left),
                            std::max<double>(m_bounds.left, m_bounds.right - r.size.width));
  else
    r.origin.y = std::clamp(p.v - r.size.height / 2, static_cast<double>(m_bounds.top),
                            std::max<double>(m_bounds.top, m_bounds.bottom - r.size.height));
  if (m_view) HIViewSetNeedsDisplay(m_view, true);
}

// Loops here until the button is released, so the caller waits for the whole drag.
// ChangeZonePosition can reset the drag bounds between steps, and the next Follow then uses the
// new ones.
bool CImageZone::Track(CGSize viewOrigin, Point mouse) {
  if (!PtIn(m_hit, mouse.h, mouse.v)) return false;
  // TrackMouseLocation answers in the current port's coordinates, so the view's origin is taken
  // off to match the bounds. MouseEventHandler has set the port by then.
  const int ox = std::max(0, static_cast<int>(viewOrigin.width)),
            oy = std::max(0, static_cast<int>(viewOrigin.height));
  Follow(mouse);
  MouseTrackingResult result = kMouseTrackingMouseDown;
  while (result != kMouseTrackingMouseUp) {
    Point where;
    if (TrackMouseLocation(nullptr, &where, &result) != noErr) break;
    where.h = S16(where.h - ox);
    where.v = S16(where.v - oy);
    Follow(where);
    if (m_owner)
      m_owner->ChangeZonePosition(m_zoneId, CGPointMake(m_ImageRect.origin.x + m_ImageRect.size.width / 2,
                                                        m_ImageRect.origin.y + m_ImageRect.size.height / 2));
  }
  // Once for the whole drag, not at each step, and also after a failed tracking call.
  if (m_owner) m_owner->ProcessImageQuality();
  return true;
}

// ---- the view ----

CImageQualityView::CImageQualityView() = default;
CImageQualityView::~CImageQualityView() = default;

void CImageQualityView::Init(ImageQualityOwner* owner, const std::string& resourcesFolder, WindowRef window) {
  m_owner = owner;
  HIViewRef view = nullptr;
  if (!window || HIViewFindByID(HIViewGetRoot(window), HIViewID{FOUR("QUAL"), 300}, &view) != noErr || !view)
    return;
  CGRect bounds{};
  HIViewGetBounds(view, &bounds);
  Layout(owner, resourcesFolder, view, bounds);
  static const EventTypeSpec draw{kEventClassControl, kEventControlDraw};
  InstallEventHandler(GetControlEventTarget(view), DrawHandler, 1, &draw, this, nullptr);
}

// A view of 283 x 286 gives a curve area of 255 x 255, one pixel for each level. Markers are
// created once; a later call keeps the existing ones and their pictures.
void CImageQualityView::Layout(ImageQualityOwner* owner, const std::string& resourcesFolder, HIViewRef view,
                               CGRect b) {
  m_owner = owner;
  m_pHIView = view;
  m_markerArea = CGRectMake(b.origin.x, b.origin.y, b.size.width, b.size.height - 14);
  m_curveRect = CGRectMake(b.origin.x + 22, b.origin.y + 8, b.size.width - 28, b.size.height - 31);
  m_bounds = b;
  m_bLaidOut = true;
  for (int z = 0; z < 5; ++z) {
    if (m_zones[z]) continue;
    m_zones[z] = std::make_unique<CImageZone>(z);
    m_ImageSize[z] =
        m_zones[z]->LoadImage(resourcesFolder.empty() ? "" : resourcesFolder + "/" + kMarkerFiles[z]);
    // Gamma has the highest id and so is placed last, as its place is worked out from the shadow
    // and highlight points.
    SetZonePosition(z, m_fValue[z]);
    const CGPoint c = m_ImageZonePoint[z];
    m_zones[z]->Init(this, view, CGPointMake(c.x - m_ImageSize[z].width / 2, c.y - m_ImageSize[z].height / 2),
                     z > 1);
    m_zones[z]->ChangeImageRect(c);
  }
  // A second pass, because the bounds of a marker depend on the places and sizes of its
  // neighbours.
  for (int z = 0; z < 5; ++z) SetZoneBound(z);
}

void CImageQualityView::SetZonePosition(int zoneId, float value) {
  if (!m_bLaidOut || zoneId < 0 || zoneId > 4) return;
  const CGRect& b = m_bounds;
  const CGSize s = m_ImageSize[zoneId];
  CGPoint& p = m_ImageZonePoint[zoneId];
  switch (zoneId) {
    case zoneOutputHigh:
    case zoneOutputLow:
      p = CGPointMake(b.origin.x + s.width / 2, YOfOutput(value));
      break;
    case zoneShadow:
    case zoneHighlight: {
      double x = XOfInput(value);
      if (zoneId == zoneShadow && x < 0) x = 0;
      p = CGPointMake(x, b.size.height - s.height / 2);
      break;
    }
    default: {
      // The span is cut into two straight halves so that gamma 1 sits in the middle. With shadow
      // at 22 and highlight at 277, half is 126.5: 0.1 lands on 23, 0.55 on 86.25, 1 on 149.5 and
      // 10 on 276.
      const double xs = m_ImageZonePoint[zoneShadow].x, xh = m_ImageZonePoint[zoneHighlight].x;
      const double half = (xh - xs - 2) / 2;
      double x = value < 1.0 ? xs + 1 + half * (value - 0.1) / 0.9 : xs + 1 + half + half * (value - 1.0) / 9;
      if (x <= xs) x = xs + 1;
      if (x >= xh) x = xh;
      p = CGPointMake(x, b.size.height - s.height / 2);
    }
  }
}

// The drag rectangle limits the whole picture during a move, and the hit rectangle decides which
// marker a press takes. Neighbouring hit areas meet halfway between the two centres, so
// overlapping pictures can be told apart. Call it after the points have changed, for the
// neighbours too.
void CImageQualityView::SetZoneBound(int zoneId) {
  if (zoneId < 0 || zoneId > 4 || !m_zones[zoneId]) return;
  const auto& P = m_ImageZonePoint;
  const auto& S = m_ImageSize;
  const CGRect& A = m_markerArea;
  CGRect drag{}, hit{};
  switch (zoneId) {
    case zoneOutputHigh:
      // Ends 1 above the low marker's bottom edge: with pictures 14 high and the low centre at
      // 200, the bound is 206 and the high centre stops at 199.
      drag = CGRectMake(0, 0, S[0].width, P[1].y + S[1].height / 2 - 1);
      hit = CGRectMake(0, 0, S[0].width, (P[0].y + P[1].y) / 2);
      break;
    case zoneOutputLow: {
      const double top = P[0].y - S[0].height / 2 + 1, mid = (P[0].y + P[1].y) / 2;
      drag = CGRectMake(P[1].x - S[1].width / 2, top, S[1].width, A.size.height - top - 1);
      hit = CGRectMake(P[1].x - S[1].width / 2, mid, S[1].width, A.size.height - mid);
      break;
    }
    case zoneShadow: {
      const double left = A.origin.x + 16;
      drag = CGRectMake(left, P[2].y - S[2].height / 2, P[4].x + S[4].width / 2 - left, S[2].height);
      hit = CGRectMake(left, P[2].y - S[2].height / 2, (P[2].x + P[4].x) / 2 - left, S[2].height);
      break;
    }
    case zoneHighlight: {
      const double left = P[4].x - S[4].width / 2 + 1, mid = (P[3].x + P[4].x) / 2;
      drag = CGRectMake(left, P[3].y - S[3].height / 2, A.size.width - left + 2, S[3].height);
      hit = CGRectMake(mid, P[3].y - S[3].height / 2, A.size.width - mid, S[3].height);
      break;
    }
    default: {
      const double left = P[2].x - S[2].width / 2 + 1;
      drag = CGRectMake(left, P[4].y - S[4].height / 2, P[3].x + S[3].width / 2 - 1 - left, S[4].height);
      // This width makes the area end where the highlight's begins: points 22, 150 and 277 give a
      // start of 86 and an end of 213.5, the middle of 150 and 277.
      hit = CGRectMake((P[2].x + P[4].x) / 2, P[4].y - S[4].height / 2, (P[3].x - P[2].x) / 2, S[4].height);
    }
  }
  m_zones[zoneId]->SetBoundRect(drag, hit);
}

void CImageQualityView::MoveZoneImage(int zoneId) {
  if (m_zones[zoneId]) m_zones[zoneId]->ChangeImageRect(m_ImageZonePoint[zoneId]);
}

// The level is stored even before Layout. The owner is not told, so it can call this from its own
// setter without going round in a loop.
void CImageQualityView::UpdateZonePosition(int zoneId, float value) {
  if (zoneId < 0 || zoneId > 4 || !std::isfinite(value)) return;
  switch (zoneId) {
    case zoneOutputHigh:
    case zoneOutputLow:
      (zoneId == zoneOutputHigh ? g_oldMax : g_oldMin) = value;
      SetZonePosition(zoneId, value);
      SetZoneBound(zoneOutputHigh);
      SetZoneBound(zoneOutputLow);
      break;
    case zoneShadow:
    case zoneHighlight:
      SetZonePosition(zoneId, value);
      // Gamma keeps its level and so has to move with the span, after the neighbour has its new
      // point and before the bounds are taken.
      SetZonePosition(zoneGamma, m_fValue[zoneGamma]);
      MoveZoneImage(zoneGamma);
      SetZoneBound(zoneShadow);
      SetZoneBound(zoneGamma);
      SetZoneBound(zoneHighlight);
      break;
    default:
      SetZonePosition(zoneId, value);
      SetZoneBound(zoneShadow);
      SetZoneBound(zoneHighlight);
      SetZoneBound(zoneGamma);
  }
  m_fValue[zoneId] = value;
  if (m_pHIView) {
    MoveZoneImage(zoneId);
    HIViewSetNeedsDisplay(m_pHIView, true);
  }
}

void CImageQualityView::ChangeZonePosition(int zoneId, CGPoint p) {
  const CGRect& r = m_curveRect;
  if (zoneId < 0 || zoneId > 4 || !m_bLaidOut || r.size.width <= 0 || r.size.height <= 0) return;
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  // Copied before the new centre is written, because the sums below need both points as they were;
  // gx is a reference and changes the stored point.
  const double sx = m_ImageZonePoint[zoneShadow].x, hx = m_ImageZonePoint[zoneHighlight].x;
  double& gx = m_ImageZonePoint[zoneGamma].x;
  m_ImageZonePoint[zoneId] = p;
  double v = 0;
  switch (zoneId) {
    case zoneOutputHigh:
    case zoneOutputLow: {
      const double raw = 255 - 255 * (p.y - r.origin.y) / r.size.height;
      SetZonePosition(zoneId, static_cast<float>(raw));
      SetZoneBound(zoneOutputHigh);
      SetZoneBound(zoneOutputLow);
      if (zoneId == zoneOutputHigh) {
        // A raw level of 200 becomes 198, while 253 and above are not lowered; the result stays at
        // least one above the low level.
        v = std::max(std::min(raw < 253 ? raw - 2 : raw, 255.0), g_oldMin + 1.0);
      } else {
        v = std::min(raw > 0 ? raw + 1 : raw, g_oldMax - 1.0);
        if (v < 2) v = 0;
      }
      break;
    }
    case zoneShadow:
    case zoneHighlight:
      // The gamma marker keeps its fraction of the span between the old shadow and highlight.
      if (hx - sx > 0) {
        if (zoneId == zoneShadow) {
          // With shadow 22, gamma 122 and highlight 222, a shadow dragged to 62 puts gamma at (100
          // * 222 + 100 * 62) / 200 = 142, still halfway.
          gx = ((gx - sx) * hx + (hx - gx) * p.x) / (hx - sx);
          if (gx == p.x) gx = p.x + 1;
          gx = std::min(gx, hx);
        } else {
          gx = ((gx - sx) * p.x + (hx - gx) * sx) / (hx - sx);
          if (gx == p.x) gx = p.x - 1;
          gx = std::max(gx, sx);
        }
        MoveZoneImage(zoneGamma);
      }
      v = (p.x - r.origin.x) * 255 / r.size.width;
      SetZonePosition(zoneId, static_cast<float>(v));
      SetZoneBound(zoneShadow);
      SetZoneBound(zoneGamma);
      SetZoneBound(zoneHighlight);
      break;
    default: {
      // The distances to the two neighbours less a margin, and their mean. With shadow 22 and
      // highlight 225, m is 100: a centre at 73 has a = 50 and gives 0.55, one at 173 has a = 150
      // and gives 5.5.
      const double a = p.x - sx - 1, b = hx - p.x - 2, m = (a + b) / 2;
      // Shadow and highlight 3 pixels apart or less leave no span to map: the gamma keeps its value.
      if (!(m > 0)) {
        SetZonePosition(zoneGamma, m_fValue[zoneGamma]);
        MoveZoneImage(zoneGamma);
        return;
      }
      v = b > a ? 0.1 + 0.9 * a / m : 1 + 9 * (a - m) / m;
      SetZonePosition(zoneGamma, static_cast<float>(v));
      SetZoneBound(zoneShadow);
      SetZoneBound(zoneHighlight);
      SetZoneBound(zoneGamma);
    }
  }
  if (!std::isfinite(v)) return;
  m_fValue[zoneId] = static_cast<float>(v);
  if (m_owner) m_owner->SetImageQualityValue(zoneId, static_cast<float>(v), true);
}

// The flag turns away presses that arrive while a marker's Track is still looping.
OSStatus CImageQualityView::MouseEventHandler(WindowRef window, UInt32 kind) {
  if (m_bTracking || !window || kind != 1) return eventNotHandledErr;
  m_bTracking = true;
  // The mouse in the window's content, then in the view (content coordinates start below the title bar).
  SetPort(GetWindowPort(window));
  Point mouse;
  GetMouse(&mouse);
  CGRect frame{};
  if (m_pHIView) {
    HIViewGetBounds(m_pHIView, &frame);
    HIViewConvertRect(&frame, m_pHIView, nullptr);
  }
  const Point inView{static_cast<SInt16>(mouse.v - frame.origin.y),
                     static_cast<SInt16>(mouse.h - frame.origin.x)};
  for (auto& zone : m_zones)
    if (zone && zone->Track(CGSizeMake(frame.origin.x, frame.origin.y), inView)) break;
  m_bTracking = false;
  return eventNotHandledErr;
}

void CImageQualityView::UpdateImageQualityView() {
  if (m_pHIView) HIViewSetNeedsDisplay(m_pHIView, true);
}

void CImageQualityView::ProcessImageQuality() {
  if (m_owner) m_owner->ProcessImageQuality();
}

// Paints from back to front: ground, histogram, edges, curve, markers. The curve comes from the
// owner's record and not from m_fValue, so a new level shows in it only after the owner has stored
// it.
void CImageQualityView::Draw(CGContextRef c) {
  if (!c) return;
  const CGRect& r = m_curveRect;
  CGContextSaveGState(c);
  CGContextSetShouldAntialias(c, false);
  CGContextSetRGBFillColor(c, 1, 1, 1, 1);
  CGContextFillRect(c, m_bounds);
  CGContextSetLineWidth(c, 1);
  const scanner::_ImageQuality* quality = m_owner ? &m_owner->Settings().imageQuality : nullptr;
  const int channel = quality && quality->nColorChannel < 4 ? quality->nColorChannel : 0;
  const std::uint32_t* counts = m_owner ? m_owner->GetGraysValues() : nullptr;
  if (counts && m_owner->Settings().basicScanning.nScanSource == 0) {
    const std::uint32_t m = *std::max_element(counts, counts + 256);
    if (m >= 1) {
      static constexpr double kColours[4][3] = {{0.7, 0.7, 0.7}, {0.7, 0, 0}, {0, 0.7, 0}, {0, 0, 0.7}};
      CGContextSetRGBStrokeColor(c, kColours[channel][0], kColours[channel][1], kColours[channel][2], 1);
      // The bars keep 2 pixels from either side: a width of 255 makes step 251, and bar 128 goes
      // to 128 * 251 / 255 = 125 in whole numbers, plus 2.
      const long step = static_cast<long>(r.size.width - 4), h = static_cast<long>(r.size.height);
      const double bottom = r.origin.y + r.size.height;
      CGContextBeginPath(c);
      for (int i = 0; i < 256; ++i) {
        if (!counts[i]) continue;
        const double x = r.origin.x + (i * step) / 255 + 2;
        CGContextMoveToPoint(c, x, bottom);
        CGContextAddLineToPoint(c, x, bottom - static_cast<double>(h * counts[i] / m));
      }
      CGContextStrokePath(c);
    }
  }
  const double left = r.origin.x, top = r.origin.y, right = left + r.size.width, bottom = top + r.size.height;
  auto line = [&](double gray, double x0, double y0, double x1, double y1) {
    CGContextSetGrayStrokeColor(c, gray, 1);
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, x0, y0);
    CGContextAddLineToPoint(c, x1, y1);
    CGContextStrokePath(c);
  };
  line(0.45, left - 1, top - 1, right, top - 1);
  line(0.45, left - 1, top - 1, left - 1, bottom);
  line(0.25, left, top, right, top);
  line(0.25, left, top, left, bottom);
  line(0.84, right, top, right, bottom);
  line(0.84, left, bottom, right, bottom);

  scanner::_ToneCurve curve{255, 0, 0, 255, 1};
  if (quality) curve = quality->toneCurve[channel];
  const double yHigh = YOfOutput(curve.fOutputHigh), yLow = YOfOutput(curve.fOutputLow);
  const double xS = XOfInput(curve.fShadow), xH = XOfInput(curve.fHighlight);
  const std::array<int, 256> table = ToneCurveTable(curve.fGamma);
  std::array<CGPoint, 128> points{};
  // Every second table entry gives a point, stretched over shadow to highlight and low to high;
  // the small offsets keep the line just inside those levels.
  for (int k = 0; k < 128; ++k) {
    const int i = 2 * k;
    double x = xS + i * (xH - xS) / 255;
    if (x <= xS) x = xS + 1;
    if (x > xH) x = xH - 0.5;
    double y = yLow - 0.5 - table[i] * (yLow - yHigh) / 255;
    if (y <= yHigh) y = yHigh + 0.5;
    points[k] = CGPointMake(x, y);
  }
  // The last entry taken is 254, so the end point is set outright to meet the flat part that
  // follows.
  points[127] = CGPointMake(xH, yHigh);
  CGContextSetRGBStrokeColor(c, 0, 0, 0, 1);
  CGContextBeginPath(c);
  CGContextMoveToPoint(c, left, yLow);
  CGContextAddLineToPoint(c, xS, yLow);
  CGContextAddLines(c, points.data(), points.size());
  CGContextMoveToPoint(c, xH, yHigh);
  CGContextAddLineToPoint(c, right, yHigh);
  CGContextStrokePath(c);
  CGContextSetShouldAntialias(c, true);
  CGContextRestoreGState(c);
  for (const auto& zone : m_zones)
    if (zone) zone->Draw(c);
}

}  // namespace halvor7twn
