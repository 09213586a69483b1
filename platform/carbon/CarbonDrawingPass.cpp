// The drawing pass that sends views their draw events at the end of each event pass, the views'
#include "carbon/CarbonDrawing.h"

// geometry and activation calls, and what tests read back of the views' drawings.
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "GraphicsInternal.h"
#include "core/runloop.h"
#include "ui/Engine.h"

namespace {

// What a control's drawing depends on: a change redraws it, as setting a control's value does.
struct Look {
  ui::Rect frame;
  double value = 0, min = 0, max = 0;
  std::string title, text;
  bool enabled = true;
  bool operator==(const Look&) const = default;
};

Look lookOf(const ui::View& v) {
  return {v.frame(), v.doubleValue(), v.minValue(), v.maxValue(), v.title(), v.stringValue(), v.isEnabled()};
}

struct ViewState {
  Look look;  // as the engine last redrew the control
  bool deactivated = false;
  bool dirty = false;  // asked to draw at the end of the pass
  bool shown = false;  // drew while visible and has stayed so
  int count = 0;
  bool hasLast = false;
  carbon::DrawPass last;
};

// Set once the drawing state is destroyed (program end, or the library unloaded): controls that go
// away later find nothing to forget.
bool g_drawingGone = false;

struct Drawing {
  std::map<ControlRef, ViewState> views;
  std::set<ControlRef> redrawn;  // controls the engine redrew in this pass
  std::deque<carbon::DrawPass> recent;
  int pass = 0;
  bool drawing = false;
  bool roundOpen = false;  // no view has drawn yet in this round
  int hook = 0;
  ~Drawing() { g_drawingGone = true; }
};
constexpr std::size_t kRecentLimit = 512;

Drawing& drawing();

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

void drawOne(ControlRef c) {
  ui::View* v = carbon::ViewOf(c);
  if (!v || !v->superview()) return;
  auto* ctx = new CGContext;
  OSStatus status = sendDraw(c, v, ctx);
  Drawing& d = drawing();
  // A view that drew before keeps an empty drawing when it now draws nothing.
  auto known = d.views.find(c);
  bool drewBefore = known != d.views.end() && known->second.hasLast;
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

void drawAll(const std::vector<ControlRef>& list) {
  if (list.empty()) return;
  Drawing& d = drawing();
  d.drawing = true;
  d.roundOpen = true;
  for (ControlRef c : list) drawOne(c);
  d.drawing = false;
  d.roundOpen = false;
}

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
  std::vector<ControlRef> todo;
  for (ui::Window* w : ui::engine().windows()) {
    if (!carbon::WindowRefOf(w)) continue;
    bool shownWindow = w->isVisible(), redrawn = redrawnWindows.count(w) != 0;
    forEachControl(w->contentView(), shownWindow, [&](ControlRef c, ui::View& v, bool visible) {
      bool noted = d.redrawn.count(c) != 0;
      auto it = d.views.find(c);
      if (!noted && it == d.views.end()) return;
      ViewState& s = d.views[c];
      bool changed = false;
      if (noted) {
        Look now = lookOf(v);
        changed = !(now == s.look);
        s.look = now;
      }
      if (visible && ((noted && (!s.shown || changed)) || s.dirty)) todo.push_back(c);
      s.dirty = false;
      if (!shownWindow)
        s.shown = false;
      else if (redrawn)
        s.shown = noted && visible;
    });
  }
  d.redrawn.clear();
  drawAll(todo);
}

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
  return *out ? noErr : errUnknownControl;
}

OSStatus HIViewGetBounds(HIViewRef view, CGRect* out) {
  ui::View* v = carbon::ViewOf(view);
  if (!v) return errUnknownControl;
  if (!out) return paramErr;
  ui::Rect f = v->superview() ? v->frame() : v->window()->frame();
  *out = CGRectMake(0, 0, f.width, f.height);
  return noErr;
}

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
  if (s.deactivated == !activated) return noErr;
  s.deactivated = !activated;
  return HIViewSetNeedsDisplay(view, true);
}

bool HIViewIsActive(HIViewRef view, bool* latentlyActive) {
  ui::View* v = carbon::ViewOf(view);
  if (!v || !v->superview()) return false;
  auto it = drawing().views.find(view);
  bool own = it == drawing().views.end() || !it->second.deactivated;
  if (latentlyActive) *latentlyActive = own;
  return own && IsWindowActive(GetControlOwner(view));
}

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
      s.shown = true;
      s.look = lookOf(view);
    }
  });
  drawAll(now);
}

void DrawControls(WindowRef w) { Draw1Control(HIViewGetRoot(w)); }

namespace carbon {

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

OSStatus DrawViewInto(ControlRef c, CGContextRef context) {
  ui::View* v = ViewOf(c);
  if (!v || !v->superview()) return errUnknownControl;
  if (!context) return paramErr;
  // The view's coordinates: origin at its top left, y growing downward (not recorded: the turn
  // is the layer's, not the view's).
  if (context->cr) {
    cairo_save(context->cr);
    cairo_translate(context->cr, 0, v->frame().height);
    cairo_scale(context->cr, 1, -1);
  }
  std::size_t depth = context->saved.size(), floor = context->saveFloor;
  context->saveFloor = depth;
  CGContextRetain(context);
  OSStatus status = sendDraw(c, v, context);
  while (context->saved.size() > depth) CGContextRestoreGState(context);  // saves the view left open
  context->saveFloor = floor;
  if (context->cr) cairo_restore(context->cr);
  CGContextRelease(context);
  return status;
}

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
  if (c && !g_drawingGone) drawing().redrawn.insert(c);
}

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
