// The preview's zoom steps, scroll ranges and scroll bar parts.
#include "halvor7twn/PreviewZoom.h"

#include <algorithm>

namespace halvor7twn {

// The step is cut to the distance left: at value 3 with minimum 0, part 20 gives -3. With value
// 100, maximum 300 and page 638, part 23 gives 200 and not 637. At the end of the range the result
// is 0.
int ScrollDelta(ControlPartCode part, const ScrollAxis& b) {
  switch (part) {
    case 20:
      return b.value > b.minimum ? -std::min(5, b.value - b.minimum) : 0;
    case 21:
      return b.value < b.maximum ? std::min(5, b.maximum - b.value) : 0;
    case 22:
      return b.value > b.minimum ? -std::min(b.value - b.minimum, b.page - 1) : 0;
    case 23:
      return b.value < b.maximum ? std::min(b.maximum - b.value, b.page - 1) : 0;
    default:
      return 0;
  }
}

int PreviewZoom::VisibleWidth() const {
  // The feeder's share of the glass width: a base of 638 gives 532 visible pixels.
  return m_source == 1 ? static_cast<int>(m_baseWidth * 85 / 101.8) : m_baseWidth;
}

float PreviewZoom::Enlarge(Point anchor) {
  if (m_scale >= 8) return m_scale;
  m_scale += 1;
  // The flag tells whether the last step reached its bound, here 8 and in Reduce 1, so one step
  // away from a bound clears it.
  m_bLimit = m_scale >= 8;
  SetScrollBar(anchor);
  return m_scale;
}

float PreviewZoom::Reduce(Point anchor) {
  if (m_scale <= 1) return m_scale;
  m_scale -= 1;
  m_bLimit = m_scale <= 1;
  SetScrollBar(anchor);
  return m_scale;
}

void PreviewZoom::Reset() {
  m_scale = 1;
  m_bLimit = false;
  m_offsetX = m_offsetY = 0;
  SetScrollBar({0, 0});
}

void PreviewZoom::SetScrollBar(Point anchor) {
  const int visibleW = VisibleWidth(), visibleH = m_baseHeight;
  auto lay = [&](ScrollAxis& bar, double& offset, int visible, int base, double at) {
    // The page's old size on screen must be taken before the maximum is overwritten, because the
    // ratio of new to old size moves the anchor's page point.
    const double oldExtent = bar.maximum + visible;
    int newMax = static_cast<int>(visible * (m_scale - 1));
    if (m_scale > 1) newMax -= base - visible;
    newMax = std::max(newMax, 0);
    bar.maximum = newMax;
    // Glass of width 638 going from 1x to 2x about 100: the extent grows from 638 to 1276, so x is
    // 100 - 100 * 2 = -100 and the bar's value becomes 100.
    double x = oldExtent > 0 ? at + (offset - at) * (newMax + visible) / oldExtent : 0;
    x = std::clamp(x, static_cast<double>(-newMax), static_cast<double>(-bar.minimum));
    offset = x;
    bar.value = static_cast<int>(-x);
  };
  lay(m_h, m_offsetX, visibleW, m_baseWidth, anchor.h);
  lay(m_v, m_offsetY, visibleH, visibleH, anchor.v);
  m_h.page = m_baseWidth;
  m_v.page = visibleH;
}

void PreviewZoom::Action(bool horizontal, ControlPartCode part) {
  ScrollAxis& bar = horizontal ? m_h : m_v;
  double& offset = horizontal ? m_offsetX : m_offsetY;
  if (part == 129) {
    offset = bar.minimum - bar.value;
    return;
  }
  // A copy takes the visible width as its page, so a feeder page step is 531 for a base of 638
  // while the bar's stored page is left alone.
  ScrollAxis paged = bar;
  paged.page = horizontal ? VisibleWidth() : m_baseHeight;
  const int delta = ScrollDelta(part, paged);
  if (delta == 0) return;
  bar.value += delta;
  // Subtracting keeps any fraction SetScrollBar left in the offset, which the whole-number value
  // has lost.
  offset -= delta;
}

// Answers what the range allowed: from 95 with maximum 100, a delta of 20 moves 5.
int PreviewZoom::Move(ScrollAxis& bar, double& offset, int delta) {
  const int before = bar.value;
  bar.value = std::clamp(bar.value + delta, bar.minimum, bar.maximum);
  offset = -bar.value;
  return bar.value - before;
}

int PreviewZoom::MoveHorizScrollerBar(int delta) { return Move(m_h, m_offsetX, delta); }
int PreviewZoom::MoveVertScrollerBar(int delta) { return Move(m_v, m_offsetY, delta); }

}  // namespace halvor7twn
