// The data source's own thread: requests run on it one at a time, manager calls made during one go
// back to the waiting host thread, others go out from it, nested loops hold requests back, and it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/runloop.h"
#include "halvor7twn/SourceThread.h"

namespace halvor7twn {
namespace {

using Id = std::thread::id;

TEST(SourceThread, RequestsRunOnItAndManagerCallsDuringThemGoBackToTheWaitingHost) {
  CSourceThread thread;
  ASSERT_TRUE(thread.Start(nullptr, nullptr));
  EXPECT_FALSE(thread.Start(nullptr, nullptr)) << "a second start";
  const Id host = std::this_thread::get_id();
  Id ranOn, managerOn, nestedOn;
  unsigned rc = thread.Request([&] {
    ranOn = std::this_thread::get_id();
    // A host that answers MSG_XFERREADY at once with a request of its own, from inside the notice.
    return thread.ManagerCall([&] {
      managerOn = std::this_thread::get_id();
      return thread.Request([&] {
        nestedOn = std::this_thread::get_id();
        return 7u;
      });
    });
  });
  EXPECT_EQ(rc, 7u);
  EXPECT_NE(ranOn, host);
  EXPECT_EQ(managerOn, host) << "a locking manager would deadlock on the source's thread";
  EXPECT_EQ(nestedOn, ranOn) << "the nested request runs on the source's thread too";
  EXPECT_EQ(thread.Served(), 1u);
  thread.Stop();
  EXPECT_FALSE(thread.Running());
}

TEST(SourceThread, CallsOutsideARequestGoOutFromTheSourceThreadAndItsRunLoopServesTimers) {
  CSourceThread thread;
  std::atomic<bool> began{false}, ended{false};
  ASSERT_TRUE(thread.Start([&] { began = true; }, [&] { ended = true; }));
  // A timer on the source's run loop (the window's Scan button, its 1/32-second timer).
  std::atomic<bool> fired{false};
  std::atomic<Id> managerOn{};
  Id source = Id();
  thread.Request([&] {
    source = std::this_thread::get_id();
    core::RunLoop::main().addTimer(0.01, false, [&] {
      managerOn = Id();
      thread.ManagerCall([&] {
        managerOn = std::this_thread::get_id();
        return 0u;
      });
      fired = true;
    });
    return 0u;
  });
  for (int i = 0; i < 200 && !fired; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fired);
  EXPECT_EQ(managerOn.load(), source);
  thread.Stop();
  EXPECT_TRUE(began);
  EXPECT_TRUE(ended) << "the end step closes the display";
  core::RunLoop::setMainThread();
}

TEST(SourceThread, ARequestWaitsWhileANestedLoopRuns) {
  CSourceThread thread;
  ASSERT_TRUE(thread.Start(nullptr, nullptr));
  std::atomic<bool> inNested{false}, leaveNested{false}, secondRan{false};
  std::atomic<bool> secondDuringNested{false};
  std::thread first([&] {
    thread.Request([&] {
      // A modal alert's loop: passes until it is answered.
      inNested = true;
      core::RunLoop::main().runUntil([&] { return leaveNested.load(); }, 10);
      return 0u;
    });
  });
  while (!inNested) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread second([&] {
    thread.Request([&] {
      secondDuringNested = !leaveNested.load();
      secondRan = true;
      return 0u;
    });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(secondRan) << "a host request ran inside the nested loop";
  leaveNested = true;
  first.join();
  second.join();
  EXPECT_TRUE(secondRan);
  EXPECT_FALSE(secondDuringNested);
  thread.Stop();
  core::RunLoop::setMainThread();
}

TEST(SourceThread, WithoutAThreadRequestsRunOnTheCaller) {
  CSourceThread thread;
  Id ranOn;
  thread.Request([&] {
    ranOn = std::this_thread::get_id();
    return 0u;
  });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  thread.Stop();  // harmless
}

}  // namespace
}  // namespace halvor7twn
