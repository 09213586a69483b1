// The per-thread loop of asynchronous USB completions.
#include "usb/EventLoop.h"

namespace usb {

namespace {
// Runs queued callbacks on one thread: post and stop change shared state under m_mutex and wake
// run, which takes a stop first, then the oldest work, then the pump, and sleeps when it has none
// of these.
constexpr int kPumpMilliseconds = 20;
}  // namespace

std::shared_ptr<EventLoop> EventLoop::current() {
  thread_local std::shared_ptr<EventLoop> loop = std::make_shared<EventLoop>();
  return loop;
}

void EventLoop::post(std::function<void()> work) {
  {
    std::lock_guard hold(m_mutex);
    m_work.push_back(std::move(work));
  }
  m_wake.notify_all();
}

void EventLoop::run() {
  std::unique_lock hold(m_mutex);
  for (;;) {
    if (m_stopped) {
      m_stopped = false;
      return;
    }
    if (!m_work.empty()) {
      std::function<void()> work = std::move(m_work.front());
      m_work.pop_front();
      // The lock is dropped while the work runs, so that the work may itself call post or stop,
      // which take the same mutex.
      hold.unlock();
      work();
      hold.lock();
      continue;
    }
    if (m_pump) {
      std::function<void(int)> pump = m_pump;
      hold.unlock();
      pump(kPumpMilliseconds);
      hold.lock();
      continue;
    }
    m_wake.wait(hold);
  }
}

void EventLoop::stop() {
  {
    std::lock_guard hold(m_mutex);
    m_stopped = true;
  }
  m_wake.notify_all();
}

bool EventLoop::hasWork() {
  std::lock_guard hold(m_mutex);
  return !m_work.empty();
}

void EventLoop::setPump(std::function<void(int)> pump) {
  std::lock_guard hold(m_mutex);
  m_pump = std::move(pump);
}

}  // namespace usb
