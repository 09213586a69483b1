// The main run loop.
#include "core/runloop.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/date.h"
#include "core/kept.h"
#include "core/undo.h"

namespace core {

// Runs the main thread's work one event at a time: a pass takes the first eligible queued call, or
// else the earliest due timer, and finishes with the end-of-pass work. Other threads queue a call
// under the loop's lock and then wake the waiter, which is where an idle pass sleeps. A caller
// that wants to block shares a completion record with its queued call and sleeps on that until the
// pass has run it. Callbacks and hooks run with the loop's lock released, so they may add or
// cancel timers, queue calls or stop the loop. Pass deadlines use real time, while timers follow
// the process clock, which may be virtual.
struct CallDone {
  std::mutex lock;
  std::condition_variable cv;
  // Guarded by lock, and tested by the waiting thread so that a completion that comes before its
  // wait is still seen.
  bool done = false;
};

namespace {

std::thread::id g_mainThread = std::this_thread::get_id();

double realSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

RunLoop& RunLoop::main() {
  // Never destroyed, so that it outlives every object that may still cancel a timer at exit.
  static RunLoop* loop = KeptForever(new RunLoop());
  return *loop;
}

namespace {

// The loop's own waiter: a condition variable with a flag, so that a wake before the wait counts.
class ConditionWaiter : public Waiter {
 public:
  void wait(double seconds) override {
    std::unique_lock lock(m_lock);
    // The predicate absorbs spurious wake-ups and returns at once if a wake is already pending.
    m_cv.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_woken; });
    // Cleared after a timeout too. Several wakes before one wait therefore count as a single wake,
    // which is enough because the loop looks through its queues again after waiting.
    m_woken = false;
  }
  void wake() override {
    {
      std::lock_guard lock(m_lock);
      m_woken = true;
    }
    m_cv.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_woken = false;
};

}  // namespace

RunLoop::RunLoop() : m_waiter(std::make_shared<ConditionWaiter>()) {}

bool RunLoop::isMainThread() { return std::this_thread::get_id() == g_mainThread; }

void RunLoop::setMainThread() { g_mainThread = std::this_thread::get_id(); }

RunLoop::TimerId RunLoop::addTimer(double interval, bool repeats, std::function<void()> fire) {
  TimerId id;
  std::shared_ptr<Waiter> w;
  {
    std::lock_guard lock(m_lock);
    id = m_nextId++;
    if (interval < 0) interval = 0;
    // The callback is held through a shared pointer so that fireDueTimer can keep it alive while
    // it runs, even if it cancels its own timer.
    m_timers[id] = Timer{Clock::monotonic() + interval, interval, repeats,
                         std::make_shared<std::function<void()>>(std::move(fire))};
    w = m_waiter;
  }
  // A wait under way must learn of the earlier deadline.
  w->wake();
  return id;
}

// An unknown or already fired id is ignored. A callback that fireDueTimer has already picked still
// runs.
void RunLoop::cancelTimer(TimerId id) {
  std::lock_guard lock(m_lock);
  m_timers.erase(id);
}

bool RunLoop::nextTimerDue(double& seconds) const {
  std::lock_guard lock(m_lock);
  if (m_timers.empty()) return false;
  double first = m_timers.begin()->second.due;
  for (const auto& [id, t] : m_timers) first = std::min(first, t.due);
  seconds = first - Clock::monotonic();
  return true;
}

void RunLoop::performOnMainThread(std::function<void()> call, bool waitUntilDone, bool inModalSessions) {
  // The main thread cannot wait for itself to take the call from the queue, so it runs the call
  // directly, ahead of those already queued.
  if (waitUntilDone && isMainThread()) {
    call();
    return;
  }
  auto done = waitUntilDone ? std::make_shared<CallDone>() : nullptr;
  {
    std::lock_guard lock(m_lock);
    m_calls.push_back(Call{std::move(call), inModalSessions, done});
  }
  waiter()->wake();
  if (done) {
    std::unique_lock lock(done->lock);
    done->cv.wait(lock, [&] { return done->done; });
  }
}

// The caller must hold m_lock. A modal pass skips unmarked calls and leaves them queued in their
// order for a later default pass.
bool RunLoop::takeCall(RunMode mode, Call& out) {
  for (auto it = m_calls.begin(); it != m_calls.end(); ++it) {
    if (mode == RunMode::Default || it->modal) {
      out = std::move(*it);
      m_calls.erase(it);
      return true;
    }
  }
  return false;
}

bool RunLoop::fireDueTimer() {
  std::shared_ptr<std::function<void()>> fire;
  {
    std::lock_guard lock(m_lock);
    double now = Clock::monotonic();
    auto best = m_timers.end();
    // Picks the earliest deadline among the due timers. On a tie the strict comparison keeps the
    // lower id, which is the timer added first.
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
      if (it->second.due <= now && (best == m_timers.end() || it->second.due < best->second.due)) best = it;
    if (best == m_timers.end()) return false;
    fire = best->second.fire;
    // The next deadline counts from the previous one, not from now, so lateness does not add up. A
    // 0.5 s timer due at 1.0 but served at 2.2 fires for 1.0, 1.5 and 2.0, then waits for 2.5. The
    // minimum step makes a zero interval move forward too.
    if (best->second.repeats)
      best->second.due += std::max(best->second.interval, 1e-6);
    else
      m_timers.erase(best);
  }
  (*fire)();
  return true;
}

bool RunLoop::runOnce(double maxWait, RunMode mode) {
  double deadline = realSeconds() + std::max(maxWait, 0.0);
  // A pass that may not wait still asks the waiter once, so that a host's input that came meanwhile
  // is taken (a modal session polled between rows of work).
  bool polled = false;
  for (;;) {
    Call call;
    bool haveCall;
    {
      std::lock_guard lock(m_lock);
      haveCall = takeCall(mode, call);
    }
    if (haveCall) {
      call.run();
      // The blocked caller is released before the end-of-pass work, so it does not wait for the
      // hooks.
      if (call.done) {
        std::lock_guard lock(call.done->lock);
        call.done->done = true;
        call.done->cv.notify_all();
      }
      endOfPass();
      return true;
    }
    if (fireDueTimer()) {
      endOfPass();
      return true;
    }
    double left = deadline - realSeconds();
    if (left <= 0) {
      if (polled) return false;
      polled = true;
      waiter()->wait(0);
      continue;
    }
    double wait = left;
    {
      std::lock_guard lock(m_lock);
      // Stopping is looked at only when the pass would otherwise sleep. The flag stays set here,
      // because run() is the one to clear it.
      if (m_stop) return false;
      // A call queued after we looked: take it now (its wake may also end the wait below at once).
      if (std::any_of(m_calls.begin(), m_calls.end(),
                      [&](const Call& c) { return mode == RunMode::Default || c.modal; }))
        continue;
      // Waiting in real time brings no virtual deadline nearer, so timers shorten the wait only on
      // the real clock.
      if (!Clock::isVirtual()) {
        double now = Clock::monotonic();
        for (const auto& [id, t] : m_timers) wait = std::min(wait, std::max(t.due - now, 0.0));
      }
    }
    waiter()->wait(wait);
  }
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeout, RunMode mode) {
  double deadline = realSeconds() + timeout;
  while (!done()) {
    double left = deadline - realSeconds();
    if (left <= 0) return done();
    // The slices of at most 0.05 s let done() be asked again even when its answer changes without
    // a wake. With a timeout of zero no pass runs at all.
    runOnce(std::min(left, 0.05), mode);
  }
  return true;
}

void RunLoop::run() {
  {
    std::lock_guard lock(m_lock);
    m_stop = false;
  }
  for (;;) {
    {
      std::lock_guard lock(m_lock);
      if (m_stop) {
        // Consumed here, so one stop() ends only the innermost run() when runs are nested.
        m_stop = false;
        return;
      }
    }
    runOnce(0.1);
  }
}

void RunLoop::stop() {
  {
    std::lock_guard lock(m_lock);
    m_stop = true;
  }
  waiter()->wake();
}

void RunLoop::pause(double seconds) {
  // Written as a negation so that NaN returns here along with zero and negative values.
  if (!(seconds > 0)) return;
  if (Clock::isVirtual()) {
    Clock::advance(seconds);
    return;
  }
  // A sleep may end early (a signal): wait out the rest.
  const double until = Clock::monotonic() + seconds;
  for (double left = seconds; left > 0; left = until - Clock::monotonic())
    std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

void RunLoop::setWaiter(std::shared_ptr<Waiter> w) {
  std::lock_guard lock(m_lock);
  m_waiter = w ? std::move(w) : std::make_shared<ConditionWaiter>();
}

// Hands out a shared copy, so a waiter replaced during a wait lives until that wait returns. It is
// never null, as setWaiter puts the default in place of null.
std::shared_ptr<Waiter> RunLoop::waiter() const {
  std::lock_guard lock(m_lock);
  return m_waiter;
}

void RunLoop::advanceTime(double seconds) {
  if (!Clock::isVirtual()) {
    while (fireDueTimer()) endOfPass();
    return;
  }
  double target = Clock::monotonic() + seconds;
  for (;;) {
    while (fireDueTimer()) endOfPass();
    double next;
    // With timers due in 1 s and 3 s, advancing by 2 s steps to the first, fires it, leaves the
    // loop here and then moves the remaining second.
    if (!nextTimerDue(next) || Clock::monotonic() + next > target) break;
    Clock::advance(std::max(next, 0.0));
  }
  double rest = target - Clock::monotonic();
  if (rest > 0) Clock::advance(rest);
  while (fireDueTimer()) endOfPass();
}

int RunLoop::addEndOfPassHook(std::function<void()> hook) {
  std::lock_guard lock(m_lock);
  // Shares the counter with timers. Ids start at 1, so 0 can stand for no hook, and hooks run in
  // the order they were added.
  int id = m_nextId++;
  m_hooks[id] = std::move(hook);
  return id;
}

void RunLoop::removeEndOfPassHook(int id) {
  std::lock_guard lock(m_lock);
  m_hooks.erase(id);
}

void RunLoop::endOfPass() {
  UndoManager::closeEventGroups();
  std::map<int, std::function<void()>> hooks;
  {
    std::lock_guard lock(m_lock);
    // Hooks run from a copy, so one may add or remove hooks without deadlock or a broken
    // iteration. Such changes count from the next pass on.
    hooks = m_hooks;
  }
  for (auto& [id, hook] : hooks) hook();
}

}  // namespace core
