// The preview's rulers: the graduations of each unit and zoom, and their drawing.
#include "halvor7twn/CRuler.h"

#include <string>

namespace halvor7twn {

// Works out where tick marks, major marks and labels fall along two rulers and paints them with
// Core Graphics. Draw calls Scale once for each direction, with the same zoom and offset, and
// turns the returned positions into lines and text; Scale itself draws nothing. Init supplies the
// page size, the band and the settings pointer. Feeder reads that pointer again at each call, so a
// new scan source shows at the next drawing and the settings must outlive this object.
void CRuler::Init(HIViewRef view, float thickness, float pageWidth, float pageHeight,
                  const scanner::_MainSetting* settings) {
  m_view = view;
  m_fBand = thickness - 1;
  m_fPageWidth = pageWidth;
  m_fPageHeight = pageHeight;
  m_pSettings = settings;
}

void CRuler::ChangeRuler(int unit, int resolution) {
  m_nUnit = unit;
  m_nResolution = resolution;
}

RulerScale CRuler::Scale(bool horizontal, int unit, float s, float ox, float oy) const {
  RulerScale r;
  if (unit < 0 || unit > 3) return r;
  const bool feeder = Feeder();
  const double b = m_fBand, H = m_fPageHeight;
  // The width is cut to whole pixels, and for the feeder first reduced: 510 * 85 / 101.8 = 425.8
  // gives 425. Draw derives the same width for its bands, so the two must change together.
  const double wp = feeder ? static_cast<int>(m_fPageWidth * 85 / 101.8) : static_cast<int>(m_fPageWidth);
  const double origin = horizontal ? ox + b + 2.5 : oy + b + 2.5;
  // Pixels per tenth of an inch and per millimetre along this ruler.
  const double tenth = horizontal ? wp * s / 85 : s * H / (feeder ? 140.0 : 116.9);
  const double mm = horizontal ? wp * s / 215.9 : s * H / (feeder ? 355.6 : 296.926);
  // Whole half inches that fit the length: 8.5 in gives 17, the feeder's 14 in gives 28, the
  // glass's 11.69 in gives 23.
  const int halfInches = horizontal ? 17 : (feeder ? 28 : 23);
  auto tick = [&](double p, bool long_) { (long_ ? r.longTicks : r.shortTicks).push_back(p); };
  if (unit == 0 || unit == 3) {
    for (int k = 1; k <= halfInches; ++k) tick(origin + 5 * tenth * k, k % 2 == 0);
  } else {
    // Steps of 5 mm that fit: 215.9 / 5 gives 43, 355.6 / 5 gives 71, 296.926 / 5 gives 59. Even
    // steps, the whole centimetres, get the long tick.
    const int count = horizontal ? 43 : (feeder ? 71 : 59);
    for (int k = 1; k <= count; ++k) tick(origin + 5 * mm * k, k % 2 == 0);
  }
  auto label = [&](double p, long value, long limit) {
    if (value <= limit) r.labels.push_back({p, std::to_string(value)});
  };
  if (unit == 0) {
    // Major marks stand two inches apart, while the labels below come at every inch.
    for (int j = 1; j <= halfInches / 4; ++j) r.majors.push_back(origin + 20 * tenth * j);
    // Whole inches of the page: 8 across, 11 down the glass, 13 down the feeder (its 28th half inch is
    // the page's end).
    const int inches = horizontal ? 8 : (feeder ? 13 : 11);
    for (int j = 1; j <= inches; ++j) label(origin + 10 * tenth * j, j, 99999);
  } else if (unit == 1 || unit == 2) {
    const int ticks = horizontal ? 43 : (feeder ? 71 : 59);
    const int spacing = s <= 1 ? 50 : s < 4 ? 20 : 10;
    // The count is the 5 mm ticks divided by the ticks per major mark. On the glass at zoom 1 that
    // is 59 / 10 = 5 marks, at 50 to 250 mm; at zoom 2 it is 59 / 4 = 14, the last at 280 mm.
    const int count = horizontal ? (s <= 1 ? 4 : s < 4 ? 10 : 21) : ticks / (s <= 1 ? 10 : s < 4 ? 4 : 2);
    for (int j = 1; j <= count; ++j) {
      const double p = origin + mm * spacing * j;
      r.majors.push_back(p);
      const long cm = static_cast<long>(spacing / 10) * j;
      label(p, unit == 2 ? cm * 10 : cm, horizontal ? 99999 : 999);
    }
  } else {
    const bool two = s <= 1;
    const int count = horizontal ? (two ? 4 : 8) : halfInches / (two ? 4 : 2);
    for (int j = 1; j <= count; ++j) {
      const double p = origin + (two ? 20 : 10) * tenth * j;
      r.majors.push_back(p);
      // The label is the scan pixel at that inch: at 300 dpi and zoom 1 the marks read 600, 1200
      // and so on. A value above the limit loses its text but keeps its mark.
      label(p, static_cast<long>(two ? 2 : 1) * m_nResolution * j, 99999);
    }
  }
  return r;
}

// Relies on the font and text mode Draw has already set in the context.
void CRuler::CornerLabel(CGContextRef c, int unit) const {
  static const char* const kNames[4] = {"in", "cm", "mm", "px"};
  if (unit < 0 || unit > 3) return;
  CGContextSetRGBFillColor(c, 0, 0, 0, 1);
  CGContextShowTextAtPoint(c, unit == 2 ? 3 : 6, 13, kNames[unit], 2);
}

void CRuler::Draw(CGContextRef c, int unit, float s, float ox, float oy) const {
  if (!c) return;
  const double b = m_fBand, W = m_fPageWidth, H = m_fPageHeight;
  const double wp = Feeder() ? static_cast<int>(W * 85 / 101.8) : static_cast<int>(W);
  // Clipping can only shrink within a saved state, so each of the two clips below gets its own
  // nested save and restore inside this one.
  CGContextSaveGState(c);
  CGContextSetShouldAntialias(c, false);
  CGContextSelectFont(c, "Times-Roman", 10, kCGEncodingMacRoman);
  CGContextSetTextDrawingMode(c, kCGTextFill);
  CGContextSaveGState(c);
  const CGRect bands[2] = {CGRectMake(0, 0, W + 22, 20), CGRectMake(0, 19, 20, H + 3)};
  CGContextClipToRects(c, bands, 2);
  CGContextSetLineWidth(c, 1);
  for (CGRect band :
       {CGRectMake(1 + ox, 1, b + 1 + wp * s, b), CGRectMake(1, 1 + oy, b - 1, s * H + b + 2)}) {
    CGContextSetRGBFillColor(c, 0.776, 0.776, 0.737, 1);
    CGContextFillRect(c, band);
    CGContextSetRGBStrokeColor(c, 0, 0, 0, 1);
    CGContextStrokeRect(c, band);
  }
  // The corner shows the stored unit while the graduations follow the argument; they agree only if
  // the caller passes the unit it gave ChangeRuler.
  CornerLabel(c, m_nUnit);
  CGContextRestoreGState(c);

  CGContextSaveGState(c);
  // This clip leaves out the corner square, so ticks and labels scrolled towards it cannot run
  // over the unit name.
  const CGRect rulers[2] = {CGRectMake(b + 1, 1, W, b - 1), CGRectMake(1, b + 1, b - 1, H)};
  CGContextClipToRects(c, rulers, 2);
  auto line = [&](double x0, double y0, double x1, double y1) {
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, x0, y0);
    CGContextAddLineToPoint(c, x1, y1);
    CGContextStrokePath(c);
  };
  CGContextSetRGBStrokeColor(c, 1, 1, 1, 1);
  line(2 + ox, 2, ox + b + 1 + wp * s, 2);
  line(b + 1, 2, b + 1, b);
  line(2, oy + 2, 2, oy + s * H + b + 2);
  line(2 + ox, b + 2, b - 1, b + 2);
  if (unit >= 0 && unit <= 3) {
    for (bool horizontal : {true, false}) {
      const RulerScale r = Scale(horizontal, unit, s, ox, oy);
      // Ticks grow outward from the band's inner edge. Major marks are white and shifted by one
      // pixel, so they lie beside the black long tick at the same place.
      auto tick = [&](double p, double length, double shift) {
        if (horizontal)
          line(p + shift, b, p + shift, b - length);
        else
          line(b, p + shift, b - length, p + shift);
      };
      CGContextSetRGBStrokeColor(c, 0, 0, 0, 1);
      for (double p : r.shortTicks) tick(p, 2, 0);
      for (double p : r.longTicks) tick(p, 5, 0);
      CGContextSetRGBStrokeColor(c, 1, 1, 1, 1);
      for (double p : r.majors) tick(p, 5, 1);
      CGContextSetRGBFillColor(c, 0, 0, 0, 1);
      for (const RulerScale::Label& l : r.labels) {
        const std::size_t digits = l.text.size();
        if (horizontal) {
          static constexpr double kShift[6] = {0, 0, 3, 6, 10, 14};
          // Longer numbers start further left to stay near their tick: "600" at position 122.5
          // starts at 122.5 - 2 - 6 = 114.5. The index stops at 5, the table's last entry.
          const double shift = unit == 3     ? kShift[digits < 6 ? digits : 5]
                               : digits == 1 ? 0
                               : digits == 2 ? 3
                                             : 6;
          CGContextShowTextAtPoint(c, l.position - 2 - shift, b - 8, l.text.data(), digits);
        } else {
          // A column of single digits, 10 pixels apart, centred on the label's place + 3.
          const double first = l.position + 3 - 5.0 * (static_cast<double>(digits) - 1);
          // For "300" at position 122.5 the digits go to 115.5, 125.5 and 135.5.
          for (std::size_t d = 0; d < digits; ++d)
            CGContextShowTextAtPoint(c, 6, first + 10.0 * d, l.text.data() + d, 1);
        }
      }
    }
    CornerLabel(c, unit);
  }
  CGContextRestoreGState(c);
  CGContextRestoreGState(c);
}

}  // namespace halvor7twn
