// The data source's own thread: where its windows, handlers and timers run when the host runs no
// GLib main loop for them, with the host's requests handed to it one at a time.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace halvor7twn {

// The source's one thread. Host requests are run on it while the host thread waits; manager calls
// the source makes during a request go back to that waiting thread; everything else (the window's
// Scan and Close, timers) runs on it as on the original platform's main thread.
class CSourceThread {
 public:
  CSourceThread() = default;
  ~CSourceThread() { Stop(); }
  CSourceThread(const CSourceThread&) = delete;
  CSourceThread& operator=(const CSourceThread&) = delete;

  // Starts the thread: `begin` runs first on it (it opens the display), `end` last (it closes it).
  // False when it runs already.
  bool Start(std::function<void()> begin, std::function<void()> end);
  // Runs a host request on the thread and waits for it, running the manager calls it sends back.
  // On the thread itself (a request made from inside the source) it runs at once.
  unsigned Request(const std::function<unsigned()>& request);
  // A manager call of the source: on the waiting host thread during a request, else where it is.
  unsigned ManagerCall(const std::function<unsigned()>& call);
  // Ends the thread after the request under way: loops end, `end` runs, and the join is bounded
  // (a thread that does not end in time is left to the process).
  void Stop();
  bool Running() const;
  // Whether the caller is the source's thread.
  bool OnThread() const;
  // Requests the thread has served (tests).
  unsigned long Served() const;

 private:
  struct Job {
    std::function<void()> run;
    bool done = false;
  };
  // Waits for `job` to be done, meanwhile running the jobs handed to this side in `inbox`.
  void WaitServing(Job& job, std::deque<Job*>& inbox);
  void Main(std::function<void()> begin, std::function<void()> end);

  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<Job*> m_toSource, m_toHost;
  std::thread m_thread;
  std::thread::id m_id;
  bool m_stop = false, m_ended = false;
  int m_depth = 0;  // host requests under way on the thread
  unsigned long m_served = 0;
};

}  // namespace halvor7twn
