// Core Graphics contexts that record every drawing call and paint bitmap contexts through cairo.
#include "carbon/CarbonDrawing.h"

#include <cmath>

#include "GraphicsInternal.h"
#include "render/Text.h"

using carbon::DrawCall;

CGContext::~CGContext() {
  if (cr) cairo_destroy(cr);
  if (surface) cairo_surface_destroy(surface);
  CGColorSpaceRelease(space);
}

namespace {

// Called before any check on whether the context can paint, so the log also holds calls that draw
// nothing, such as those on a context without a cairo surface or under a singular transform.
void record(CGContextRef c, const char* name, std::vector<double> args = {}, std::string text = {},
            CGImageRef image = nullptr) {
  c->calls.push_back({name, std::move(args), std::move(text), image});
}

std::vector<double> rectArgs(const CGRect& r) {
  return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}

// Whether the context paints pixels now (a bitmap context whose transform can still reach them).
bool paints(CGContextRef c) { return c->cr && !c->state.singular; }

// Runs a painting step with the buffer and the shadow surface in step around it.
template <class F>
void paint(CGContextRef c, F step) {
  // A step may return early from its own function and EndPainting still runs, which keeps the two
  // calls paired.
  if (!paints(c)) return;
  carbon::internal::BeginPainting(c);
  step(c->cr);
  carbon::internal::EndPainting(c);
}

// Runs a step that must leave the path being built as it was.
template <class F>
void keepingPath(cairo_t* cr, F step) {
  // cairo_copy_path gives user-space coordinates, so the step must leave the transform as it found
  // it, or the path would come back in another place.
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_new_path(cr);
  step();
  cairo_new_path(cr);
  if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, path);
  cairo_path_destroy(path);
}

void source(cairo_t* cr, const double* rgba) {
  cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3]);
}

// Draws the image with its pixel (u, v), top row v = 0, at (x + u w / iw, y + h - v h / ih), or at
// (x + u w / iw, y + v h / ih) when flipped.
void drawImage(CGContextRef c, const CGRect& r, CGImageRef image, bool flipped) {
  // An empty or negative size draws nothing; a zero would also give cairo a scale it cannot
  // invert.
  if (!image || r.size.width <= 0 || r.size.height <= 0) return;
  paint(c, [&](cairo_t* cr) {
    cairo_surface_t* s = carbon::internal::SurfaceOf(image);
    if (!s) return;
    double iw = static_cast<double>(image->width), ih = static_cast<double>(image->height);
    cairo_save(cr);
    if (flipped) {
      cairo_translate(cr, r.origin.x, r.origin.y);
      cairo_scale(cr, r.size.width / iw, r.size.height / ih);
    } else {
      // In y-up space the image's top row belongs at the upper edge, so the origin moves there and
      // y is negated. A 100 by 50 image in the rectangle 10, 20, 200, 100 is scaled by 2 and -2
      // from (10, 120): pixel (0, 0) lands at (10, 120) and (100, 50) at (210, 20).
      cairo_translate(cr, r.origin.x, r.origin.y + r.size.height);
      cairo_scale(cr, r.size.width / iw, -r.size.height / ih);
    }
    cairo_set_source_surface(cr, s, 0, 0);
    // Repeats the border pixels outward, so that a scaled image does not fade into transparency at
    // its edges.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, iw, ih);
    cairo_fill(cr);
    cairo_restore(cr);
    // Drops this function's own reference to the surface, after cairo_restore has put the earlier
    // source back.
    cairo_surface_destroy(s);
  });
}

}  // namespace

// ---- contexts ----

CGContextRef CGContextRetain(CGContextRef c) {
  if (c) ++c->refs;
  return c;
}

void CGContextRelease(CGContextRef c) {
  // The last release deletes the context, and its recorded calls go with it.
  if (c && --c->refs == 0) delete c;
}

void CGContextSaveGState(CGContextRef c) {
  if (!c) return;
  record(c, "CGContextSaveGState");
  // Two stacks move together: saved holds the colours, font, text settings and singular flag, and
  // cairo keeps its own line width, dash, clip and transform. Pushing or popping just one would
  // mix settings from different levels.
  c->saved.push_back(c->state);
  if (c->cr) cairo_save(c->cr);
}

void CGContextRestoreGState(CGContextRef c) {
  if (!c) return;
  record(c, "CGContextRestoreGState");
  // saveFloor marks the saves that are not the caller's to undo. The call has been recorded even
  // when it is ignored here.
  if (c->saved.size() <= c->saveFloor) return;  // unbalanced: nothing of the caller's to restore
  c->state = c->saved.back();
  c->saved.pop_back();
  if (c->cr) cairo_restore(c->cr);
}

void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  if (!c) return;
  record(c, "CGContextSetRGBStrokeColor", {r, g, b, a});
  // Colours are kept in the state and given to cairo only when something is painted, because cairo
  // has a single source for both stroke and fill.
  c->state.stroke[0] = r, c->state.stroke[1] = g, c->state.stroke[2] = b, c->state.stroke[3] = a;
}

void CGContextSetRGBFillColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  if (!c) return;
  record(c, "CGContextSetRGBFillColor", {r, g, b, a});
  c->state.fill[0] = r, c->state.fill[1] = g, c->state.fill[2] = b, c->state.fill[3] = a;
}

void CGContextSetGrayStrokeColor(CGContextRef c, CGFloat gray, CGFloat a) {
  if (!c) return;
  record(c, "CGContextSetGrayStrokeColor", {gray, a});
  // Grey is stored as equal red, green and blue, so painting needs only the one RGBA form.
  c->state.stroke[0] = c->state.stroke[1] = c->state.stroke[2] = gray;
  c->state.stroke[3] = a;
}

void CGContextSetGrayFillColor(CGContextRef c, CGFloat gray, CGFloat a) {
  if (!c) return;
  record(c, "CGContextSetGrayFillColor", {gray, a});
  c->state.fill[0] = c->state.fill[1] = c->state.fill[2] = gray;
  c->state.fill[3] = a;
}

void CGContextSetLineWidth(CGContextRef c, CGFloat width) {
  if (!c) return;
  record(c, "CGContextSetLineWidth", {width});
  // A negative width is recorded, but cairo keeps the width it had.
  if (c->cr && width >= 0) cairo_set_line_width(c->cr, width);
}

void CGContextSetLineDash(CGContextRef c, CGFloat phase, const CGFloat* lengths, std::size_t count) {
  if (!c) return;
  if (!lengths) count = 0;
  // The phase comes first in the record, then the lengths: phase 1 with lengths 3 and 2 is
  // recorded as 1, 3, 2.
  std::vector<double> args{phase};
  for (std::size_t i = 0; i < count; ++i) args.push_back(lengths[i]);
  record(c, "CGContextSetLineDash", args);
  if (!c->cr) return;
  bool valid = count > 0;
  for (std::size_t i = 0; i < count; ++i) valid = valid && lengths[i] >= 0;
  // Lengths that cairo refuses (negative, all zero) would put the context in error: draw solid.
  double total = 0;
  for (std::size_t i = 0; i < count; ++i) total += lengths[i];
  // Lengths 4 and 0 pass, since only their sum must be above zero; 0 and 0, or 4 and -1, give a
  // solid line.
  if (valid && total > 0)
    cairo_set_dash(c->cr, lengths, static_cast<int>(count), phase);
  else
    cairo_set_dash(c->cr, nullptr, 0, 0);
}

void CGContextSetShouldAntialias(CGContextRef c, bool antialias) {
  if (!c) return;
  record(c, "CGContextSetShouldAntialias", {antialias ? 1.0 : 0.0});
  if (c->cr) cairo_set_antialias(c->cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty) {
  if (!c) return;
  record(c, "CGContextTranslateCTM", {tx, ty});
  if (paints(c)) cairo_translate(c->cr, tx, ty);
}

void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy) {
  if (!c) return;
  record(c, "CGContextScaleCTM", {sx, sy});
  if (!paints(c)) return;
  // A scale like this would put the cairo context in an error state that it cannot leave, and all
  // later drawing would be lost. The flag is part of the saved state, so CGContextRestoreGState
  // brings back painting with the transform from before.
  if (sx == 0 || sy == 0 || !std::isfinite(sx) || !std::isfinite(sy))
    c->state.singular = true;  // nothing can be painted until the state is restored
  else
    cairo_scale(c->cr, sx, sy);
}

void CGContextClipToRect(CGContextRef c, CGRect r) { CGContextClipToRects(c, &r, 1); }

void CGContextClipToRects(CGContextRef c, const CGRect* rects, std::size_t count) {
  if (!c || (count && !rects)) return;
  std::vector<double> args;
  for (std::size_t i = 0; i < count; ++i)
    for (double v : rectArgs(rects[i])) args.push_back(v);
  // A single rectangle is recorded under the singular name, whichever of the two functions was
  // called.
  record(c, count == 1 ? "CGContextClipToRect" : "CGContextClipToRects", args);
  if (!paints(c)) return;
  keepingPath(c->cr, [&] {
    for (std::size_t i = 0; i < count; ++i)
      cairo_rectangle(c->cr, rects[i].origin.x, rects[i].origin.y, rects[i].size.width, rects[i].size.height);
    // The rectangles form one path, so the clip is narrowed to their union and not to their
    // overlap. With a count of 0 the path is empty and everything is clipped away.
    cairo_clip(c->cr);
  });
}

void CGContextBeginPath(CGContextRef c) {
  if (!c) return;
  record(c, "CGContextBeginPath");
  // Checks only for a cairo context, not for paints(), so an old path is dropped even while the
  // transform is singular.
  if (c->cr) cairo_new_path(c->cr);
}

void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y) {
  if (!c) return;
  record(c, "CGContextMoveToPoint", {x, y});
  if (paints(c)) cairo_move_to(c->cr, x, y);
}

void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y) {
  if (!c) return;
  record(c, "CGContextAddLineToPoint", {x, y});
  if (paints(c)) cairo_line_to(c->cr, x, y);
}

void CGContextAddLines(CGContextRef c, const CGPoint* points, std::size_t count) {
  if (!c || (count && !points)) return;
  std::vector<double> args;
  for (std::size_t i = 0; i < count; ++i) args.insert(args.end(), {points[i].x, points[i].y});
  record(c, "CGContextAddLines", args);
  if (!paints(c) || count == 0) return;
  // Starts a new subpath at the first point; it is not joined to what was in the path before.
  cairo_move_to(c->cr, points[0].x, points[0].y);
  for (std::size_t i = 1; i < count; ++i) cairo_line_to(c->cr, points[i].x, points[i].y);
}

void CGContextAddRect(CGContextRef c, CGRect r) {
  if (!c) return;
  record(c, "CGContextAddRect", rectArgs(r));
  if (paints(c)) cairo_rectangle(c->cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
}

void CGContextAddEllipseInRect(CGContextRef c, CGRect r) {
  if (!c) return;
  record(c, "CGContextAddEllipseInRect", rectArgs(r));
  // A zero side would make the scale below impossible to invert.
  if (!paints(c) || r.size.width == 0 || r.size.height == 0) return;
  cairo_t* cr = c->cr;
  // Without this, cairo would draw a line from the current point to the start of the arc.
  cairo_new_sub_path(cr);
  cairo_save(cr);
  cairo_translate(cr, r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
  // Draws a unit circle stretched to the rectangle: 10, 20, 40, 20 gives the centre (30, 30) and
  // radii of 20 and 10.
  cairo_scale(cr, r.size.width / 2, r.size.height / 2);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  // Restored before any stroking, so that the stretch shapes the ellipse but not the pen. The path
  // itself survives, as cairo does not keep it in the saved state.
  cairo_restore(cr);
  cairo_close_path(cr);
}

void CGContextClosePath(CGContextRef c) {
  if (!c) return;
  record(c, "CGContextClosePath");
  if (paints(c)) cairo_close_path(c->cr);
}

void CGContextStrokePath(CGContextRef c) {
  if (!c) return;
  record(c, "CGContextStrokePath");
  if (!c->cr) return;
  paint(c, [&](cairo_t* cr) {
    source(cr, c->state.stroke);
    cairo_stroke_preserve(cr);
  });
  // Stroking uses up the path. Clearing it outside paint() does so even when a singular transform
  // kept the stroke from being drawn.
  cairo_new_path(c->cr);
}

void CGContextFillPath(CGContextRef c) {
  if (!c) return;
  record(c, "CGContextFillPath");
  if (!c->cr) return;
  paint(c, [&](cairo_t* cr) {
    source(cr, c->state.fill);
    cairo_fill_preserve(cr);
  });
  // Clears the path also when nothing could be painted, as after a stroke.
  cairo_new_path(c->cr);
}

void CGContextStrokeRect(CGContextRef c, CGRect r) {
  if (!c) return;
  record(c, "CGContextStrokeRect", rectArgs(r));
  paint(c, [&](cairo_t* cr) {
    // The rectangle is a drawing of its own and must not join or end a path the caller is still
    // building.
    keepingPath(cr, [&] {
      cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
      source(cr, c->state.stroke);
      cairo_stroke(cr);
    });
  });
}

void CGContextFillRect(CGContextRef c, CGRect r) {
  if (!c) return;
  record(c, "CGContextFillRect", rectArgs(r));
  paint(c, [&](cairo_t* cr) {
    keepingPath(cr, [&] {
      cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
      source(cr, c->state.fill);
      cairo_fill(cr);
    });
  });
}

void CGContextDrawImage(CGContextRef c, CGRect r, CGImageRef image) {
  if (!c) return;
  record(c, "CGContextDrawImage", rectArgs(r), {}, image);
  drawImage(c, r, image, false);
}

void CGContextSelectFont(CGContextRef c, const char* name, CGFloat size, CGTextEncoding encoding) {
  if (!c || !name) return;
  record(c, "CGContextSelectFont", {size, static_cast<double>(encoding)}, name);
  c->state.font = name;
  c->state.fontSize = size;
}

void CGContextSetTextDrawingMode(CGContextRef c, CGTextDrawingMode mode) {
  if (!c) return;
  record(c, "CGContextSetTextDrawingMode", {static_cast<double>(mode)});
  c->state.textMode = mode;
}

void CGContextSetTextMatrix(CGContextRef c, CGAffineTransform m) {
  if (!c) return;
  record(c, "CGContextSetTextMatrix", {m.a, m.b, m.c, m.d, m.tx, m.ty});
  c->state.textMatrix = m;
}

void CGContextShowTextAtPoint(CGContextRef c, CGFloat x, CGFloat y, const char* text, std::size_t length) {
  if (!c || (length && !text)) return;
  std::string s(text ? text : "", length);
  record(c, "CGContextShowTextAtPoint", {x, y}, s);
  // Read again at drawing time, so the font, matrix and colours set last apply to the text.
  const CGContext::State& st = c->state;
  if (st.textMode == kCGTextInvisible || st.fontSize <= 0) return;
  paint(c, [&](cairo_t* cr) {
    // The pinned family standing for the named one ("Times-Roman" is set in a Times-metric serif).
    render::TextStyle style;
    style.family = st.font;
    style.size = st.fontSize;
    // The weight comes from the font's name alone: "Times-Bold" is set bold, "Times-Roman" is not.
    style.bold = st.font.find("Bold") != std::string::npos;
    keepingPath(cr, [&] {
      // Glyphs stand upright in the y-up text space; cairo's glyph space grows downward.
      const CGAffineTransform& m = st.textMatrix;
      cairo_matrix_t tm;
      // Negating the second column turns cairo's downward glyph axis up. The matrix's own tx and
      // ty are left out, because the text starts at the given point.
      cairo_matrix_init(&tm, m.a, m.b, -m.c, -m.d, 0, 0);
      cairo_matrix_t probe = tm;
      // Tried on a copy, since applying a matrix without an inverse would put the cairo context in
      // error. Returning here still lets keepingPath restore the caller's path.
      if (cairo_matrix_invert(&probe) != CAIRO_STATUS_SUCCESS) return;
      cairo_save(cr);
      cairo_translate(cr, x, y);
      cairo_transform(cr, &tm);
      render::addTextPath(cr, s, style);
      // Back to the caller's transform before painting, so the text matrix does not distort the
      // outline's line width.
      cairo_restore(cr);
      if (st.textMode == kCGTextFill || st.textMode == kCGTextFillStroke) {
        source(cr, st.fill);
        // Keeps the outlines for the stroke that may follow, which is drawn over the fill.
        cairo_fill_preserve(cr);
      }
      if (st.textMode == kCGTextStroke || st.textMode == kCGTextFillStroke) {
        source(cr, st.stroke);
        cairo_stroke_preserve(cr);
      }
    });
  });
}

OSStatus HIViewDrawCGImage(CGContextRef c, const CGRect* r, CGImageRef image) {
  if (!c || !r) return paramErr;
  record(c, "HIViewDrawCGImage", rectArgs(*r), {}, image);
  // Flipped, for a space where y grows downward: the image's top row goes at the rectangle's own
  // y.
  drawImage(c, *r, image, true);
  return noErr;
}

namespace carbon {

const std::vector<DrawCall>& RecordedCalls(CGContextRef c) {
  // Gives a null context an empty list that outlives the call. For a real context the result
  // refers to its own list, which grows with later calls and is gone once the context is deleted.
  static const std::vector<DrawCall> none;
  return c ? c->calls : none;
}

}  // namespace carbon
