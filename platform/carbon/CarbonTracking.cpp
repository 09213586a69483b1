// Nested loops: mouse tracking over the robot's drag samples, the loops' clock, and event pumping.
#include <cmath>

#include "carbon/Carbon.h"
#include "carbon/CarbonInternal.h"
#include "core/date.h"
#include "core/runloop.h"
#include "ui/Engine.h"
#include "ui/Input.h"

using carbon::CarbonWindow;
using namespace carbon::detail;

namespace {

HIPoint g_lastMouse;
WindowRef g_trackedWindow = nullptr;

Point qdPoint(HIPoint p) {
  auto clamp16 = [](double v) {
    return static_cast<SInt16>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
  };
  return {clamp16(p.y), clamp16(p.x)};
}

// How long one wait for the host's next pointer event lasts: a button held still answers a drag at
// the same place this often, so held scroll arrows repeat and the caller's loop looks at its state.
constexpr double kHostSampleSeconds = 0.25;
// How long a held button may give no event at all before it counts as released (a release the host
// lost, such as one outside every window of a display that grabs nothing).
constexpr double kHostSilenceSeconds = 60;
double g_hostSilence = 0;

// Whether a live display's primary button went down in the tracked window and is held there.
bool hostHoldsButton() {
  ui::Window* held = ui::hostPointerHeld();
  return held && live(g_trackedWindow) && held == g_trackedWindow->window;
}

// Waits on the host's event source for its next pointer events of the tracked window: the motion
// that came meanwhile is coalesced to its last place, and the release ends the tracking.
MouseTrackingResult nextHostSample() {
  ui::Window* tracked = g_trackedWindow->window;
  bool any = false, up = false;
  ui::PointerTap before = ui::setPointerTap([&](const ui::InputEvent& e) {
    using T = ui::InputEvent::Type;
    if (up || e.window != tracked || e.type == T::PointerDown || e.type == T::Scroll) return false;
    if (e.type == T::PointerUp && e.button != 0) return false;
    g_lastMouse = {e.x, e.y};
    any = true;
    up = e.type == T::PointerUp;
    return true;
  });
  core::RunLoop& loop = core::RunLoop::main();
  double started = core::Clock::monotonic();
  loop.runUntil([&] { return any || !ui::hostPointerHeld(); }, kHostSampleSeconds);
  // What the host already read joins this sample; the passes are bounded, timers keep firing.
  loop.poll();
  for (int i = 0; i < 64 && !up && loop.runOnce(0); ++i) {
  }
  loop.endOfPass();
  ui::setPointerTap(std::move(before));
  g_hostSilence = any ? 0 : g_hostSilence + (core::Clock::monotonic() - started);
  if (up || !ui::hostPointerHeld() || !live(g_trackedWindow) || g_hostSilence >= kHostSilenceSeconds) {
    g_hostSilence = 0;
    return kMouseTrackingMouseUp;
  }
  return kMouseTrackingMouseDragged;
}

}  // namespace

namespace carbon::detail {

OSStatus sendMouse(UInt32 kind, WindowRef w, HIPoint p, EventModifiers modifiers, UInt32 clicks) {
  ui::Rect f = w->window->frame();
  HIPoint global{f.x + p.x, f.y + p.y};
  UInt32 mods = modifiers;
  return sendSimple(kEventClassMouse, kind, &w->target, [&](EventRef e) {
    SetEventParameter(e, kEventParamWindowMouseLocation, typeHIPoint, sizeof p, &p);
    SetEventParameter(e, kEventParamMouseLocation, typeHIPoint, sizeof global, &global);
    SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof mods, &mods);
    if (kind == kEventMouseDown || kind == kEventMouseUp)
      SetEventParameter(e, kEventParamClickCount, typeUInt32, sizeof clicks, &clicks);
  });
}

}  // namespace carbon::detail

namespace carbon::detail {

std::deque<MouseSample>& pendingMouseSamples() {
  static std::deque<MouseSample> samples;
  return samples;
}

void serveNestedLoop(double seconds) {
  core::RunLoop& loop = core::RunLoop::main();
  if (seconds > 0) {
    if (core::Clock::isVirtual()) {
      loop.advanceTime(seconds);
    } else {
      double until = core::Clock::monotonic() + seconds;
      loop.runUntil([until] { return core::Clock::monotonic() >= until; }, seconds);
    }
  }
  while (loop.runOnce(0)) {
  }
  loop.endOfPass();
}

void noteMouse(WindowRef w, HIPoint p) {
  g_trackedWindow = w;
  g_lastMouse = p;
}

}  // namespace carbon::detail

CGrafPtr GetWindowPort(WindowRef w) { return live(w) ? &w->port : nullptr; }

namespace {
GrafPtr g_currentPort = nullptr;
// The screen position of a window's content origin, or (0, 0) for a window that is gone.
HIPoint contentOrigin(WindowRef w) {
  if (!live(w)) return {0, 0};
  ui::Rect f = w->window->frame();
  return {f.x, f.y};
}
}  // namespace

void SetPort(GrafPtr port) { g_currentPort = port; }
void GetPort(GrafPtr* port) {
  if (port) *port = g_currentPort;
}

void GetMouse(Point* mouse) {
  if (!mouse) return;
  HIPoint from = contentOrigin(g_trackedWindow);
  HIPoint to = g_currentPort ? contentOrigin(g_currentPort->window) : HIPoint{0, 0};
  *mouse = qdPoint({g_lastMouse.x + from.x - to.x, g_lastMouse.y + from.y - to.y});
}

void GlobalToLocal(Point* point) {
  if (!point || !g_currentPort) return;
  HIPoint to = contentOrigin(g_currentPort->window);
  *point = qdPoint({point->h - to.x, point->v - to.y});
}

OSStatus TrackMouseLocation(GrafPtr port, Point* outPoint, MouseTrackingResult* result) {
  if (!outPoint || !result) return paramErr;
  if (port && !live(port->window)) return errInvalidWindowRef;
  auto& samples = pendingMouseSamples();
  if (samples.empty() && hostHoldsButton()) {
    *result = nextHostSample();
    *outPoint = qdPoint(g_lastMouse);
    return noErr;
  }
  if (samples.empty()) {
    // No input is coming: the button is up where it was last seen.
    *outPoint = qdPoint(g_lastMouse);
    *result = kMouseTrackingMouseUp;
    return noErr;
  }
  MouseSample s = samples.front();
  samples.pop_front();
  serveNestedLoop(s.secondsBefore);
  g_lastMouse = s.where;
  *outPoint = qdPoint(s.where);
  *result = s.result;
  return noErr;
}

namespace carbon {

OSStatus Drag(WindowRef w, CGPoint from, CGPoint to, int moves, double secondsPerMove) {
  if (!live(w)) return errInvalidWindowRef;
  auto& samples = pendingMouseSamples();
  if (!samples.empty() || moves < 0 || secondsPerMove < 0) return paramErr;
  for (int i = 1; i <= moves; ++i) {
    double t = static_cast<double>(i) / moves;
    samples.push_back({{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t},
                       kMouseTrackingMouseDragged,
                       secondsPerMove});
  }
  samples.push_back({to, kMouseTrackingMouseUp, 0});
  noteMouse(w, from);
  OSStatus r = sendMouse(kEventMouseDown, w, from, 0, 1);
  // What no handler tracked comes as drag events and the release.
  while (!samples.empty() && live(w)) {
    MouseSample s = samples.front();
    samples.pop_front();
    serveNestedLoop(s.secondsBefore);
    if (!live(w)) break;
    g_lastMouse = s.where;
    sendMouse(s.result == kMouseTrackingMouseUp ? kEventMouseUp : kEventMouseDragged, w, s.where, 0, 1);
  }
  samples.clear();
  return r;
}

}  // namespace carbon

namespace {

// One pass over what is pending now; false when nothing was.
bool servePending() {
  if (core::RunLoop::main().runOnce(0)) return true;
  const ui::Step* next = ui::engine().nextStep();
  if (!next || next->isAnswer) return false;
  return ui::engine().pass();
}

}  // namespace

OSStatus RunCurrentEventLoop(EventTimeout timeout) {
  if (timeout < 0) return paramErr;
  while (servePending()) {
  }
  if (timeout > 0) {
    serveNestedLoop(timeout);
    while (servePending()) {
    }
  }
  core::RunLoop::main().endOfPass();
  return noErr;
}
