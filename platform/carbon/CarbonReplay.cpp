// Recorded drawing calls kept with their images, and their replay into another context.
#include "carbon/CarbonDrawing.h"

#include <map>

#include "GraphicsInternal.h"

namespace carbon {

// Holds one reference to an image while it is not null, so that a recorded call can outlive its
// caller's own reference. ReplayDrawing below walks such calls in order and issues each again on
// another context, by name, from its stored numbers, text and image. Graphics state and the
// current path build up in that context from call to call, so the list has to be replayed in its
// recorded order.
RetainedImage::RetainedImage(CGImageRef image) : m_image(image ? CGImageRetain(image) : nullptr) {}
// Goes through the constructor above, so the copy takes a reference of its own.
RetainedImage::RetainedImage(const RetainedImage& o) : RetainedImage(o.m_image) {}
// The new image is retained and stored before the old reference is given up; assigning an object
// to itself changes nothing.
RetainedImage& RetainedImage::operator=(const RetainedImage& o) {
  if (this != &o) {
    CGImageRef old = m_image;
    m_image = o.m_image ? CGImageRetain(o.m_image) : nullptr;
    if (old) CGImageRelease(old);
  }
  return *this;
}
RetainedImage::~RetainedImage() {
  if (m_image) CGImageRelease(m_image);
}

// Returns false for a null context, an unknown name or a wrong count of numbers, and stops there.
// Calls before the failing one have already been drawn and are not undone, and a saved graphics
// state may be left without its restore. An empty list succeeds.
bool ReplayDrawing(const std::vector<DrawCall>& calls, CGContextRef c) {
  if (!c) return false;
  // Reads x, y, width and height from index i on without a bounds check; callers make sure four
  // numbers are there.
  auto rect = [](const std::vector<double>& a, size_t i) {
    return CGRectMake(a[i], a[i + 1], a[i + 2], a[i + 3]);
  };
  // Each call by its name, with the count of numbers it needs at least.
  static const std::map<std::string, std::pair<size_t, void (*)(CGContextRef, const DrawCall&)>> kCalls = {
      {"CGContextSaveGState", {0, [](CGContextRef x, const DrawCall&) { CGContextSaveGState(x); }}},
      {"CGContextRestoreGState", {0, [](CGContextRef x, const DrawCall&) { CGContextRestoreGState(x); }}},
      {"CGContextSetRGBStrokeColor",
       {4,
        [](CGContextRef x, const DrawCall& d) {
          // The indexes are unchecked here and in the other entries: the minimum count beside each
          // one is tested before its function is called.
          CGContextSetRGBStrokeColor(x, d.args[0], d.args[1], d.args[2], d.args[3]);
        }}},
      {"CGContextSetRGBFillColor",
       {4,
        [](CGContextRef x, const DrawCall& d) {
          CGContextSetRGBFillColor(x, d.args[0], d.args[1], d.args[2], d.args[3]);
        }}},
      {"CGContextSetGrayStrokeColor",
       {2, [](CGContextRef x, const DrawCall& d) { CGContextSetGrayStrokeColor(x, d.args[0], d.args[1]); }}},
      {"CGContextSetGrayFillColor",
       {2, [](CGContextRef x, const DrawCall& d) { CGContextSetGrayFillColor(x, d.args[0], d.args[1]); }}},
      {"CGContextSetLineWidth",
       {1, [](CGContextRef x, const DrawCall& d) { CGContextSetLineWidth(x, d.args[0]); }}},
      {"CGContextSetLineDash",
       {1,
        [](CGContextRef x, const DrawCall& d) {
          // The first number is the phase and the rest are the dash lengths: 0, 4, 2 gives phase 0
          // with dashes 4 and 2. A phase alone passes null and a count of 0, which sets a solid
          // line.
          CGContextSetLineDash(x, d.args[0], d.args.size() > 1 ? &d.args[1] : nullptr, d.args.size() - 1);
        }}},
      {"CGContextSetShouldAntialias",
       {1, [](CGContextRef x, const DrawCall& d) { CGContextSetShouldAntialias(x, d.args[0] != 0); }}},
      {"CGContextTranslateCTM",
       {2, [](CGContextRef x, const DrawCall& d) { CGContextTranslateCTM(x, d.args[0], d.args[1]); }}},
      {"CGContextScaleCTM",
       {2, [](CGContextRef x, const DrawCall& d) { CGContextScaleCTM(x, d.args[0], d.args[1]); }}},
      {"CGContextBeginPath", {0, [](CGContextRef x, const DrawCall&) { CGContextBeginPath(x); }}},
      {"CGContextMoveToPoint",
       {2, [](CGContextRef x, const DrawCall& d) { CGContextMoveToPoint(x, d.args[0], d.args[1]); }}},
      {"CGContextAddLineToPoint",
       {2, [](CGContextRef x, const DrawCall& d) { CGContextAddLineToPoint(x, d.args[0], d.args[1]); }}},
      {"CGContextAddLines",
       {0,
        [](CGContextRef x, const DrawCall& d) {
          std::vector<CGPoint> points;
          // Numbers are taken in pairs and an odd last one is dropped: 1, 2, 3, 4, 5 gives the
          // points (1, 2) and (3, 4).
          for (size_t i = 0; i + 1 < d.args.size(); i += 2) points.push_back({d.args[i], d.args[i + 1]});
          CGContextAddLines(x, points.data(), points.size());
        }}},
      {"CGContextClosePath", {0, [](CGContextRef x, const DrawCall&) { CGContextClosePath(x); }}},
      {"CGContextStrokePath", {0, [](CGContextRef x, const DrawCall&) { CGContextStrokePath(x); }}},
      {"CGContextFillPath", {0, [](CGContextRef x, const DrawCall&) { CGContextFillPath(x); }}},
      {"CGContextSelectFont",
       {2,
        [](CGContextRef x, const DrawCall& d) {
          // The call's text is the font name here. Numbers are stored as doubles, so the encoding
          // is cast back to its type.
          CGContextSelectFont(x, d.text.c_str(), d.args[0], static_cast<CGTextEncoding>(d.args[1]));
        }}},
      {"CGContextSetTextDrawingMode",
       {1,
        [](CGContextRef x, const DrawCall& d) {
          CGContextSetTextDrawingMode(x, static_cast<CGTextDrawingMode>(d.args[0]));
        }}},
      {"CGContextSetTextMatrix",
       {6,
        [](CGContextRef x, const DrawCall& d) {
          // The six numbers fill the matrix in its field order: a, b, c, d, tx, ty.
          CGContextSetTextMatrix(x, {d.args[0], d.args[1], d.args[2], d.args[3], d.args[4], d.args[5]});
        }}},
      {"CGContextShowTextAtPoint",
       {2,
        [](CGContextRef x, const DrawCall& d) {
          // The text goes with its byte length, so a zero byte inside it does not end it.
          CGContextShowTextAtPoint(x, d.args[0], d.args[1], d.text.data(), d.text.size());
        }}},
  };
  for (const DrawCall& d : calls) {
    const std::vector<double>& a = d.args;
    // Calls in the table are tried first; those taking rectangles or images follow by name.
    if (auto it = kCalls.find(d.name); it != kCalls.end()) {
      // Numbers beyond the minimum are accepted, which the dash and line lists need.
      if (a.size() < it->second.first) return false;
      it->second.second(c, d);
    } else if (d.name == "CGContextAddRect" && a.size() >= 4) {
      // In this chain the count is part of the condition, so a known name with too few numbers
      // falls through to the last branch and fails like an unknown one.
      CGContextAddRect(c, rect(a, 0));
    } else if (d.name == "CGContextAddEllipseInRect" && a.size() >= 4) {
      CGContextAddEllipseInRect(c, rect(a, 0));
    } else if (d.name == "CGContextStrokeRect" && a.size() >= 4) {
      CGContextStrokeRect(c, rect(a, 0));
    } else if (d.name == "CGContextFillRect" && a.size() >= 4) {
      CGContextFillRect(c, rect(a, 0));
    } else if ((d.name == "CGContextClipToRect" || d.name == "CGContextClipToRects") && a.size() % 4 == 0) {
      // One or more rectangles of four numbers each: eight numbers give two. They go in a single
      // call under either name, and a count that is no multiple of four fails.
      std::vector<CGRect> rects;
      for (size_t i = 0; i < a.size(); i += 4) rects.push_back(rect(a, i));
      CGContextClipToRects(c, rects.data(), rects.size());
    } else if (d.name == "CGContextDrawImage" && a.size() >= 4) {
      CGContextDrawImage(c, rect(a, 0), d.image.get());
    } else if (d.name == "HIViewDrawCGImage" && a.size() >= 4) {
      // HIViewDrawCGImage takes the rectangle by address, so it needs a named variable.
      CGRect r = rect(a, 0);
      HIViewDrawCGImage(c, &r, d.image.get());
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace carbon
