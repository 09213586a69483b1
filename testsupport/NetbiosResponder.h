// A NetBIOS node status responder on UDP port 137, answering with a fixed name, for name lookup tests.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>

namespace peers {

// Answers node status requests with the names NAME <00>, <20> and WORKGROUP <00>, bound to the
// IPv4 address given, inside the network namespace of process `netnsOf` when one is named.
class NetbiosResponder {
 public:
  NetbiosResponder(std::string name, const std::string& address = "127.0.0.1", pid_t netnsOf = -1);
  ~NetbiosResponder();
  NetbiosResponder(const NetbiosResponder&) = delete;
  NetbiosResponder& operator=(const NetbiosResponder&) = delete;
  bool ok() const { return m_ok; }
  int requests() const { return m_requests; }

 private:
  void serve();
  std::string m_name;
  int m_fd = -1;
  bool m_ok = false;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_requests{0};
  std::thread m_thread;
};

}  // namespace peers
