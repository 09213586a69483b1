// The run loop's waiter over a GLib main context.
#include "display/GLibWaiter.h"

namespace display {

namespace {

gboolean timedOut(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

void GLibWaiter::wait(double seconds) {
  if (m_woken.exchange(false)) return;
  if (seconds < 0) seconds = 0;
  bool expired = false;
  GSource* timer = g_timeout_source_new(guint(seconds * 1000 + 0.5));
  g_source_set_callback(timer, &timedOut, &expired, nullptr);
  g_source_attach(timer, m_context);
  // One dispatch at a time: after each the caller's loop looks again for its own work (an input
  // event the host handed over is a main-thread call, and it wakes this waiter).
  while (!expired && !m_woken.load()) g_main_context_iteration(m_context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  m_woken.store(false);
}

void GLibWaiter::wake() {
  m_woken.store(true);
  g_main_context_wakeup(m_context);
}

}  // namespace display
