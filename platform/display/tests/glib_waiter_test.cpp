// The run loop's waiter over GLib's main context: a wake from any thread ends a wait (one that came
// before the wait too), the host's own sources are served while it waits, and no wait outlasts its time.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/runloop.h"
#include "display/GLibWaiter.h"

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST(GLibWaiter, WakesServesTheHostsSourcesAndKeepsItsTime) {
  GMainContext* context = g_main_context_new();
  display::GLibWaiter waiter(context);

  // A wake before the wait is not lost.
  waiter.wake();
  auto start = std::chrono::steady_clock::now();
  waiter.wait(10);
  EXPECT_LT(seconds(start), 2);

  // A wake from a worker ends a wait under way.
  start = std::chrono::steady_clock::now();
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    waiter.wake();
  });
  waiter.wait(10);
  worker.join();
  EXPECT_LT(seconds(start), 5);

  // The host's own source runs while the loop waits; the wait still ends on time.
  bool served = false;
  GSource* source = g_timeout_source_new(20);
  g_source_set_callback(
      source,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return gboolean(G_SOURCE_REMOVE);
      },
      &served, nullptr);
  g_source_attach(source, context);
  g_source_unref(source);
  start = std::chrono::steady_clock::now();
  waiter.wait(0.3);
  EXPECT_TRUE(served);
  EXPECT_GE(seconds(start), 0.25);
  EXPECT_LT(seconds(start), 5);
  g_main_context_unref(context);
}

// The core run loop waiting on it: a worker's main-thread call is taken within the wait.
TEST(GLibWaiter, RunLoopTakesAWorkersCallWhileWaitingInGLib) {
  auto waiter = std::make_shared<display::GLibWaiter>(g_main_context_default());
  core::RunLoop::main().setWaiter(waiter);
  bool ran = false;
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    core::RunLoop::main().performOnMainThread([&] { ran = true; }, false);
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(core::RunLoop::main().runOnce(10));
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_LT(seconds(start), 5);
  core::RunLoop::main().setWaiter(nullptr);
}

}  // namespace
