// Contexts that record every drawing call (and paint bitmaps through cairo), and the drawing pass
// that sends views their draw events at the end of each event pass.
#include "carbon/CarbonDrawing.h"

#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "GraphicsInternal.h"
#include "core/runloop.h"
#include "render/Text.h"
#include "ui/Engine.h"

using carbon::DrawCall;

// A context that only records has no cairo objects, so both are tested before they are freed.
CGContext::~CGContext() {
  if (cr) cairo_destroy(cr);
  if (surface) cairo_surface_destroy(surface);
  CGColorSpaceRelease(space);
}

namespace {

// Drawing functions call this before they ask whether they can paint, so the record holds calls
// that put down no pixels too. The name and the order of the numbers must match what ReplayDrawing
// expects.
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
  if (!paints(c)) return;
  carbon::internal::BeginPainting(c);
  step(c->cr);
  carbon::internal::EndPainting(c);
}

// Runs a step that must leave the path being built as it was.
template <class F>
void keepingPath(cairo_t* cr, F step) {
  // The copied path is in the user coordinates of this moment, so the step has to leave the
  // transform as it found it, or the path would come back in another place.
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_new_path(cr);
  step();
  cairo_new_path(cr);
  // A copy that failed carries an error status and cannot be appended; the context then goes on
  // with an empty path.
  if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, path);
  cairo_path_destroy(path);
}

void source(cairo_t* cr, const double* rgba) {
  cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3]);
}

// Draws the image with its pixel (u, v), top row v = 0, at (x + u w / iw, y + h - v h / ih), or at
// (x + u w / iw, y + v h / ih) when flipped.
void drawImage(CGContextRef c, const CGRect& r, CGImageRef image, bool flipped) {
  // An image of 10 by 20 pixels in a rectangle at (5, 5), 100 wide and 40 high, is scaled by 10
  // and 2. Flipped, its top row lies at y = 5. Otherwise the origin moves to y = 45 and the
  // vertical scale is -2, so the top row lies at 45 and the bottom edge at 5.
  if (!image || r.size.width <= 0 || r.size.height <= 0) return;
  paint(c, [&](cairo_t* cr) {
    cairo_surface_t* s = carbon::internal::SurfaceOf(image);
    // This leaves only the inner step; paint still ends the painting it began.
    if (!s) return;
    double iw = static_cast<double>(image->width), ih = static_cast<double>(image->height);
    cairo_save(cr);
    if (flipped) {
      cairo_translate(cr, r.origin.x, r.origin.y);
      cairo_scale(cr, r.size.width / iw, r.size.height / ih);
    } else {
      cairo_translate(cr, r.origin.x, r.origin.y + r.size.height);
      cairo_scale(cr, r.size.width / iw, -r.size.height / ih);
    }
    cairo_set_source_surface(cr, s, 0, 0);
    // Repeats the edge pixels outward, so a scaled image does not fade to transparent along its
    // border.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, iw, ih);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
  });
}

}  // namespace

// ---- contexts ----

CGContextRef CGContextRetain(CGContextRef c) {
  if (c) ++c->refs;
  return c;
}

// The last release deletes the context, and its recorded calls with it, so whoever needs them
// longer copies them first, as drawOne does.
void CGContextRelease(CGContextRef c) {
  if (c && --c->refs == 0) delete c;
}

void CGContextSaveGState(CGContextRef c) {
  if (!c) return;
  record(c, "CGContextSaveGState");
  // The library's state and cairo's are saved as a pair, even while nothing can be painted;
  // restoring pops both, so the two stacks stay level.
  c->saved.push_back(c->state);
  if (c->cr) cairo_save(c->cr);
}

void CGContextRestoreGState(CGContextRef c) {
  if (!c) return;
  record(c, "CGContextRestoreGState");
  // DrawViewInto raises the floor while a view draws, so the view cannot pop states that were
  // saved before its turn.
  if (c->saved.size() <= c->saveFloor) return;  // unbalanced: nothing of the caller's to restore
  c->state = c->saved.back();
  c->saved.pop_back();
  if (c->cr) cairo_restore(c->cr);
}

void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  if (!c) return;
  record(c, "CGContextSetRGBStrokeColor", {r, g, b, a});
  // Colours are kept here instead of being given to cairo at once, because cairo has a single
  // source for both filling and stroking; source() picks the right one just before painting.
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
  // A negative width is recorded but not passed on, so the width in force stays.
  if (c->cr && width >= 0) cairo_set_line_width(c->cr, width);
}

// The numbers are recorded with the phase first and the lengths after it, the layout ReplayDrawing
// takes apart. Null lengths count as none and give a solid line.
void CGContextSetLineDash(CGContextRef c, CGFloat phase, const CGFloat* lengths, std::size_t count) {
  if (!c) return;
  if (!lengths) count = 0;
  std::vector<double> args{phase};
  for (std::size_t i = 0; i < count; ++i) args.push_back(lengths[i]);
  record(c, "CGContextSetLineDash", args);
  if (!c->cr) return;
  bool valid = count > 0;
  for (std::size_t i = 0; i < count; ++i) valid = valid && lengths[i] >= 0;
  // Lengths that cairo refuses (negative, all zero) would put the context in error: draw solid.
  double total = 0;
  for (std::size_t i = 0; i < count; ++i) total += lengths[i];
  // Lengths of 4 and 2 add up to 6 and are used; 0 and 0 are not negative but add up to nothing,
  // so the line is solid.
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
  // Such a scale cannot be inverted and would put cairo in lasting error. The flag is part of the
  // saved state, so restoring the state that preceded it makes painting possible again.
  if (sx == 0 || sy == 0 || !std::isfinite(sx) || !std::isfinite(sy))
    c->state.singular = true;  // nothing can be painted until the state is restored
  else
    cairo_scale(c->cr, sx, sy);
}

void CGContextClipToRect(CGContextRef c, CGRect r) { CGContextClipToRects(c, &r, 1); }

// Narrows the clip to the union of the rectangles: they go into one path that is clipped once,
// whereas clipping to each in turn would leave only what they share. No rectangles at all leave
// nothing to paint on.
void CGContextClipToRects(CGContextRef c, const CGRect* rects, std::size_t count) {
  if (!c || (count && !rects)) return;
  std::vector<double> args;
  for (std::size_t i = 0; i < count; ++i)
    for (double v : rectArgs(rects[i])) args.push_back(v);
  record(c, count == 1 ? "CGContextClipToRect" : "CGContextClipToRects", args);
  if (!paints(c)) return;
  // cairo clips with the current path and then clears it, so the caller's unfinished path is put
  // aside first.
  keepingPath(c->cr, [&] {
    for (std::size_t i = 0; i < count; ++i)
      cairo_rectangle(c->cr, rects[i].origin.x, rects[i].origin.y, rects[i].size.width, rects[i].size.height);
    cairo_clip(c->cr);
  });
}

void CGContextBeginPath(CGContextRef c) {
  if (!c) return;
  record(c, "CGContextBeginPath");
  // Asks only for a cairo context, not whether it can paint, so an old path is dropped even while
  // the transform is unusable.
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
  // The points start a piece of path of their own; no line joins them to what was there before.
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
  // A side of 0 would make the scale below impossible to invert, so such an ellipse is recorded
  // but adds nothing to the path.
  if (!paints(c) || r.size.width == 0 || r.size.height == 0) return;
  cairo_t* cr = c->cr;
  // Without a new sub-path, cairo would draw a line from the current point to where the arc
  // starts.
  cairo_new_sub_path(cr);
  cairo_save(cr);
  cairo_translate(cr, r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
  cairo_scale(cr, r.size.width / 2, r.size.height / 2);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  // The scale shapes only the points of the unit circle. It is undone before anything is stroked,
  // so the pen keeps an even width round the ellipse.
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
  // The path is used up by stroking even when nothing could be painted, so it does not leak into
  // the next one. CGContextFillPath does the same.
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
  cairo_new_path(c->cr);
}

void CGContextStrokeRect(CGContextRef c, CGRect r) {
  if (!c) return;
  record(c, "CGContextStrokeRect", rectArgs(r));
  paint(c, [&](cairo_t* cr) {
    // Stroking or filling a single rectangle must not disturb a path the caller is still building,
    // unlike the calls that paint the path itself.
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
  // The text is taken by its length and need not end in a zero byte.
  std::string s(text ? text : "", length);
  record(c, "CGContextShowTextAtPoint", {x, y}, s);
  const CGContext::State& st = c->state;
  // Invisible text and a size of zero or less stay in the record but paint nothing.
  if (st.textMode == kCGTextInvisible || st.fontSize <= 0) return;
  paint(c, [&](cairo_t* cr) {
    // The pinned family standing for the named one ("Times-Roman" is set in a Times-metric serif).
    render::TextStyle style;
    style.family = st.font;
    style.size = st.fontSize;
    style.bold = st.font.find("Bold") != std::string::npos;
    keepingPath(cr, [&] {
      // Glyphs stand upright in the y-up text space; cairo's glyph space grows downward.
      const CGAffineTransform& m = st.textMatrix;
      cairo_matrix_t tm;
      // The second column is negated to turn cairo's downward glyphs upright: with the identity
      // matrix, a glyph point 10 above the baseline has y = -10 in cairo and lands at +10. The
      // matrix's own shift is left out, as x and y give the place.
      cairo_matrix_init(&tm, m.a, m.b, -m.c, -m.d, 0, 0);
      cairo_matrix_t probe = tm;
      // A text matrix that cannot be inverted would put cairo in error, so a copy is tried first;
      // the path is still brought back after this return.
      if (cairo_matrix_invert(&probe) != CAIRO_STATUS_SUCCESS) return;
      cairo_save(cr);
      cairo_translate(cr, x, y);
      cairo_transform(cr, &tm);
      render::addTextPath(cr, s, style);
      // Restoring keeps the glyph path but drops the text scale, so outlines are stroked with the
      // line width of the surrounding drawing.
      cairo_restore(cr);
      if (st.textMode == kCGTextFill || st.textMode == kCGTextFillStroke) {
        source(cr, st.fill);
        cairo_fill_preserve(cr);
      }
      // The outline follows the fill and so lies on top of it.
      if (st.textMode == kCGTextStroke || st.textMode == kCGTextFillStroke) {
        source(cr, st.stroke);
        cairo_stroke_preserve(cr);
      }
    });
  });
}

// ---- views and the drawing pass ----

namespace {

// What a control's drawing depends on: a change redraws it, as setting a control's value does.
struct Look {
  ui::Rect frame;
  double value = 0, min = 0, max = 0;
  std::string title, text;
  bool enabled = true;
  // drawingPass relies on this comparison: a field added here also becomes a reason to redraw.
  bool operator==(const Look&) const = default;
};

Look lookOf(const ui::View& v) {
  return {v.frame(), v.doubleValue(), v.minValue(), v.maxValue(), v.title(), v.stringValue(), v.isEnabled()};
}

// What the drawing pass remembers of one control between passes. An entry appears once a control
// is redrawn, marked or drawn, and goes in ControlGone.
struct ViewState {
  Look look;  // as the engine last redrew the control
  bool deactivated = false;
  bool dirty = false;  // asked to draw at the end of the pass
  bool shown = false;  // drew while visible and has stayed so
  // Drawings since the start or the last ResetDrawing; last has meaning only while hasLast is
  // true.
  int count = 0;
  bool hasLast = false;
  carbon::DrawPass last;
};

// Set once the drawing state is destroyed (program end, or the library unloaded): controls that go
// away later find nothing to forget.
bool g_drawingGone = false;

// The state the drawing functions share. The engine's redraws collect in redrawn and requests in
// the views' dirty flags; at the end of an event pass drawingPass turns both into a list, drawAll
// sends the draw events, and the results go into views and recent.
struct Drawing {
  std::map<ControlRef, ViewState> views;
  std::set<ControlRef> redrawn;  // controls the engine redrew in this pass
  std::deque<carbon::DrawPass> recent;
  int pass = 0;
  // True while draw handlers run. drawingPass then returns at once and Draw1Control only marks,
  // which keeps drawing from nesting.
  bool drawing = false;
  bool roundOpen = false;  // no view has drawn yet in this round
  int hook = 0;
  ~Drawing() { g_drawingGone = true; }
};
// Once this many drawings are kept, the oldest is dropped for each new one.
constexpr std::size_t kRecentLimit = 512;

Drawing& drawing();

// A view is visible only if it and its ancestors are not hidden and it lies in a visible window; a
// view outside a window is not.
bool visibleNow(const ui::View* v) {
  for (const ui::View* p = v; p; p = p->superview())
    if (p->isHidden()) return false;
  ui::Window* w = v->window();
  return w && w->isVisible();
}

// The image views and bevel buttons draw their image first, then the draw event reaches the
// view's handlers (which draw user views). Answers the handlers' status.
OSStatus sendDraw(ControlRef c, ui::View* v, CGContextRef ctx) {
  ui::Rect f = v->frame();
  bool centred = false;
  if (CGImageRef image = carbon::internal::ViewContentImage(c, &centred)) {
    CGRect r = CGRectMake(0, 0, f.width, f.height);
    if (centred) {
      // A centred image keeps its own size. A width of 15 in a frame of 40 leaves 12.5 on each
      // side, rounded down to 12 so that pixels stay on whole coordinates; an image of 50 starts
      // at -5 and overhangs.
      double w = static_cast<double>(image->width), h = static_cast<double>(image->height);
      r = CGRectMake(std::floor((f.width - w) / 2), std::floor((f.height - h) / 2), w, h);
    }
    HIViewDrawCGImage(ctx, &r, image);
  }
  EventRef e = nullptr;
  CreateEvent(nullptr, kEventClassControl, kEventControlDraw, 0, 0, &e);
  SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof c, &c);
  SetEventParameter(e, kEventParamCGContextRef, typeCGContextRef, sizeof ctx, &ctx);
  OSStatus status = SendEventToEventTarget(e, GetControlEventTarget(c));
  ReleaseEvent(e);
  return status;
}

// Draws one control into a fresh recording context and keeps the result. The root view, which has
// no superview, is left out.
void drawOne(ControlRef c) {
  ui::View* v = carbon::ViewOf(c);
  if (!v || !v->superview()) return;
  auto* ctx = new CGContext;
  OSStatus status = sendDraw(c, v, ctx);
  Drawing& d = drawing();
  // A view that drew before keeps an empty drawing when it now draws nothing.
  auto known = d.views.find(c);
  bool drewBefore = known != d.views.end() && known->second.hasLast;
  // The control is looked up again because its handler may have disposed of it. A result is kept
  // if something was drawn, if a handler took the event, or if there is an earlier drawing to
  // replace.
  if (carbon::ViewOf(c) && (!ctx->calls.empty() || status != eventNotHandledErr || drewBefore)) {
    if (d.roundOpen) {  // passes count only the rounds in which some view drew
      ++d.pass;
      d.roundOpen = false;
    }
    carbon::DrawPass pass{d.pass, v->identifier(), c, ctx->calls, status};
    ViewState& s = d.views[c];
    ++s.count;
    s.last = pass;
    s.hasLast = true;
    d.recent.push_back(std::move(pass));
    if (d.recent.size() > kRecentLimit) d.recent.pop_front();
  }
  CGContextRelease(ctx);
}

// The list holds references, not views, since one control's handler may dispose of another still
// waiting; drawOne looks each up when its turn comes.
void drawAll(const std::vector<ControlRef>& list) {
  if (list.empty()) return;
  Drawing& d = drawing();
  d.drawing = true;
  d.roundOpen = true;
  for (ControlRef c : list) drawOne(c);
  d.drawing = false;
  d.roundOpen = false;
}

// Visits a view and then its descendants, parents before children, and passes down whether an
// ancestor is hidden. A root view gets no call of its own, but its children are visited.
void forEachControl(ui::View& v, bool visible, const std::function<void(ControlRef, ui::View&, bool)>& f) {
  visible = visible && !v.isHidden();
  if (v.superview())
    if (ControlRef c = carbon::ControlRefOf(&v)) f(c, v, visible);
  for (auto& child : v.subviews()) forEachControl(*child, visible, f);
}

// The end of each pass: views that became visible in the engine's redraw, and views marked for
// drawing, draw in the order of their windows' view trees.
void drawingPass() {
  Drawing& d = drawing();
  if (d.drawing) return;  // a draw handler that drains the queue
  std::set<ui::Window*> redrawnWindows;
  for (ControlRef c : d.redrawn)
    if (ui::View* v = carbon::ViewOf(c)) redrawnWindows.insert(v->window());
  // Controls are gathered first and drawn after the walk, because draw handlers may change the
  // very trees being walked.
  std::vector<ControlRef> todo;
  for (ui::Window* w : ui::engine().windows()) {
    if (!carbon::WindowRefOf(w)) continue;
    bool shownWindow = w->isVisible(), redrawn = redrawnWindows.count(w) != 0;
    forEachControl(w->contentView(), shownWindow, [&](ControlRef c, ui::View& v, bool visible) {
      bool noted = d.redrawn.count(c) != 0;
      auto it = d.views.find(c);
      // A control that was neither redrawn nor known before has nothing to decide, and returning
      // here avoids making an entry for it.
      if (!noted && it == d.views.end()) return;
      ViewState& s = d.views[c];
      bool changed = false;
      if (noted) {
        Look now = lookOf(v);
        changed = !(now == s.look);
        s.look = now;
      }
      // A visible control draws when the engine redrew it for the first time since it appeared,
      // when its look changed, or when it was marked. A redraw with the same look draws nothing:
      // if only the value goes from 3 to 4 it draws, and if it stays 3 it does not.
      if (visible && ((noted && (!s.shown || changed)) || s.dirty)) todo.push_back(c);
      // The mark is cleared for hidden controls too, so a request made while hidden is not kept
      // for later.
      s.dirty = false;
      // Losing the shown state makes a control draw afresh when it returns. It is lost when the
      // window is hidden, or when the window was redrawn without this control.
      if (!shownWindow)
        s.shown = false;
      else if (redrawn)
        s.shown = noted && visible;
    });
  }
  // Emptied before drawing starts, so redraws noted while handlers run are kept for the next pass.
  d.redrawn.clear();
  drawAll(todo);
}

// Creates the state on first use and hooks the drawing pass into the main run loop once; later
// calls only return the state. The hook tests g_drawingGone because it may still be called after
// the state is destroyed.
Drawing& drawing() {
  static Drawing d;
  static const bool hooked = [] {
    ui::engine();  // the engine's redraw hook comes first, so that its redraw is seen here
    d.hook = core::RunLoop::main().addEndOfPassHook([] {
      if (!g_drawingGone) drawingPass();
    });
    return true;
  }();
  (void)hooked;
  return d;
}

}  // namespace

HIViewRef HIViewGetRoot(WindowRef w) { return carbon::RootViewOf(w); }

OSStatus HIViewFindByID(HIViewRef start, HIViewID id, HIViewRef* out) {
  if (!out) return paramErr;
  *out = nullptr;
  ui::View* v = carbon::ViewOf(start);
  if (!v) return errUnknownControl;
  ui::View* found = v->find(ControlIDText(id));
  *out = found ? carbon::ControlRefOf(found) : nullptr;
  // A view that is found but has no control reference also counts as not found.
  return *out ? noErr : errUnknownControl;
}

OSStatus HIViewGetBounds(HIViewRef view, CGRect* out) {
  ui::View* v = carbon::ViewOf(view);
  if (!v) return errUnknownControl;
  if (!out) return paramErr;
  // The root view has no superview and takes its size from the window's frame.
  ui::Rect f = v->superview() ? v->frame() : v->window()->frame();
  *out = CGRectMake(0, 0, f.width, f.height);
  return noErr;
}

// Moves the rectangle by the difference of the two origins; its size is untouched. From a view at
// (30, 40) to one at (10, 10), the point (5, 5) becomes (25, 35). A null view or a root view
// stands for the window's own origin.
OSStatus HIViewConvertRect(CGRect* r, HIViewRef from, HIViewRef to) {
  if (!r) return paramErr;
  // Views' origins in the window's content coordinates (frames are relative to their superview).
  auto origin = [](HIViewRef ref, CGPoint* o) {
    *o = {};
    if (!ref) return true;
    ui::View* v = carbon::ViewOf(ref);
    if (!v) return false;
    if (v->superview()) *o = {v->frameInWindow().x, v->frameInWindow().y};
    return true;
  };
  CGPoint a, b;
  if (!origin(from, &a) || !origin(to, &b)) return errUnknownControl;
  r->origin.x += a.x - b.x;
  r->origin.y += a.y - b.y;
  return noErr;
}

OSStatus HIViewSetNeedsDisplay(HIViewRef view, bool needsDisplay) {
  ui::View* v = carbon::ViewOf(view);
  if (!v) return errUnknownControl;
  Drawing& d = drawing();
  // Views inside this one are marked as well. Clearing touches only entries that exist, so it does
  // not start tracking a view.
  forEachControl(*v, true, [&](ControlRef c, ui::View&, bool) {
    if (needsDisplay)
      d.views[c].dirty = true;
    else if (auto it = d.views.find(c); it != d.views.end())
      it->second.dirty = false;
  });
  return noErr;
}

OSStatus HIViewSetActivated(HIViewRef view, bool activated) {
  ui::View* v = carbon::ViewOf(view);
  if (!v || !v->superview()) return errUnknownControl;
  ViewState& s = drawing().views[view];
  // Asking for the state a view already has causes no drawing.
  if (s.deactivated == !activated) return noErr;
  s.deactivated = !activated;
  return HIViewSetNeedsDisplay(view, true);
}

bool HIViewIsActive(HIViewRef view, bool* latentlyActive) {
  ui::View* v = carbon::ViewOf(view);
  if (!v || !v->superview()) return false;
  auto it = drawing().views.find(view);
  bool own = it == drawing().views.end() || !it->second.deactivated;
  // This is the view's own setting regardless of its window; the result also needs an active
  // window. On a failed lookup it is not written.
  if (latentlyActive) *latentlyActive = own;
  return own && IsWindowActive(GetControlOwner(view));
}

// Draws a control and those within it at once if they are visible, without waiting for the end of
// the pass. From inside a draw handler they are only marked.
void Draw1Control(ControlRef c) {
  ui::View* v = carbon::ViewOf(c);
  if (!v) return;
  v->setNeedsDisplay();  // the engine redraws the controls' own look at the end of the pass
  Drawing& d = drawing();
  std::vector<ControlRef> now;
  forEachControl(*v, visibleNow(v), [&](ControlRef x, ui::View& view, bool visible) {
    ViewState& s = d.views[x];
    if (d.drawing) {
      s.dirty = true;  // asked from inside a draw handler: drawn in the next pass
    } else if (visible) {
      now.push_back(x);
      s.dirty = false;
      // Noting the view as shown with its present look keeps drawingPass from drawing it a second
      // time when the engine's redraw is reported.
      s.shown = true;
      s.look = lookOf(view);
    }
  });
  drawAll(now);
}

void DrawControls(WindowRef w) { Draw1Control(HIViewGetRoot(w)); }

OSStatus HIViewDrawCGImage(CGContextRef c, const CGRect* r, CGImageRef image) {
  if (!c || !r) return paramErr;
  record(c, "HIViewDrawCGImage", rectArgs(*r), {}, image);
  // Flipped, so the image's top row lies at the rectangle's own y, as views count y downward.
  drawImage(c, *r, image, true);
  return noErr;
}

namespace carbon {

// The result refers to the context's own list: it grows as more is drawn and is gone with the
// context. A null context gives a shared empty list.
const std::vector<DrawCall>& RecordedCalls(CGContextRef c) {
  static const std::vector<DrawCall> none;
  return c ? c->calls : none;
}

// The pointer stays good while the control lives, but its contents change with the next drawing,
// and after ResetDrawing the answer is null until the control draws again.
const DrawPass* LastDrawing(ControlRef c) {
  const Drawing& d = drawing();
  auto it = d.views.find(c);
  return it != d.views.end() && it->second.hasLast ? &it->second.last : nullptr;
}

int DrawCount(ControlRef c) {
  const Drawing& d = drawing();
  auto it = d.views.find(c);
  return it != d.views.end() ? it->second.count : 0;
}

int DrawPassNumber() { return drawing().pass; }

const std::deque<DrawPass>& RecentDrawings() { return drawing().recent; }

// Draws a view into a context the caller supplies. The result goes only there: counts, pass
// numbers and recent drawings are not touched.
OSStatus DrawViewInto(ControlRef c, CGContextRef context) {
  ui::View* v = ViewOf(c);
  if (!v || !v->superview()) return errUnknownControl;
  if (!context) return paramErr;
  // The view's coordinates: origin at its top left, y growing downward (not recorded: the turn
  // is the layer's, not the view's).
  if (context->cr) {
    cairo_save(context->cr);
    // In a view 50 high, the view's y = 10 becomes 50 - 10 = 40 in the context's upward
    // coordinates.
    cairo_translate(context->cr, 0, v->frame().height);
    cairo_scale(context->cr, 1, -1);
  }
  std::size_t depth = context->saved.size(), floor = context->saveFloor;
  // From here the view can restore only states it saved itself. The old floor is put back
  // afterwards, which lets these calls nest.
  context->saveFloor = depth;
  // Holds the context through the handlers, so a release in one of them cannot delete it before
  // the clean-up below.
  CGContextRetain(context);
  OSStatus status = sendDraw(c, v, context);
  while (context->saved.size() > depth) CGContextRestoreGState(context);  // saves the view left open
  context->saveFloor = floor;
  if (context->cr) cairo_restore(context->cr);
  CGContextRelease(context);
  return status;
}

RetainedImage::RetainedImage(CGImageRef image) : m_image(image ? CGImageRetain(image) : nullptr) {}
RetainedImage::RetainedImage(const RetainedImage& o) : RetainedImage(o.m_image) {}
RetainedImage& RetainedImage::operator=(const RetainedImage& o) {
  if (this != &o) {
    CGImageRef old = m_image;
    // The new image is retained before the old one is released, so assigning between two holders
    // of the same image cannot free it halfway.
    m_image = o.m_image ? CGImageRetain(o.m_image) : nullptr;
    if (old) CGImageRelease(old);
  }
  return *this;
}
RetainedImage::~RetainedImage() {
  if (m_image) CGImageRelease(m_image);
}

// Carries out recorded calls on another context in order. It stops with false at the first name it
// does not know or call with too few numbers, and what was drawn up to then stays.
bool ReplayDrawing(const std::vector<DrawCall>& calls, CGContextRef c) {
  if (!c) return false;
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
          // Without lengths there is no second number whose address could be taken, so null is
          // passed and the line is solid.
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
          // The points come back from pairs of numbers; an odd number at the end is ignored.
          for (size_t i = 0; i + 1 < d.args.size(); i += 2) points.push_back({d.args[i], d.args[i + 1]});
          CGContextAddLines(x, points.data(), points.size());
        }}},
      {"CGContextClosePath", {0, [](CGContextRef x, const DrawCall&) { CGContextClosePath(x); }}},
      {"CGContextStrokePath", {0, [](CGContextRef x, const DrawCall&) { CGContextStrokePath(x); }}},
      {"CGContextFillPath", {0, [](CGContextRef x, const DrawCall&) { CGContextFillPath(x); }}},
      {"CGContextSelectFont",
       {2,
        [](CGContextRef x, const DrawCall& d) {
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
          CGContextSetTextMatrix(x, {d.args[0], d.args[1], d.args[2], d.args[3], d.args[4], d.args[5]});
        }}},
      {"CGContextShowTextAtPoint",
       {2,
        [](CGContextRef x, const DrawCall& d) {
          CGContextShowTextAtPoint(x, d.args[0], d.args[1], d.text.data(), d.text.size());
        }}},
  };
  for (const DrawCall& d : calls) {
    const std::vector<double>& a = d.args;
    if (auto it = kCalls.find(d.name); it != kCalls.end()) {
      if (a.size() < it->second.first) return false;
      it->second.second(c, d);
    } else if (d.name == "CGContextAddRect" && a.size() >= 4) {
      CGContextAddRect(c, rect(a, 0));
    } else if (d.name == "CGContextAddEllipseInRect" && a.size() >= 4) {
      CGContextAddEllipseInRect(c, rect(a, 0));
    } else if (d.name == "CGContextStrokeRect" && a.size() >= 4) {
      CGContextStrokeRect(c, rect(a, 0));
    } else if (d.name == "CGContextFillRect" && a.size() >= 4) {
      CGContextFillRect(c, rect(a, 0));
    } else if ((d.name == "CGContextClipToRect" || d.name == "CGContextClipToRects") && a.size() % 4 == 0) {
      std::vector<CGRect> rects;
      // Four numbers make one rectangle, so 8 numbers give two, clipped to together as when they
      // were recorded.
      for (size_t i = 0; i < a.size(); i += 4) rects.push_back(rect(a, i));
      CGContextClipToRects(c, rects.data(), rects.size());
    } else if (d.name == "CGContextDrawImage" && a.size() >= 4) {
      CGContextDrawImage(c, rect(a, 0), d.image.get());
    } else if (d.name == "HIViewDrawCGImage" && a.size() >= 4) {
      CGRect r = rect(a, 0);
      HIViewDrawCGImage(c, &r, d.image.get());
    } else {
      return false;
    }
  }
  return true;
}

// Clears the counts and results but leaves each view's look, marks and activation, so a reset does
// not itself cause any drawing.
void ResetDrawing() {
  Drawing& d = drawing();
  for (auto& [c, s] : d.views) {
    s.count = 0;
    s.hasLast = false;
    s.last = {};
  }
  d.recent.clear();
  d.pass = 0;
}

void NoteControlRedrawn(ControlRef c) {
  // The flag is tested before drawing() is called, because a destroyed static must not be touched.
  if (c && !g_drawingGone) drawing().redrawn.insert(c);
}

// Must run when a control goes: the entries are keyed by its address, and a later control at the
// same address would otherwise inherit its count and drawings.
void ControlGone(ControlRef c) {
  internal::ForgetViewContent(c);
  if (g_drawingGone) return;
  Drawing& d = drawing();
  d.views.erase(c);
  d.redrawn.erase(c);
  // A gone view's drawings go with it, and with them the images they kept.
  std::erase_if(d.recent, [c](const DrawPass& p) { return p.control == c; });
}

}  // namespace carbon
