// A small loop per thread in which asynchronous USB completions run; another thread may stop it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace usb {

// The run loop of one thread: work posted from any thread runs when that thread runs the loop.
class EventLoop {
 public:
  // The calling thread's loop, made on its first use.
  static std::shared_ptr<EventLoop> current();

  // Queues work to run inside the loop's next run; any thread.
  void post(std::function<void()> work);
  // Runs posted work until stop() is called. A stop that came while the loop was not running ends the
  // next run at once, so that a stop sent between a check and the run is never lost.
  void run();
  // Ends the running (or the next) run; any thread.
  void stop();
  // Whether the loop has work waiting (tests).
  bool hasWork();
  // Called with a wait in milliseconds while the loop has nothing to do (a backend's event handling,
  // libusb's); without one the loop sleeps until work or a stop comes.
  void setPump(std::function<void(int milliseconds)> pump);

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_work;
  std::function<void(int)> m_pump;
  bool m_stopped = false;
};

}  // namespace usb
