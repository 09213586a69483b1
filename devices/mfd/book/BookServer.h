// The simulated device's port 9100 for the address-book protocol, on a chosen address.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "book/BookDevice.h"

namespace mfd {

// Serves the book protocol over TCP, one thread per connection, until stopped. As the device's port
// does, it tells a connection by its first bytes: ESC "ADB" opens the book protocol; with a job folder
// set, anything else is a print job, read to the peer's end and stored (a fax job decoded).
class BookServer {
 public:
  explicit BookServer(BookDevice& device, std::string address = "127.0.0.1", uint16_t port = 9100);
  ~BookServer();
  BookServer(const BookServer&) = delete;
  BookServer& operator=(const BookServer&) = delete;

  // Binds and starts listening; false with a message when the address cannot be taken.
  bool start(std::string& error);
  // Closes the listener and every connection, and waits for their threads.
  void stop();
  // How many connections were accepted so far.
  int connections() const { return m_accepted; }
  // Where print jobs go (set before start); without one every connection speaks the book protocol.
  void setJobFolder(std::string folder) { m_jobs = std::move(folder); }
  // How many print jobs were stored so far.
  int jobsStored() const { return m_jobsStored; }

 private:
  void acceptLoop();
  void serve(int fd);
  void receiveJob(int fd, std::vector<uint8_t> stream);

  BookDevice& m_device;
  std::string m_address;
  uint16_t m_port;
  int m_listen = -1;
  int m_wake[2] = {-1, -1};
  std::thread m_acceptor;
  std::mutex m_mutex;
  std::list<std::thread> m_workers;
  std::atomic<int> m_accepted{0};
  std::string m_jobs;
  std::atomic<int> m_jobsStored{0};
};

}  // namespace mfd
