// Tests of the run loop: timers on the virtual clock, main-thread calls from workers, modal passes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/date.h"
#include "core/runloop.h"
#include "core/undo.h"

using namespace core;

// Every test starts at virtual second 1000 and hands the real clock back afterwards, which the
// real-time test in this file relies on. The loop is the one RunLoop::main() refers to, not a
// fresh one, so a test should leave no timer or call behind that captures its locals.
class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::useVirtualTime(Date{1000}); }
  void TearDown() override { Clock::useRealTime(); }
  RunLoop& loop = RunLoop::main();
};

// Ticks fall due at 0.03125, 0.0625 and 0.09375, then the single timer at 0.1; the fourth tick
// would come at 0.125. A period of 1/32 is exact in binary, so repeated steps gather no rounding
// error.
TEST_F(RunLoopTest, TimersFireInOrderAsVirtualTimeMoves) {
  std::vector<std::string> fired;
  auto every = loop.addTimer(1.0 / 32, true, [&] { fired.push_back("tick"); });
  loop.addTimer(0.1, false, [&] { fired.push_back("once"); });
  EXPECT_FALSE(loop.runOnce());  // nothing is due before time moves
  loop.advanceTime(0.1);
  EXPECT_EQ(fired, (std::vector<std::string>{"tick", "tick", "tick", "once"}));
  loop.cancelTimer(every);
  // A whole second would bring many more ticks had the cancel not worked. The clock ends at 1000 +
  // 0.1 + 1.
  loop.advanceTime(1);
  EXPECT_EQ(fired.size(), 4u);
  EXPECT_EQ(Date::now().secondsSince1970, 1001.1);
}

TEST_F(RunLoopTest, APauseStepsVirtualTimeAndLeavesDueTimersToTheNextPass) {
  int fired = 0;
  loop.addTimer(0.1, false, [&] { ++fired; });
  const double before = Clock::monotonic();
  RunLoop::pause(0.25);
  EXPECT_DOUBLE_EQ(Clock::monotonic() - before, 0.25);
  EXPECT_EQ(fired, 0);  // the pause serves nothing
  // The timer became due at 0.1, within the pause of 0.25, so this pass finds it without any
  // further move of the clock.
  EXPECT_TRUE(loop.runOnce());
  EXPECT_EQ(fired, 1);
  RunLoop::pause(-1);  // nothing to wait
  RunLoop::pause(std::nan(""));
  EXPECT_DOUBLE_EQ(Clock::monotonic() - before, 0.25);
}

TEST(RunLoopRealTime, APauseWaitsOnTheRealClock) {
  const auto start = std::chrono::steady_clock::now();
  RunLoop::pause(0.02);
  // Only a lower bound is checked, since a sleeping thread may be woken later than asked.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST_F(RunLoopTest, ATimerMayCancelItself) {
  int count = 0;
  // Declared ahead of the lambda, which holds it by reference and reads it when the timer fires,
  // after addTimer has returned the id.
  RunLoop::TimerId id = 0;
  id = loop.addTimer(1, true, [&] {
    if (++count == 2) loop.cancelTimer(id);
  });
  loop.advanceTime(10);
  EXPECT_EQ(count, 2);
}

TEST_F(RunLoopTest, WorkerWaitsForItsMainThreadCall) {
  std::atomic<int> value{0};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    EXPECT_FALSE(RunLoop::isMainThread());
    loop.performOnMainThread(
        [&] {
          EXPECT_TRUE(RunLoop::isMainThread());
          value = 42;
        },
        true);
    EXPECT_EQ(value.load(), 42);  // done before the worker goes on
    returned = true;
  });
  // The main thread has to serve the loop before it joins: the worker is blocked until its call
  // has run here, so joining first would leave each waiting for the other.
  EXPECT_TRUE(loop.runUntil([&] { return returned.load(); }, 10));
  worker.join();
  EXPECT_TRUE(returned);
}

TEST_F(RunLoopTest, CallsWithoutWaitRunInOrder) {
  std::vector<int> order;
  std::thread worker([&] {
    // The number is captured by value because the loop variable has moved on by the time the call
    // runs.
    for (int i = 0; i < 5; ++i) loop.performOnMainThread([&order, i] { order.push_back(i); }, false);
  });
  // Joining first ensures that all five calls are queued before the loop is drained; otherwise
  // runOnce could find it empty and end the loop early.
  worker.join();
  while (loop.runOnce()) {
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// "plain" is queued first, yet the modal passes step over it and leave it in place for the default
// passes that follow.
TEST_F(RunLoopTest, ModalPassesTakeOnlyCallsMarkedForThem) {
  std::vector<std::string> ran;
  loop.performOnMainThread([&] { ran.push_back("plain"); }, false);
  loop.performOnMainThread([&] { ran.push_back("modal"); }, false, true);
  while (loop.runOnce(0, RunMode::Modal)) {
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"modal"}));
  while (loop.runOnce()) {
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"modal", "plain"}));
}

// One pass serves one queued call, so three calls give three passes, three hook runs and three
// undo steps. The two actions of a call share a step, which is why a single undo adds 2.
TEST_F(RunLoopTest, EachPassClosesTheUndoEventGroup) {
  UndoManager u;
  int steps = 0, target = 0;
  for (int i = 0; i < 3; ++i)
    loop.performOnMainThread(
        [&] {
          u.prepareWithInvocationTarget(&target, [&] { ++steps; });
          u.prepareWithInvocationTarget(&target, [&] { ++steps; });
        },
        false);
  int hookRuns = 0;
  int hook = loop.addEndOfPassHook([&] { ++hookRuns; });
  while (loop.runOnce()) {
  }
  // The hook captures a local by reference, so it must be gone before the test returns.
  loop.removeEndOfPassHook(hook);
  EXPECT_EQ(hookRuns, 3);
  EXPECT_EQ(u.undoCount(), 3u);
  u.undo();
  EXPECT_EQ(steps, 2);
}

TEST_F(RunLoopTest, RunStopsOnRequest) {
  // The stop is queued before run() starts, since nothing else in this test could end the loop.
  loop.performOnMainThread([&] { loop.stop(); }, false);
  loop.run();  // returns: the call stopped it
  SUCCEED();
}
