// The Core Graphics drawing calls the data source's views make, recorded per view and pass.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "carbon/Carbon.h"

using CGFloat = double;
struct CGSize {
  CGFloat width = 0, height = 0;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};
// x' = a x + c y + tx, y' = b x + d y + ty.
struct CGAffineTransform {
  CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};
inline CGPoint CGPointMake(CGFloat x, CGFloat y) { return {x, y}; }
inline CGSize CGSizeMake(CGFloat w, CGFloat h) { return {w, h}; }
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return {{x, y}, {w, h}}; }
inline CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
constexpr CGAffineTransform CGAffineTransformIdentity{};

struct CGContext;
struct CGImage;
using CGContextRef = CGContext*;
using CGImageRef = CGImage*;

using CGTextEncoding = int;
constexpr CGTextEncoding kCGEncodingFontSpecific = 0, kCGEncodingMacRoman = 1;
using CGTextDrawingMode = int;
constexpr CGTextDrawingMode kCGTextFill = 0, kCGTextStroke = 1, kCGTextFillStroke = 2, kCGTextInvisible = 3;

// Contexts are counted references. A view's context lives for its draw event; a bitmap context
// (CarbonImages.h) also paints into its buffer.
CGContextRef CGContextRetain(CGContextRef c);
void CGContextRelease(CGContextRef c);

// Graphics state: colours, line, antialiasing, transform and clip are saved and restored together.
void CGContextSaveGState(CGContextRef c);
void CGContextRestoreGState(CGContextRef c);
void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat alpha);
void CGContextSetRGBFillColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat alpha);
void CGContextSetGrayStrokeColor(CGContextRef c, CGFloat gray, CGFloat alpha);
void CGContextSetGrayFillColor(CGContextRef c, CGFloat gray, CGFloat alpha);
void CGContextSetLineWidth(CGContextRef c, CGFloat width);
// count 0 (or null lengths) draws solid lines again.
void CGContextSetLineDash(CGContextRef c, CGFloat phase, const CGFloat* lengths, std::size_t count);
void CGContextSetShouldAntialias(CGContextRef c, bool antialias);
void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy);
// Clips intersect the current clip; several rectangles clip to their union.
void CGContextClipToRect(CGContextRef c, CGRect r);
void CGContextClipToRects(CGContextRef c, const CGRect* rects, std::size_t count);

// Paths: built, then stroked or filled (which empties the path).
void CGContextBeginPath(CGContextRef c);
void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y);
void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y);
void CGContextAddLines(CGContextRef c, const CGPoint* points, std::size_t count);
void CGContextAddRect(CGContextRef c, CGRect r);
void CGContextAddEllipseInRect(CGContextRef c, CGRect r);
void CGContextClosePath(CGContextRef c);
void CGContextStrokePath(CGContextRef c);
void CGContextFillPath(CGContextRef c);
void CGContextStrokeRect(CGContextRef c, CGRect r);
void CGContextFillRect(CGContextRef c, CGRect r);

// Images: CGContextDrawImage places the image's top row at the rectangle's top in an unflipped
// context; HIViewDrawCGImage keeps it upright in a view's flipped context.
void CGContextDrawImage(CGContextRef c, CGRect r, CGImageRef image);

// Text in a named font ("Times-Roman") at a point, in the fill colour.
void CGContextSelectFont(CGContextRef c, const char* name, CGFloat size, CGTextEncoding encoding);
void CGContextSetTextDrawingMode(CGContextRef c, CGTextDrawingMode mode);
void CGContextSetTextMatrix(CGContextRef c, CGAffineTransform m);
void CGContextShowTextAtPoint(CGContextRef c, CGFloat x, CGFloat y, const char* text, std::size_t length);

// Views (HIView is the control): found below the window's root view, drawn by their draw handlers.
// At the end of each pass, a view of a shown window draws (its draw event, with a context in its
// own coordinates, origin top left) when it has just become visible, when its own state changed
// (frame, value, range, title, text, enabled, activation) or when it was marked; image views and
// bevel buttons draw their image before the event reaches the handlers.
using HIViewRef = ControlRef;
using HIViewID = ControlID;
constexpr UInt32 kEventControlDraw = 4;
constexpr EventParamName kEventParamCGContextRef = FOUR("cntx");
constexpr EventParamType typeCGContextRef = FOUR("cntx");

HIViewRef HIViewGetRoot(WindowRef w);
OSStatus HIViewFindByID(HIViewRef start, HIViewID id, HIViewRef* out);
// The view's own coordinates: origin at its top left.
OSStatus HIViewGetBounds(HIViewRef v, CGRect* out);
// Converts a rectangle from one view's coordinates to another's (null: the window's content).
OSStatus HIViewConvertRect(CGRect* r, HIViewRef from, HIViewRef to);
// Marks the view and its subviews for drawing at the end of the pass.
OSStatus HIViewSetNeedsDisplay(HIViewRef v, bool needsDisplay);
// A view's own activation (its look follows it: a change marks it for drawing); a view is active
// when it is activated and its window is active.
OSStatus HIViewSetActivated(HIViewRef v, bool activated);
bool HIViewIsActive(HIViewRef v, bool* latentlyActive);
// Draws the control (and the views inside it) now.
void Draw1Control(ControlRef c);
// Draws every control of the window now.
void DrawControls(WindowRef w);
OSStatus HIViewDrawCGImage(CGContextRef c, const CGRect* r, CGImageRef image);

namespace carbon {

// An image a recorded call drew, retained so that the drawing can be replayed after the program
// released it; two are equal when they are the same image.
class RetainedImage {
 public:
  RetainedImage() = default;
  RetainedImage(CGImageRef image);  // NOLINT: recorded calls are written as {name, args, text, image}
  RetainedImage(const RetainedImage& o);
  RetainedImage& operator=(const RetainedImage& o);
  ~RetainedImage();
  CGImageRef get() const { return m_image; }
  bool operator==(const RetainedImage& o) const { return m_image == o.m_image; }

 private:
  CGImageRef m_image = nullptr;
};

// One recorded drawing call.
struct DrawCall {
  std::string name;          // the call: "CGContextFillRect", "HIViewDrawCGImage", ...
  std::vector<double> args;  // its numbers in order (rectangles as x, y, width, height)
  std::string text;          // the text shown, or the font's name
  RetainedImage image;       // the image drawn
  bool operator==(const DrawCall&) const = default;
};

// One view drawn once: what its draw event recorded.
struct DrawPass {
  int pass = 0;      // the drawing pass, counted from 1 since the last reset
  std::string view;  // the view's control ID, "SIGN:n"
  ControlRef control = nullptr;
  std::vector<DrawCall> calls;
  OSStatus status = eventNotHandledErr;  // the draw handlers' answer
};

// The calls recorded by a context so far.
const std::vector<DrawCall>& RecordedCalls(CGContextRef c);
// The view's last drawing, or null when it has not drawn since the reset.
const DrawPass* LastDrawing(ControlRef c);
// How often the view drew since the reset.
int DrawCount(ControlRef c);
// The number of the last drawing pass (0: none yet).
int DrawPassNumber();
// The latest drawings of all views, oldest first (the last 512).
const std::deque<DrawPass>& RecentDrawings();
// Sends the view its draw event with the given context (a bitmap context of the view's size, whose
// origin becomes the view's top left), for tests that check pixels; not counted as a drawing.
OSStatus DrawViewInto(ControlRef c, CGContextRef context);
// Issues the recorded calls again on the context (a view's drawing shown once more, elsewhere or at
// another scale); false when a call is not one the recorder makes.
bool ReplayDrawing(const std::vector<DrawCall>& calls, CGContextRef context);
// Forgets the drawings (between tests).
void ResetDrawing();

// Hooks of the control layer: a control the engine just redrew (its views draw at the end of the
// pass), and a control that is going away.
void NoteControlRedrawn(ControlRef c);
void ControlGone(ControlRef c);

}  // namespace carbon
