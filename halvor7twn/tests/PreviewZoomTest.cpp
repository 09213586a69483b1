// The preview's zoom and scroll bars: bounds, the fixed clicked point, ranges and the bar parts.
#include <gtest/gtest.h>

#include "halvor7twn/PreviewZoom.h"

using namespace halvor7twn;

namespace {

TEST(PreviewZoomTest, StepsStopAtTheirBoundsAndKeepTheClickedPoint) {
  PreviewZoom zoom(425, 585);
  zoom.Reset();
  EXPECT_EQ(zoom.Horizontal().maximum, 0) << "nothing to scroll at zoom 1";
  EXPECT_EQ(zoom.Reduce({300, 200}), 1);
  EXPECT_FALSE(zoom.Limit()) << "a step that does nothing sets no limit";
  // Page point under the anchor: (anchor - offset) / scale.
  const Point anchor{300, 200};
  for (int s = 2; s <= 8; ++s) {
    const double before = (anchor.h - zoom.OffsetX()) / zoom.Scale();
    ASSERT_EQ(zoom.Enlarge(anchor), s);
    const double after = (anchor.h - zoom.OffsetX()) / zoom.Scale();
    if (-zoom.OffsetX() < zoom.Horizontal().maximum) {
      EXPECT_NEAR(after, before, 1.0) << "zoom " << s;
    }
    EXPECT_EQ(zoom.Horizontal().maximum, 425 * (s - 1));
    EXPECT_EQ(zoom.Limit(), s == 8);
  }
  EXPECT_EQ(zoom.Enlarge(anchor), 8) << "Enlarge at 8 changes nothing";
  // A point at the far right edge: the offset reaches the new maximum and stops there.
  PreviewZoom edge(425, 585);
  edge.Reset();
  edge.Enlarge({600, 0});  // Points are {v, h}: the bottom edge, the left edge
  EXPECT_EQ(edge.OffsetY(), -edge.Vertical().maximum) << "stopped at the bottom bound";
  EXPECT_EQ(edge.OffsetX(), 0) << "the left edge stays";

  PreviewZoom feeder(425, 585);
  feeder.SetSource(1);
  feeder.Reset();
  EXPECT_EQ(feeder.Horizontal().maximum, 0);
  feeder.Enlarge({0, 0});
  EXPECT_EQ(feeder.Horizontal().maximum, feeder.VisibleWidth() * 2 - 425) << "visible x zoom - base";
}

TEST(PreviewZoomTest, BarPartsMoveWithinTheRange) {
  struct Case {
    ControlPartCode part;
    int value, expected;
  } cases[] = {{20, 100, -5},   {20, 3, -3},     {20, 0, 0},     {21, 100, 5},   {21, 848, 2},  {21, 850, 0},
               {22, 500, -424}, {22, 100, -100}, {23, 100, 424}, {23, 700, 150}, {129, 100, 0}, {1, 100, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(ScrollDelta(c.part, ScrollAxis{c.value, 0, 850, 425}), c.expected)
        << c.part << " at " << c.value;

  PreviewZoom zoom(425, 585);
  zoom.Reset();
  zoom.Enlarge({0, 0});
  zoom.Enlarge({0, 0});  // zoom 3: 850 to scroll
  zoom.Action(true, 21);
  EXPECT_EQ(zoom.Horizontal().value, 5);
  EXPECT_EQ(zoom.OffsetX(), -5);
  zoom.Action(true, 23);
  EXPECT_EQ(zoom.Horizontal().value, 429);
  zoom.Horizontal().value = 600;  // the thumb dragged there
  zoom.Action(true, 129);
  EXPECT_EQ(zoom.OffsetX(), -600);
  EXPECT_EQ(zoom.MoveHorizScrollerBar(300), 250) << "only to the bar's end";
  EXPECT_EQ(zoom.OffsetX(), -850);
  EXPECT_EQ(zoom.MoveHorizScrollerBar(10), 0);
}

}  // namespace
