// The data source's own thread: its run loop, the host requests it takes, the calls it sends back.
#include "halvor7twn/SourceThread.h"

#include <chrono>

#include "core/runloop.h"

namespace halvor7twn {

namespace {

// How long Stop waits for the thread before leaving it to the process.
constexpr auto kJoinBound = std::chrono::seconds(3);
// The longest the thread waits in its run loop before it looks at its requests again.
constexpr double kLoopWait = 0.05;

}  // namespace

bool CSourceThread::Start(std::function<void()> begin, std::function<void()> end) {
  std::lock_guard lock(m_lock);
  if (m_thread.joinable()) return false;
  m_stop = m_ended = false;
  m_thread = std::thread([this, b = std::move(begin), e = std::move(end)]() mutable { Main(b, e); });
  m_id = m_thread.get_id();
  return true;
}

bool CSourceThread::Running() const {
  std::lock_guard lock(m_lock);
  return m_thread.joinable() && !m_ended;
}

unsigned long CSourceThread::Served() const {
  std::lock_guard lock(m_lock);
  return m_served;
}

bool CSourceThread::OnThread() const { return std::this_thread::get_id() == m_id; }

void CSourceThread::Main(std::function<void()> begin, std::function<void()> end) {
  // The windows, their handlers and timers belong to this thread from here on.
  core::RunLoop::setMainThread();
  if (begin) begin();
  std::unique_lock lock(m_lock);
  while (!m_stop) {
    if (!m_toSource.empty()) {
      // Requests are taken only here, at the top, never inside a nested loop of the source.
      Job* job = m_toSource.front();
      m_toSource.pop_front();
      ++m_depth;
      lock.unlock();
      job->run();
      lock.lock();
      --m_depth;
      ++m_served;
      job->done = true;
      m_changed.notify_all();
      continue;
    }
    lock.unlock();
    core::RunLoop::main().runOnce(kLoopWait);
    lock.lock();
  }
  lock.unlock();
  if (end) end();
  lock.lock();
  m_ended = true;
  m_changed.notify_all();
}

void CSourceThread::WaitServing(Job& job, std::deque<Job*>& inbox) {
  std::unique_lock lock(m_lock);
  while (!job.done) {
    if (!inbox.empty()) {
      Job* other = inbox.front();
      inbox.pop_front();
      lock.unlock();
      other->run();
      lock.lock();
      other->done = true;
      m_changed.notify_all();
      continue;
    }
    m_changed.wait(lock);
  }
}

unsigned CSourceThread::Request(const std::function<unsigned()>& request) {
  if (OnThread()) return request();
  unsigned result = 0;
  Job job{[&] { result = request(); }};
  {
    std::lock_guard lock(m_lock);
    if (!m_thread.joinable() || m_ended) return request();
    m_toSource.push_back(&job);
    m_changed.notify_all();
  }
  // The thread may wait in its run loop: an empty call wakes it.
  core::RunLoop::main().performOnMainThread([] {}, false);
  WaitServing(job, m_toHost);
  return result;
}

unsigned CSourceThread::ManagerCall(const std::function<unsigned()>& call) {
  bool handBack;
  {
    std::lock_guard lock(m_lock);
    handBack = OnThread() && m_depth > 0;
  }
  // Outside a request the call goes out from here.
  if (!handBack) return call();
  unsigned result = 0;
  Job job{[&] { result = call(); }};
  {
    std::lock_guard lock(m_lock);
    m_toHost.push_back(&job);
    m_changed.notify_all();
  }
  // A request the host makes from inside that call (a host answering MSG_XFERREADY at once) runs here.
  WaitServing(job, m_toSource);
  return result;
}

void CSourceThread::Stop() {
  std::unique_lock lock(m_lock);
  if (!m_thread.joinable()) return;
  if (OnThread()) return;  // the thread cannot wait for itself; its owner stops it later
  m_stop = true;
  m_changed.notify_all();
  lock.unlock();
  core::RunLoop::main().performOnMainThread([] {}, false);
  lock.lock();
  bool ended = m_changed.wait_for(lock, kJoinBound, [&] { return m_ended; });
  lock.unlock();
  if (ended)
    m_thread.join();
  else
    m_thread.detach();
  m_id = std::thread::id();
}

}  // namespace halvor7twn
