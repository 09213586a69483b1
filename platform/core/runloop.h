// The main run loop: timers on the process clock, calls handed over from worker threads, and the
// end-of-pass work (undo event groups closed, then the registered hooks).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace core {

// What the run loop waits on when nothing is ready. The default is a condition variable; a host
// with a main loop of its own (GLib) waits in it, serving its own sources, until woken.
class Waiter {
 public:
  virtual ~Waiter() = default;
  // Waits up to the seconds of real time, or until woken; a wake that came before the wait ends it
  // at once (no wake is lost).
  virtual void wait(double seconds) = 0;
  // Ends the wait under way, or the next one; called from any thread.
  virtual void wake() = 0;
};

// Which work a pass may take: modal sessions take only the calls marked for them.
enum class RunMode { Default, Modal };

// Where the main thread's work happens: timers, calls from other threads, and each pass's closing work.
class RunLoop {
 public:
  using TimerId = int;

  // The process's main run loop.
  static RunLoop& main();
  // Whether the caller runs on the main thread (the thread that loaded the program, or the one
  // that called setMainThread()).
  static bool isMainThread();
  static void setMainThread();

  // A timer firing after interval seconds of the clock (virtual in tests), again each interval
  // when it repeats. Answers its id.
  TimerId addTimer(double interval, bool repeats, std::function<void()> fire);
  void cancelTimer(TimerId id);
  // Seconds until the next timer is due (negative when one is overdue), or none.
  bool nextTimerDue(double& seconds) const;

  // Runs a call on the main thread; with wait the caller blocks until it ran (on the main thread
  // itself it runs at once). Calls marked for modal sessions are also taken inside them.
  void performOnMainThread(std::function<void()> call, bool waitUntilDone, bool inModalSessions = false);

  // One pass: the next main-thread call or due timer, then the end-of-pass work. When nothing is
  // ready it waits up to maxWait seconds of real time for a call (or, on the real clock, a timer).
  // Answers whether an event was handled.
  bool runOnce(double maxWait = 0, RunMode mode = RunMode::Default);
  // Lets the waiter take what came meanwhile (a display's input events, handed over as calls) without
  // waiting: a loop that only drains (runOnce with no wait) sees them too.
  void poll();
  // Runs passes until done() answers true or timeout seconds of real time passed; answers done().
  bool runUntil(const std::function<bool()>& done, double timeout, RunMode mode = RunMode::Default);
  // Runs until stop().
  void run();
  void stop();

  // Lets seconds of the clock pass on the calling thread, serving nothing meanwhile (timers that
  // fall due fire at the next pass): a real wait on the real clock, a step of virtual time in tests.
  static void pause(double seconds);

  // The waiter the loop waits on; null puts back the loop's own condition variable.
  void setWaiter(std::shared_ptr<Waiter> w);

  // Virtual time: moves the clock forward, firing each due timer at its own moment, in order.
  void advanceTime(double seconds);

  // End-of-pass hooks, run after the undo event groups are closed.
  int addEndOfPassHook(std::function<void()> hook);
  void removeEndOfPassHook(int id);
  // The end-of-pass work; an engine with a loop of its own calls this at the end of each pass.
  void endOfPass();

 private:
  struct Timer {
    double due, interval;
    bool repeats;
    std::shared_ptr<std::function<void()>> fire;
  };
  struct Call {
    std::function<void()> run;
    bool modal;
    std::shared_ptr<struct CallDone> done;
  };

  RunLoop();
  bool takeCall(RunMode mode, Call& out);
  bool fireDueTimer();

  std::shared_ptr<Waiter> waiter() const;

  mutable std::mutex m_lock;
  std::shared_ptr<Waiter> m_waiter;
  std::deque<Call> m_calls;
  std::map<TimerId, Timer> m_timers;
  std::map<int, std::function<void()>> m_hooks;
  int m_nextId = 1;
  bool m_stop = false;
};

}  // namespace core
