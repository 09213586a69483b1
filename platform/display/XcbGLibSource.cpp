// The engine's run loop and the xcb host served from a host program's GLib main loop.
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "core/runloop.h"
#include "display/XcbHost.h"

namespace display {

namespace {

// The longest the host's loop sleeps before we look again: events xcb read ahead into its own
// queue leave no readable descriptor behind.
constexpr int kMostMilliseconds = 50;
// Passes of the run loop taken in one dispatch, so that the host's own sources keep their turn.
constexpr int kPassesPerDispatch = 64;

struct RunLoopSource {
  GSource base;
  GPollFD x, wake;
};

gboolean Prepare(GSource*, gint* timeout) {
  double due = 0;
  *timeout = kMostMilliseconds;
  if (core::RunLoop::main().nextTimerDue(due)) {
    if (due <= 0) return TRUE;
    *timeout = std::min(kMostMilliseconds, int(std::ceil(due * 1000)));
  }
  return FALSE;
}

gboolean Check(GSource* source) {
  auto* s = reinterpret_cast<RunLoopSource*>(source);
  double due = 0;
  if (core::RunLoop::main().nextTimerDue(due) && due <= 0) return TRUE;
  return (s->x.revents | s->wake.revents) != 0;
}

gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
  auto* s = reinterpret_cast<RunLoopSource*>(source);
  if (s->wake.fd >= 0 && s->wake.revents) {
    uint64_t n;
    [[maybe_unused]] ssize_t r = read(s->wake.fd, &n, sizeof n);
  }
  serviceXcbHost();
  for (int i = 0; i < kPassesPerDispatch && core::RunLoop::main().runOnce(0); ++i) {
  }
  serviceXcbHost();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs g_funcs = {Prepare, Check, Dispatch, nullptr, nullptr, nullptr};
GSource* g_source = nullptr;

}  // namespace

bool insideHostGLibLoop() { return g_main_depth() > 0; }

void serveOnHostGLibLoop() {
  if (g_source) return;
  core::RunLoop::setMainThread();
  g_source = g_source_new(&g_funcs, sizeof(RunLoopSource));
  auto* s = reinterpret_cast<RunLoopSource*>(g_source);
  s->x = GPollFD{xcbHostDescriptor(), G_IO_IN, 0};
  s->wake = GPollFD{xcbHostWakeDescriptor(), G_IO_IN, 0};
  if (s->x.fd >= 0) g_source_add_poll(g_source, &s->x);
  if (s->wake.fd >= 0) g_source_add_poll(g_source, &s->wake);
  g_source_set_name(g_source, "halvor7twn windows");
  g_source_attach(g_source, g_main_context_default());
}

void stopServingOnHostGLibLoop() {
  if (!g_source) return;
  g_source_destroy(g_source);
  g_source_unref(g_source);
  g_source = nullptr;
}

}  // namespace display
