// The scan-area tracker: zones and pixels both ways, rounding, hit test, drag steps, auto-scroll, ants.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "carbon/CarbonImages.h"
#include "core/date.h"
#include "core/runloop.h"
#include "halvor7twn/CRectTracker.h"
#include "ui/Robot.h"

using halvor7twn::CRectTracker;

namespace {

// The page area the preview gives its tracker for the 449 x 609 view: 425 x 585 pixels.
constexpr Rect kBounds{22, 21, 607, 446};

// Records the tracker's callbacks in the order they come, so a test can check which were made and
// in what sequence, not only that they happened.
struct Owner : halvor7twn::PreviewOwner {
  std::vector<std::string> calls;
  void CalculateScanSize() override { calls.push_back("size"); }
  void ChangeToCustomSize() override { calls.push_back("custom"); }
};

// Scroll bars of a given range that move the tracker's offset as the preview's do.
struct Scroller : halvor7twn::TrackerScroller {
  // Must point at the tracker under test before a drag starts, because the horizontal scroll call
  // uses it without a null check.
  CRectTracker* tracker = nullptr;
  int h = 0, maxH = 0;
  // Each horizontal request is logged with the tracker's right edge as it stood before that
  // scroll, so the two lists pair up index by index.
  std::vector<int> asked, rights;
  // Returns the distance really moved, which is shorter than the request at the end of the range:
  // with maxH 25, three requests of 10 give 10, 10 and 5. The offset is the negated bar value,
  // since the page slides left as the bar moves right.
  int MoveHorizScrollerBar(int delta) override {
    asked.push_back(delta);
    rights.push_back(tracker->GetRect().right);
    int before = h;
    h = std::clamp(h + delta, 0, maxH);
    tracker->SetOffset(CGPointMake(-h, 0));
    return h - before;
  }
  int MoveVertScrollerBar(int) override { return 0; }
};

class RectTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override { tracker.Init(&owner, nullptr, kBounds); }
  Owner owner;
  CRectTracker tracker;
};

// Converts inches to pixels and back. The scale is set before the zone because the rectangle's
// pixels depend on it; the zero-length step on corner 2 then recomputes the zone from that
// rectangle.
void RoundTrip(CRectTracker& t, int source, float scale, float width, float height) {
  t.SetScale(scale);
  t.SetTrackerZone(source, 0, 0, 0, width, height);
  t.BeginTrack();
  t.ResizeTrackerRect(2, {}, {}, 0, 0);  // a corner step of nothing re-reads both sizes
}

TEST_F(RectTrackerTest, ZonesBecomeRectanglesAndBackForGlassAndFeeder) {
  // The tolerance follows the rounding step of the sizes: 0.04 in at zoom 1, where one pixel on
  // the glass is already 0.02 in, and 0.01 in at zoom 3.
  struct Case {
    int source;
    float scale, width, height, tolerance;
  } cases[] = {{0, 1, 210 / 25.4f, 297 / 25.4f, 0.04f},
               {0, 3, 210 / 25.4f, 297 / 25.4f, 0.01f},
               {1, 1, 8.5f, 14.0f, 0.04f},
               {1, 3, 8.5f, 14.0f, 0.01f}};
  for (const Case& c : cases) {
    CRectTracker t;
    t.Init(nullptr, nullptr, kBounds);
    RoundTrip(t, c.source, c.scale, c.width, c.height);
    const CGRect& z = t.Zone(c.source);
    SCOPED_TRACE(::testing::Message() << "source " << c.source << " zoom " << c.scale);
    EXPECT_NEAR(z.size.width, c.width, c.tolerance);
    EXPECT_NEAR(z.size.height, c.height, c.tolerance);
    EXPECT_NEAR(z.origin.x, 0, 1e-6);
    // 50 pixels an inch on the glass; the feeder's 8.5 in take 85/101.8 of the glass's width.
    const double perInch = c.source == 1 ? 425 * 85 / 101.8 / 8.5 : 50;
    // Checks the pixel side separately, since two wrong conversions could cancel out in the round
    // trip. A 210 mm width is 8.27 in, so about 413 pixels at zoom 1.
    EXPECT_NEAR(t.GetRect().right - t.GetRect().left, perInch * c.scale * c.width, 1.0 * c.scale);
  }
  CRectTracker feeder;
  feeder.Init(nullptr, nullptr, kBounds);
  feeder.SetTrackerZone(1, 7, 0, 0, 8.5f, 14);
  // The feeder's page is about 355 pixels wide against 425 for the glass, so it ends near 375.9. A
  // point at h 400 is thus off the page although it lies within the bounds.
  EXPECT_NEAR(feeder.EffectiveRight(), 21 + 425 * 85 / 101.8, 1e-3);
  EXPECT_EQ(feeder.HitTest({300, 400}), -2) << "right of the feeder's page";
}

TEST(RectTrackerRounding, StepsOfTheZoomAndTheLimits) {
  // The step is 0.04 in at zoom 1, 0.02 at zoom 2 and 0.01 from zoom 3 up. At zoom 1, 2.133 / 0.04
  // is 53.3, which rounds to 53 steps or 2.12, while 2.143 gives 53.6, so 54 steps or 2.16.
  EXPECT_FLOAT_EQ(CRectTracker::RoundToStep(2.133f, 1), 2.12f);
  EXPECT_FLOAT_EQ(CRectTracker::RoundToStep(2.143f, 1), 2.16f);
  EXPECT_FLOAT_EQ(CRectTracker::RoundToStep(2.133f, 2), 2.14f);
  EXPECT_FLOAT_EQ(CRectTracker::RoundToStep(2.133f, 3), 2.13f);
  EXPECT_FLOAT_EQ(CRectTracker::RoundToStep(2.133f, 8), 2.13f);

  CRectTracker t;
  t.Init(nullptr, nullptr, kBounds);
  t.SetTrackerZone(0, 5, 0, 0, 8.5f, 11.69f);
  t.BeginTrack();
  t.ResizeTrackerRect(6, {}, {}, 0, -1);  // 584 of 585 rows: 11.67, rounded to 11.68
  EXPECT_FLOAT_EQ(static_cast<float>(t.Zone(0).size.height), 11.69f) << "11.68 on the glass is the full page";
  t.BeginTrack();
  // The pixel minimum of 11 at zoom 1 would be only 0.22 in, so the zone has its own floor of 0.4
  // in on each side.
  t.ResizeTrackerRect(0, {}, {}, 1000, 1000);  // dragged to its smallest
  EXPECT_FLOAT_EQ(static_cast<float>(t.Zone(0).size.width), 0.4f);
  EXPECT_FLOAT_EQ(static_cast<float>(t.Zone(0).size.height), 0.4f);
  t.BeginTrack();
  t.ResizeTrackerRect(0, {}, {}, -5000, -5000);
  EXPECT_FLOAT_EQ(static_cast<float>(t.Zone(0).size.width), 8.5f);
}

TEST_F(RectTrackerTest, HitTestCornersEdgesInsideAndHalfOpenFarEdges) {
  // At 50 pixels an inch, 1.58 in is 79 pixels from the left bound 21, and 1.56 in is 78 from the
  // top bound 22, so both land on 100.
  tracker.SetTrackerZone(0, 5, 1.58f, 1.56f, 2, 2);  // about (100, 100) to (200, 200)
  const Rect& r = tracker.GetRect();
  ASSERT_EQ(r, (Rect{100, 100, 200, 200}));
  // Codes 0 to 3 are the corners clockwise from the top left, 4 to 7 the edges clockwise from the
  // top, 8 the inside, -1 the page outside the rectangle and -2 off the page. A grip reaches from
  // 4 pixels before its line up to, but not including, 4 after it: 96 and 103 hit the left corner,
  // 95 and 104 do not. Corners win over edges.
  struct Case {
    SInt16 h, v;
    int hit;
  } cases[] = {{100, 100, 0}, {96, 96, 0},   {103, 103, 0},  {104, 100, 4}, {196, 100, 1},  {195, 100, 4},
               {203, 96, 1},  {200, 200, 2}, {96, 203, 3},   {150, 96, 4},  {200, 150, 5},  {203, 150, 5},
               {150, 203, 6}, {96, 150, 7},  {150, 150, 8},  {104, 104, 8}, {204, 150, -1}, {150, 204, -1},
               {95, 150, -1}, {5, 5, -2},    {446, 300, -2}, {445, 606, -1}};
  // The table lists h first, while Point takes v first, hence the swap.
  for (const Case& c : cases) EXPECT_EQ(tracker.HitTest({c.v, c.h}), c.hit) << c.h << "," << c.v;
  tracker.SetOffset(CGPointMake(-50, 0));  // scrolled: the same point lies 50 view pixels further right
  // The offset is subtracted from the view point: h 50 minus -50 is page h 100, the top-left
  // corner again.
  EXPECT_EQ(tracker.HitTest({100, 50}), 0);
}

TEST_F(RectTrackerTest, DragStepsKeepTheMinimumSizeAndTheImage) {
  for (float zoom : {1.0f, 3.0f}) {
    CRectTracker t;
    t.Init(nullptr, nullptr, kBounds);
    t.SetScale(zoom);
    t.SetTrackerZone(0, 5, 1, 1, 2, 2);
    Rect before = t.GetRect();
    t.BeginTrack();
    t.ResizeTrackerRect(0, {}, {}, 3000, 3000);  // top-left dragged far past the bottom-right
    // The minimum grows with the zoom, 11 pixels at zoom 1 and 33 at zoom 3, so it stays the same
    // size on the page. The dragged corner stops there instead of crossing over, and the opposite
    // edge keeps its place.
    EXPECT_EQ(t.GetRect().right - t.GetRect().left, 11 * zoom);
    EXPECT_EQ(t.GetRect().bottom - t.GetRect().top, 11 * zoom);
    EXPECT_EQ(t.GetRect().right, before.right);
  }
  tracker.SetTrackerZone(0, 5, 1, 1, 2, 3);
  const Rect start = tracker.GetRect();
  const int w = start.right - start.left, h = start.bottom - start.top;
  // Each move of 900 is longer than the 425 by 585 page, so every case runs into a bound. The
  // rectangle must stop there whole, not be cut or squeezed.
  for (auto [dx, dy] : {std::pair{-900, 0}, {900, 0}, {0, -900}, {0, 900}, {900, 900}, {-900, -900}}) {
    tracker.SetTrackerZone(0, 5, 1, 1, 2, 3);
    tracker.BeginTrack();
    // Cleared after the setup calls, so the list holds only what the drag step itself reports.
    owner.calls.clear();
    ASSERT_TRUE(tracker.ResizeTrackerRect(8, {}, {}, dx, dy));
    const Rect& r = tracker.GetRect();
    EXPECT_EQ(r.right - r.left, w) << dx << "," << dy;
    EXPECT_EQ(r.bottom - r.top, h) << dx << "," << dy;
    EXPECT_TRUE(r.left >= kBounds.left && r.right <= kBounds.right && r.top >= kBounds.top &&
                r.bottom <= kBounds.bottom);
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"custom"})) << "a move turns the size Custom only";
  }
  owner.calls.clear();
  tracker.BeginTrack();
  tracker.ResizeTrackerRect(5, {}, {}, 10, 0);
  // An edge step changes the size, so the scan size is recalculated first and the switch to Custom
  // follows.
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"size", "custom"}));
}

TEST_F(RectTrackerTest, ANewRectangleWaitsForBothAxes) {
  tracker.SetTrackerZone(0, 5, 1, 1, 2, 2);
  const Rect before = tracker.GetRect();
  tracker.BeginTrack();
  // Direction -1 draws a new rectangle. Until the pointer has moved on both axes the step returns
  // false, keeps the old rectangle and tells the owner nothing, so a click or a straight slip does
  // not destroy the selection.
  EXPECT_FALSE(tracker.ResizeTrackerRect(-1, {300, 300}, {300, 340}, 40, 0));
  EXPECT_FALSE(tracker.ResizeTrackerRect(-1, {300, 300}, {340, 300}, 0, 40));
  EXPECT_EQ(tracker.GetRect(), before);
  EXPECT_TRUE(owner.calls.empty());
  // Points are {v, h}: pressed at (300, 300), now at h 250, v 340.
  EXPECT_TRUE(tracker.ResizeTrackerRect(-1, {300, 300}, {340, 250}, -50, 40));
  // The pointer went left of the press, so the sides are put in order: h 250 becomes the left edge
  // and the press at 300 the right.
  EXPECT_EQ(tracker.GetRect(), (Rect{300, 250, 340, 300})) << "drawn from the press to the pointer";
  EXPECT_TRUE(tracker.ResizeTrackerRect(-1, {300, 300}, {305, 300}, 0, 5))
      << "once started, one axis will do";
  EXPECT_EQ(tracker.GetRect().right - tracker.GetRect().left, 11) << "at least 11 pixels at zoom 1";
}

TEST_F(RectTrackerTest, DrawsWhiteEdgesUnderDashedAntsAtTheirPhase) {
  tracker.SetTrackerZone(0, 5, 1, 1, 2, 2);
  tracker.SetOffset(CGPointMake(-30, -40));
  tracker.TimerAction();  // one tick of two moves the phase: 7 to 6
  // Four bytes a pixel for the whole 449 x 609 view. The context draws into this memory without
  // owning it, so the vector must outlive the context.
  std::vector<std::uint8_t> pixels(449 * 609 * 4);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef c =
      CGBitmapContextCreate(pixels.data(), 449, 609, 8, 449 * 4, rgb, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(rgb);
  tracker.Draw(c, CGRectMake(20, 20, 425, 585));
  std::vector<std::vector<double>> dashes;
  std::vector<double> translate;
  int strokes = 0;
  // The calls are read before the context is released. Only the last translation is kept, while
  // every dash setting is kept in order, as the white pass must come before the ants.
  for (const carbon::DrawCall& call : carbon::RecordedCalls(c)) {
    if (call.name == "CGContextSetLineDash") dashes.push_back(call.args);
    if (call.name == "CGContextTranslateCTM") translate = call.args;
    strokes += call.name == "CGContextStrokePath";
  }
  CGContextRelease(c);
  ASSERT_EQ(dashes.size(), 2u);
  EXPECT_TRUE(dashes[0].size() <= 1) << "the white edges are solid";
  EXPECT_EQ(dashes[1], (std::vector<double>{6, 5, 3})) << "phase 6, 5 on 3 off";
  EXPECT_EQ(translate, (std::vector<double>{-30, -40})) << "drawn with the page";
  EXPECT_EQ(strokes, 2);
}

// The robot's press and drag: the handler tracks the mouse itself and timers fire between samples.
class TrackedWindowTest : public RectTrackerTest {
 protected:
  // Virtual time is switched on before the tracker is initialised, so its ticks come from the
  // test's own clock steps and the phase counts are exact.
  void SetUp() override {
    core::Clock::useVirtualTime(core::Date());
    RectTrackerTest::SetUp();
    CreateNewWindow(kDocumentWindowClass, 449, 609, &window);
    static const EventTypeSpec down{kEventClassMouse, kEventMouseDown};
    InstallEventHandler(
        GetWindowEventTarget(window),
        [](EventHandlerCallRef, EventRef e, void* self) -> OSStatus {
          auto* t = static_cast<TrackedWindowTest*>(self);
          // The event gives x and y as floating-point values, while the tracker takes a
          // whole-number Point with v first, so the axes are swapped here.
          HIPoint p;
          GetEventParameter(e, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof p, nullptr, &p);
          t->tracker.Track(0, 0, Point{static_cast<SInt16>(p.y), static_cast<SInt16>(p.x)}, &t->scroller);
          return noErr;
        },
        1, &down, this, nullptr);
    ShowWindow(window);
    scroller.tracker = &tracker;
  }
  void TearDown() override {
    // The window's handler holds a pointer to this fixture, so the window goes while the fixture
    // still exists. The clock is shared by the whole process and must return to real time for
    // later tests.
    DisposeWindow(window);
    core::Clock::useRealTime();
  }
  ui::Robot robot;  // in charge: the window shows on no display
  WindowRef window = nullptr;
  Scroller scroller;
};

TEST_F(TrackedWindowTest, DragDrawsARectangleAndAutoScrollsUntilTheBarEnds) {
  tracker.SetTrackerZone(0, 5, 1, 1, 2, 2);
  // Drag takes x before y, while Rect lists top, left, bottom, right. The press lies outside the
  // existing rectangle, so a new one starts: 100 pixels wide, or 2 in.
  ASSERT_EQ(carbon::Drag(window, {300, 300}, {400, 450}, 4), noErr);
  EXPECT_EQ(tracker.GetRect(), (Rect{300, 300, 450, 400}));
  EXPECT_EQ(owner.calls.back(), "custom");
  EXPECT_NEAR(tracker.Zone(0).size.width, 2.0, 0.001);

  // At zoom 2 the right edge dragged out of the view scrolls 10 pixels a tick until the bar ends.
  tracker.SetScale(2);
  tracker.SetTrackerZone(0, 5, 1, 1, 2, 2);
  const Rect before = tracker.GetRect();
  // Not a multiple of 10, so the last scroll falls short. That short return ends the requests,
  // though the pointer rests outside for more ticks.
  scroller.maxH = 25;
  // The first sample is already out of the view (x 461 of 446); the pointer then rests there for 8 ticks.
  ASSERT_EQ(carbon::Drag(window, {static_cast<double>(before.right), 300.0}, {600, 300}, 2, 8 / 32.0), noErr);
  EXPECT_EQ(scroller.asked, (std::vector<int>{10, 10, 10})) << "10, 10, then the last 5 ends it";
  EXPECT_EQ(scroller.rights, (std::vector<int>{461, 471, 481})) << "the edge follows the scrolled page";
  EXPECT_EQ(tracker.Direction(), -1);
  EXPECT_EQ(tracker.GetRect().right, 600 + 25) << "the release point on the scrolled page";
}

TEST_F(TrackedWindowTest, AntsRunSevenToZeroAtSixteenHertzAndFreezeWhileScanning) {
  std::vector<float> phases;
  for (int i = 0; i < 18; ++i) {
    core::RunLoop::main().advanceTime(1 / 32.0);
    phases.push_back(tracker.DashPhase());
  }
  // The first tick fires at once, one more each 1/32 s; every second tick moves the phase.
  EXPECT_EQ(phases, (std::vector<float>{6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0, 7, 7, 6, 6, 5}));
  tracker.SetScanningFlag(true);
  core::RunLoop::main().advanceTime(1);
  EXPECT_EQ(tracker.DashPhase(), 5);
  // The scanning flag is cleared before deactivation, so each of the two is shown to freeze the
  // ants by itself.
  tracker.SetScanningFlag(false);
  tracker.Deactivated(true);
  core::RunLoop::main().advanceTime(1);
  EXPECT_EQ(tracker.DashPhase(), 5);
  tracker.Deactivated(false);
  // Two ticks hold exactly one that moves the phase, whichever comes first, so it goes from 5 to 4
  // and continues where it was frozen.
  core::RunLoop::main().advanceTime(2 / 32.0);
  EXPECT_EQ(tracker.DashPhase(), 4);
}

}  // namespace
