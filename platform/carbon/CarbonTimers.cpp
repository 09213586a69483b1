// Event-loop timers on the core run loop's clock, and draining the work waiting now.
#include <algorithm>

#include "carbon/Carbon.h"
#include "carbon/CarbonInternal.h"
#include "core/runloop.h"

struct OpaqueEventLoopTimerRef {
  EventLoopTimerUPP proc = nullptr;
  void* user = nullptr;
  double interval = 0;
  core::RunLoop::TimerId id = 0;
};

EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr proc) { return proc; }
EventLoopRef GetMainEventLoop() { return &core::RunLoop::main(); }

namespace {
void fireTimer(OpaqueEventLoopTimerRef* t, bool first) {
  if (first && t->interval > 0)
    t->id = core::RunLoop::main().addTimer(t->interval, true, [t] { fireTimer(t, false); });
  t->proc(t, t->user);  // may remove the timer: nothing of it is touched afterwards
}
}  // namespace

OSStatus InstallEventLoopTimer(EventLoopRef, EventTimerInterval delay, EventTimerInterval interval,
                               EventLoopTimerUPP proc, void* userData, EventLoopTimerRef* out) {
  if (!proc || !out) return paramErr;
  auto* t = new OpaqueEventLoopTimerRef{proc, userData, interval, 0};
  t->id = core::RunLoop::main().addTimer(std::max(delay, 0.0), false, [t] { fireTimer(t, true); });
  *out = t;
  return noErr;
}

OSStatus RemoveEventLoopTimer(EventLoopTimerRef t) {
  if (!t) return paramErr;
  core::RunLoop::main().cancelTimer(t->id);
  delete t;
  return noErr;
}

void DrainEventQueue() {
  core::RunLoop::main().poll();
  // Bounded: a periodic timer comes due again whenever the work of a pass (a large window's redraw on
  // a slow machine) takes longer than its period, and draining until nothing runs would never end.
  for (int i = 0; i < 64 && core::RunLoop::main().runOnce(0); ++i) {
  }
  core::RunLoop::main().endOfPass();
}
