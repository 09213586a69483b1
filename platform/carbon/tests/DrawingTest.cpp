// Views' draw events and what they record per pass: when views draw, what a pass holds, and
// handlers that dispose their window while drawing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "carbon/CarbonDrawing.h"
#include "carbon/CarbonImages.h"
#include "core/bundle.h"
#include "ui/Robot.h"

namespace {

// The windows are shown headless, on the test robot's host.
ui::Robot g_robot;

using carbon::DrawCall;

// The views belong to the window, so these references go stale once it is disposed. They start
// null, which is how a test sees that opening failed.
struct Fixture {
  WindowRef window = nullptr;
  HIViewRef user = nullptr, hidden = nullptr, pane = nullptr, button = nullptr;
};

// Builds the "Drawing" window from the nib in the source tree, without showing it. If the bundle
// or nib cannot be opened, the fixture comes back with null members, and so the tests assert on
// f.user before doing anything else.
Fixture OpenDrawingWindow() {
  Fixture f;
  const char* src = std::getenv("SUITE_SOURCE_DIR");
  std::shared_ptr<core::Bundle> bundle =
      core::Bundle::open(std::string(src ? src : ".") + "/platform/carbon/tests");
  IBNibRef nib = nullptr;
  EXPECT_TRUE(bundle);
  // The EXPECT above merely records the failure; this return is what keeps a null bundle from
  // being dereferenced.
  if (!bundle || CreateNibReferenceWithCFBundle(*bundle, "main", &nib) != noErr) return f;
  EXPECT_EQ(CreateWindowFromNib(nib, "Drawing", &f.window), noErr);
  // The finished window does not need the nib reference, so it goes before the views are looked
  // up.
  DisposeNibReference(nib);
  HIViewRef root = HIViewGetRoot(f.window);
  EXPECT_EQ(HIViewFindByID(root, {FOUR("USER"), 1}, &f.user), noErr);
  EXPECT_EQ(HIViewFindByID(root, {FOUR("USER"), 2}, &f.hidden), noErr);
  EXPECT_EQ(HIViewFindByID(root, {FOUR("PANE"), 2}, &f.pane), noErr);
  EXPECT_EQ(HIViewFindByID(root, {FOUR("bttn"), 1}, &f.button), noErr);
  return f;
}

// The calls a view's handler makes, as a table of what the recorder must hold.
OSStatus DrawKnownFigure(EventHandlerCallRef, EventRef e, void*) {
  CGContextRef c = nullptr;
  ControlRef self = nullptr;
  OSStatus r =
      GetEventParameter(e, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof c, nullptr, &c);
  // Without a context there is nothing to draw into, so the error becomes the handler's result.
  if (r != noErr) return r;
  GetEventParameter(e, kEventParamDirectObject, typeControlRef, nullptr, sizeof self, nullptr, &self);
  CGRect bounds;
  // The bounds are in the view's own coordinates, 0, 0, 100, 50 here, and they are what the clip
  // row of kKnownFigure holds.
  HIViewGetBounds(self, &bounds);
  CGContextSaveGState(c);
  CGContextSetShouldAntialias(c, false);
  CGContextClipToRect(c, bounds);
  CGContextTranslateCTM(c, 2, 3);
  CGContextSetLineWidth(c, 1);
  CGContextSetRGBStrokeColor(c, 1, 0, 0, 1);
  const CGFloat dash[] = {5, 3};
  // Recorded as the phase followed by the lengths, {7, 5, 3}; the count of 2 is not kept as a
  // number of its own.
  CGContextSetLineDash(c, 7, dash, 2);
  CGContextBeginPath(c);
  CGContextMoveToPoint(c, 0, 0);
  CGContextAddLineToPoint(c, 10, 0);
  CGContextStrokePath(c);
  CGContextSetGrayFillColor(c, 0.25, 1);
  CGContextFillRect(c, CGRectMake(1, 2, 3, 4));
  // The stroke above used up the line's path, so the fill below covers just the ellipse.
  CGContextAddEllipseInRect(c, CGRectMake(0, 0, 8, 6));
  CGContextFillPath(c);
  CGContextSelectFont(c, "Times-Roman", 10, kCGEncodingMacRoman);
  CGContextShowTextAtPoint(c, 6, 13, "in", 2);
  CGContextRestoreGState(c);
  return noErr;
}

// Must match DrawKnownFigure call for call, in order, since the test compares whole vectors.
// Numbers come first in a row and the text after them; the font's encoding counts as a number. A
// call added to the handler needs its row here.
const std::vector<DrawCall> kKnownFigure = {
    {"CGContextSaveGState", {}},
    {"CGContextSetShouldAntialias", {0}},
    {"CGContextClipToRect", {0, 0, 100, 50}},
    {"CGContextTranslateCTM", {2, 3}},
    {"CGContextSetLineWidth", {1}},
    {"CGContextSetRGBStrokeColor", {1, 0, 0, 1}},
    {"CGContextSetLineDash", {7, 5, 3}},
    {"CGContextBeginPath", {}},
    {"CGContextMoveToPoint", {0, 0}},
    {"CGContextAddLineToPoint", {10, 0}},
    {"CGContextStrokePath", {}},
    {"CGContextSetGrayFillColor", {0.25, 1}},
    {"CGContextFillRect", {1, 2, 3, 4}},
    {"CGContextAddEllipseInRect", {0, 0, 8, 6}},
    {"CGContextFillPath", {}},
    {"CGContextSelectFont", {10, kCGEncodingMacRoman}, "Times-Roman"},
    {"CGContextShowTextAtPoint", {6, 13}, "in"},
    {"CGContextRestoreGState", {}},
};

// Shared by the InstallEventHandler calls in these tests, which pass it by address with a count of
// 1.
const EventTypeSpec kDraw = {kEventClassControl, kEventControlDraw};

class DrawingTest : public ::testing::Test {
 protected:
  // The tests expect draw counts and pass numbers to start from one, so the recorder is cleared
  // before any window opens.
  void SetUp() override { carbon::ResetDrawing(); }
  void TearDown() override {
    // Some tests dispose the window themselves, so it is checked first. The queue is drained
    // before the reset, so events still waiting cannot leave a drawing behind for the next test.
    if (IsValidWindowPtr(f.window)) DisposeWindow(f.window);
    DrainEventQueue();
    carbon::ResetDrawing();
  }
  Fixture f;
};

TEST_F(DrawingTest, UserViewRecordsItsPassAsATableOfCalls) {
  f = OpenDrawingWindow();
  ASSERT_TRUE(f.user);
  ASSERT_EQ(InstallEventHandler(GetControlEventTarget(f.user), DrawKnownFigure, 1, &kDraw, nullptr, nullptr),
            noErr);
  // The handler is installed and the queue drained while the window is still hidden, which
  // separates being ready to draw from being shown.
  DrainEventQueue();
  EXPECT_EQ(carbon::LastDrawing(f.user), nullptr) << "a hidden window draws nothing";

  ShowWindow(f.window);
  DrainEventQueue();
  const carbon::DrawPass* pass = carbon::LastDrawing(f.user);
  ASSERT_NE(pass, nullptr);
  EXPECT_EQ(pass->pass, 1);
  EXPECT_EQ(pass->view, "USER:1");
  EXPECT_EQ(pass->status, noErr);
  EXPECT_EQ(pass->calls, kKnownFigure);
  // Controls without handlers or images leave no drawing.
  EXPECT_EQ(carbon::LastDrawing(f.button), nullptr);
  // The user view's pass is the sole drawing, although the window holds other views too.
  ASSERT_EQ(carbon::RecentDrawings().size(), 1u);
}

// The known figure with an image over it; the image is the test's until it releases it.
CGImageRef g_picture = nullptr;
// Forwards the same event to DrawKnownFigure, then draws on the same context. That figure ends by
// restoring its state, so its shift by 2, 3 and its clip do not touch the picture. g_picture must
// be set whenever the view draws.
OSStatus DrawFigureAndPicture(EventHandlerCallRef call, EventRef e, void* user) {
  DrawKnownFigure(call, e, user);
  CGContextRef c = nullptr;
  GetEventParameter(e, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof c, nullptr, &c);
  CGContextDrawImage(c, CGRectMake(20, 10, 4, 4), g_picture);
  return noErr;
}

// The pixels of a 100 x 50 bitmap context after the step.
template <class F>
std::vector<UInt8> Painted(F step) {
  // 100 pixels of 4 bytes make the 400-byte rows passed below. The buffer starts as zeros, so
  // pixels the step leaves alone stay transparent and two runs can be compared byte for byte.
  std::vector<UInt8> buf(100 * 50 * 4, 0);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef c = CGBitmapContextCreate(buf.data(), 100, 50, 8, 400, space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  step(c);
  CGContextRelease(c);
  return buf;
}

TEST_F(DrawingTest, ARecordedDrawingReplaysToTheSamePixelsAfterItsImageIsReleased) {
  f = OpenDrawingWindow();
  ASSERT_TRUE(f.user);
  std::vector<UInt8> rgba(4 * 4 * 4, 0);
  for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = 200, rgba[i + 1] = 40, rgba[i + 3] = 255;
  // Static so that the release callback, a lambda without captures, can reach it. It is zeroed
  // separately because the initialiser runs once, even if the test is repeated in one process.
  static int released = 0;
  released = 0;
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  // The provider reads rgba in place, so that vector has to outlive the last user of the image. It
  // does: the window, and with it the recorded drawing, is disposed before the test returns.
  CGDataProviderRef provider = CGDataProviderCreateWithData(
      nullptr, rgba.data(), rgba.size(), [](void*, const void*, std::size_t) { ++released; });
  g_picture = CGImageCreate(4, 4, 8, 32, 16, space, kCGImageAlphaNoneSkipLast, provider, nullptr, false,
                            kCGRenderingIntentDefault);
  // The image holds the provider from here on, which is why the release count is still 0 further
  // down.
  CGDataProviderRelease(provider);
  CGColorSpaceRelease(space);
  ASSERT_EQ(
      InstallEventHandler(GetControlEventTarget(f.user), DrawFigureAndPicture, 1, &kDraw, nullptr, nullptr),
      noErr);
  ShowWindow(f.window);
  DrainEventQueue();
  // This runs the handler again, straight into the bitmap, so it has to come before g_picture is
  // released and set to null. The replay afterwards works from the recorded calls alone.
  std::vector<UInt8> direct = Painted([&](CGContextRef c) { carbon::DrawViewInto(f.user, c); });
  CGImageRelease(g_picture);
  g_picture = nullptr;
  EXPECT_EQ(released, 0) << "the recorded drawing keeps the image";

  const carbon::DrawPass* pass = carbon::LastDrawing(f.user);
  ASSERT_NE(pass, nullptr);
  std::vector<UInt8> replayed = Painted([&](CGContextRef c) {
    // The view's own coordinates, as its draw event had them: origin top left, y down.
    CGContextTranslateCTM(c, 0, 50);
    // Together with the shift by 50 this maps y to 50 - y: the view's top edge, y 0, lands on the
    // bitmap's top row and y 50 on its bottom edge. DrawViewInto does the same turning for itself,
    // so the direct drawing needs none.
    CGContextScaleCTM(c, 1, -1);
    EXPECT_TRUE(carbon::ReplayDrawing(pass->calls, c));
  });
  // Without this check, two blank buffers would pass as equal.
  EXPECT_NE(direct, std::vector<UInt8>(direct.size(), 0)) << "the figure left ink";
  EXPECT_EQ(replayed, direct);
  // A call the replayer does not know makes it return false, here even with no context to draw
  // into.
  EXPECT_FALSE(carbon::ReplayDrawing({{"CGContextFrobnicate", {}}}, nullptr));
  // The recorded pass held the last reference to the image. The pass pointer must not be used
  // after this.
  DisposeWindow(f.window);
  EXPECT_EQ(released, 1) << "released with the view's drawings";
}

// Both user views get the same handler, but the second sits in a pane that starts hidden. The
// steps then run in one window, each from the state the one before left, so their order is part of
// the test and the counts add up from step to step.
TEST_F(DrawingTest, ViewsDrawWhenShownMarkedOrAskedAndNotOtherwise) {
  f = OpenDrawingWindow();
  ASSERT_TRUE(f.user && f.hidden);
  for (HIViewRef v : {f.user, f.hidden})
    ASSERT_EQ(InstallEventHandler(GetControlEventTarget(v), DrawKnownFigure, 1, &kDraw, nullptr, nullptr),
              noErr);
  ShowWindow(f.window);
  DrainEventQueue();
  ASSERT_EQ(carbon::DrawCount(f.user), 1);
  EXPECT_EQ(carbon::DrawCount(f.hidden), 0) << "a view inside a hidden pane";

  struct Step {
    // Also steers the loop: a step whose text contains "at once" is checked a second time, before
    // the queue is drained.
    const char* what;
    // A plain function pointer, so the lambdas cannot capture and get the fixture as their
    // argument.
    void (*act)(const Fixture&);
    int user, hidden;  // draw counts afterwards
  };
  const Step steps[] = {
      {"an idle pass", [](const Fixture&) {}, 1, 0},
      {"another control changes",
       [](const Fixture& x) {
         SetControl32BitValue(x.button, 1);
         DisableControl(x.button);
       },
       1, 0},
      {"its own value changes",
       [](const Fixture& x) {
         // The maximum is raised first so that 3 lies in range. Both calls come before the drain,
         // and the count still goes up by just one, from 1 to 2.
         SetControl32BitMaximum(x.user, 9);
         SetControl32BitValue(x.user, 3);
       },
       2, 0},
      {"its value set again", [](const Fixture& x) { SetControl32BitValue(x.user, 3); }, 2, 0},
      {"marked", [](const Fixture& x) { HIViewSetNeedsDisplay(x.user, true); }, 3, 0},
      {"marked, then unmarked",
       [](const Fixture& x) {
         // Marking does not draw by itself; it waits for the queue. The unmarking arrives first,
         // so the count stays at 3.
         HIViewSetNeedsDisplay(x.user, true);
         HIViewSetNeedsDisplay(x.user, false);
       },
       3, 0},
      {"a hidden view marked", [](const Fixture& x) { HIViewSetNeedsDisplay(x.hidden, true); }, 3, 0},
      {"its pane shown", [](const Fixture& x) { ShowControl(x.pane); }, 3, 1},
      {"the root marked", [](const Fixture& x) { HIViewSetNeedsDisplay(HIViewGetRoot(x.window), true); }, 4,
       2},
      {"the window hidden", [](const Fixture& x) { HideWindow(x.window); }, 4, 2},
      {"marked while hidden", [](const Fixture& x) { HIViewSetNeedsDisplay(x.user, true); }, 4, 2},
      {"the window shown again", [](const Fixture& x) { ShowWindow(x.window); }, 5, 3},
      {"the pane hidden", [](const Fixture& x) { HideControl(x.pane); }, 5, 3},
      {"drawn at once", [](const Fixture& x) { Draw1Control(x.user); }, 6, 3},
      {"all drawn at once", [](const Fixture& x) { DrawControls(x.window); }, 7, 3},
  };
  for (const Step& s : steps) {
    s.act(f);
    // Draw1Control and DrawControls must have drawn by the time they return. The checks after the
    // drain then show that the same drawing is not done a second time.
    if (std::string(s.what).find("at once") != std::string::npos) {
      EXPECT_EQ(carbon::DrawCount(f.user), s.user) << s.what << ", before the pass ends";
    }
    DrainEventQueue();
    EXPECT_EQ(carbon::DrawCount(f.user), s.user) << s.what;
    EXPECT_EQ(carbon::DrawCount(f.hidden), s.hidden) << s.what;
  }
  // Views drawn in one pass share its number; passes count up.
  const carbon::DrawPass* last = carbon::LastDrawing(f.user);
  ASSERT_NE(last, nullptr);
  // The user view drew in the last step, so its number is the newest one.
  EXPECT_EQ(last->pass, carbon::DrawPassNumber());
  // The passes that drew were: first shown 1, value changed 2, marked 3, pane shown 4, root marked
  // 5, window shown again 6. The two steps drawn at once came later, when the pane was hidden, so
  // the hidden view's last drawing stays at 6.
  EXPECT_EQ(carbon::LastDrawing(f.hidden)->pass, 6) << "drawn when the window showed again";
}

// A draw handler that disposes its own window: the pass goes on safely and keeps no drawing of it.
OSStatus DisposeWhileDrawing(EventHandlerCallRef, EventRef e, void* user) {
  CGContextRef c = nullptr;
  GetEventParameter(e, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof c, nullptr, &c);
  CGContextFillRect(c, CGRectMake(0, 0, 1, 1));
  // The context is used again after the window is gone, so the recorder has to keep it usable
  // until the handler returns.
  DisposeWindow(*static_cast<WindowRef*>(user));
  CGContextFillRect(c, CGRectMake(0, 0, 2, 2));
  return noErr;
}

TEST_F(DrawingTest, HandlerDisposingItsWindowWhileDrawing) {
  f = OpenDrawingWindow();
  ASSERT_TRUE(f.user);
  // The handler gets the address of this local, so it must live until the queue is drained.
  // DisposeWindow takes the reference by value, so w still holds the old one for the stale checks
  // below.
  WindowRef w = f.window;
  InstallEventHandler(GetControlEventTarget(f.user), DisposeWhileDrawing, 1, &kDraw, &w, nullptr);
  HIViewRef image = nullptr;
  ASSERT_EQ(HIViewFindByID(HIViewGetRoot(w), {FOUR("IMAG"), 1}, &image), noErr);
  // This view has a handler too, so it would leave a drawing if the pass went on to it after the
  // window was disposed.
  InstallEventHandler(GetControlEventTarget(image), DrawKnownFigure, 1, &kDraw, nullptr, nullptr);
  ShowWindow(w);
  DrainEventQueue();
  EXPECT_FALSE(IsValidWindowPtr(w));
  EXPECT_EQ(carbon::LastDrawing(f.user), nullptr);
  EXPECT_EQ(carbon::LastDrawing(image), nullptr) << "the next view of the gone window is not drawn";
  // From here on the references are used on purpose after their window has gone: calls must report
  // an unknown control and not touch freed views.
  EXPECT_EQ(HIViewSetNeedsDisplay(f.user, true), errUnknownControl);
  HIViewRef found = nullptr;
  EXPECT_EQ(HIViewFindByID(HIViewGetRoot(w), {FOUR("USER"), 1}, &found), errUnknownControl);
  Draw1Control(f.user);  // a stale reference does nothing
}

// A change of activation marks the view and the next drain draws it. Setting the state it already
// has costs nothing: the count goes 1, 2, 2, 3.
TEST_F(DrawingTest, ActivationChangesRedrawTheView) {
  f = OpenDrawingWindow();
  ASSERT_TRUE(f.user);
  InstallEventHandler(GetControlEventTarget(f.user), DrawKnownFigure, 1, &kDraw, nullptr, nullptr);
  ShowWindow(f.window);
  DrainEventQueue();
  ASSERT_EQ(carbon::DrawCount(f.user), 1);
  bool latent = false;
  // The result says whether the view is active in effect, while latent gives its own setting. The
  // two part further down, when the window is inactive but the view is still set active.
  EXPECT_TRUE(HIViewIsActive(f.user, &latent));
  EXPECT_TRUE(latent);
  ASSERT_EQ(HIViewSetActivated(f.user, false), noErr);
  DrainEventQueue();
  EXPECT_EQ(carbon::DrawCount(f.user), 2);
  EXPECT_FALSE(HIViewIsActive(f.user, &latent));
  EXPECT_FALSE(latent);
  HIViewSetActivated(f.user, false);
  DrainEventQueue();
  EXPECT_EQ(carbon::DrawCount(f.user), 2) << "no change, no drawing";
  HIViewSetActivated(f.user, true);
  DrainEventQueue();
  EXPECT_EQ(carbon::DrawCount(f.user), 3);
  ActivateWindow(f.window, false);
  EXPECT_FALSE(HIViewIsActive(f.user, &latent)) << "its window is inactive";
  EXPECT_TRUE(latent);
  // The root takes no activation of its own, just as it takes no control calls.
  EXPECT_EQ(HIViewSetActivated(HIViewGetRoot(f.window), false), errUnknownControl);
}

TEST_F(DrawingTest, ViewGeometryAndLookUp) {
  f = OpenDrawingWindow();
  ASSERT_TRUE(f.user);
  CGRect r;
  ASSERT_EQ(HIViewGetBounds(f.user, &r), noErr);
  EXPECT_EQ(std::vector<double>({r.origin.x, r.origin.y, r.size.width, r.size.height}),
            std::vector<double>({0, 0, 100, 50}));
  // A null view stands for the window, so the view's origin of 0, 0 becomes its place in the
  // window, 10, 10.
  ASSERT_EQ(HIViewConvertRect(&r, f.user, nullptr), noErr);
  EXPECT_EQ(std::vector<double>({r.origin.x, r.origin.y}), std::vector<double>({10, 10}));
  // The hidden view starts at 10, 70 in the window, so 10, 10 seen from it is 0, -60. It need not
  // be visible to take part in conversions.
  ASSERT_EQ(HIViewConvertRect(&r, nullptr, f.hidden), noErr);
  EXPECT_EQ(std::vector<double>({r.origin.x, r.origin.y}), std::vector<double>({0, -60}));
  HIViewRef root = HIViewGetRoot(f.window);
  ASSERT_EQ(HIViewGetBounds(root, &r), noErr);
  EXPECT_EQ(r.size.width, 300);
  EXPECT_FALSE(IsControlEnabled(root)) << "no control call applies to the root";
  // Starts out non-null so that the null check below proves a failed search clears its output.
  HIViewRef none = f.user;
  EXPECT_EQ(HIViewFindByID(root, {FOUR("USER"), 9}, &none), errUnknownControl);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(HIViewFindByID(f.pane, {FOUR("USER"), 1}, &none), errUnknownControl)
      << "searched below the start";
  // The search goes down into a hidden pane as well: being hidden does not keep a view from being
  // found.
  EXPECT_EQ(HIViewFindByID(f.pane, {FOUR("USER"), 2}, &none), noErr);
  EXPECT_EQ(none, f.hidden);
  EXPECT_EQ(HIViewGetRoot(f.window), root) << "one root per window";
}

}  // namespace
