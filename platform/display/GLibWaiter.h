// The run loop's waiter for a host with a GLib main loop: waiting serves the host's own sources.
#pragma once

#include <glib.h>

#include <atomic>

#include "core/runloop.h"

namespace display {

// Waits by iterating a GLib main context (GTK's events, the host's timers and sources run meanwhile);
// a wake from any thread ends the wait through g_main_context_wakeup.
class GLibWaiter : public core::Waiter {
 public:
  explicit GLibWaiter(GMainContext* context) : m_context(g_main_context_ref(context)) {}
  ~GLibWaiter() override { g_main_context_unref(m_context); }
  GLibWaiter(const GLibWaiter&) = delete;
  GLibWaiter& operator=(const GLibWaiter&) = delete;

  void wait(double seconds) override;
  void wake() override;

 private:
  GMainContext* m_context;
  std::atomic<bool> m_woken{false};
};

}  // namespace display
