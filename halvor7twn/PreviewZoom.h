// The preview's zoom (1x to 8x) and scroll bars: ranges, the offset that keeps a clicked point, arrows.
#pragma once

#include "carbon/Carbon.h"

namespace halvor7twn {

// One scroll bar as the preview keeps it.
struct ScrollAxis {
  int value = 0, minimum = 0, maximum = 0, page = 0;
};

// The delta a press on a bar part gives: arrows 5 pixels, pages the page less one, within the range
// (parts 20 up/left, 21 down/right, 22 page up/left, 23 page down/right; others 0).
int ScrollDelta(ControlPartCode part, const ScrollAxis& bar);

// The page area's zoom and scroll offset for the current source.
class PreviewZoom {
 public:
  PreviewZoom(int baseWidth, int baseHeight) : m_baseWidth(baseWidth), m_baseHeight(baseHeight) {}
  // 0 glass, 1 feeder (8.5 in of the glass's 10.18).
  void SetSource(int source) { m_source = source; }
  // One zoom step about the point (view coordinates); the new scale (unchanged at the bound).
  float Enlarge(Point anchor);
  float Reduce(Point anchor);
  // Back to zoom 1 and no offset (a new preview).
  void Reset();
  // Lays both bars for the scale, keeping the anchor's page point under it within the range.
  void SetScrollBar(Point anchor);
  // A press on a bar part (129: the thumb, already at its new value); the offset follows.
  void Action(bool horizontal, ControlPartCode part);
  // Moves a bar by the pixels given within its range; the distance moved.
  int MoveHorizScrollerBar(int delta);
  int MoveVertScrollerBar(int delta);
  float Scale() const { return m_scale; }
  bool Limit() const { return m_bLimit; }
  double OffsetX() const { return m_offsetX; }
  double OffsetY() const { return m_offsetY; }
  const ScrollAxis& Horizontal() const { return m_h; }
  const ScrollAxis& Vertical() const { return m_v; }
  ScrollAxis& Horizontal() { return m_h; }
  ScrollAxis& Vertical() { return m_v; }
  int VisibleWidth() const;

 private:
  int Move(ScrollAxis& bar, double& offset, int delta);
  int m_baseWidth, m_baseHeight, m_source = 0;
  float m_scale = 1;
  bool m_bLimit = false;
  double m_offsetX = 0, m_offsetY = 0;
  ScrollAxis m_h, m_v;
};

}  // namespace halvor7twn
