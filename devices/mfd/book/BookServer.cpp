// TCP side of the simulated device: accept, feed each connection's bytes to its session, answer.
#include "book/BookServer.h"

#include "fax/PrintJobs.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mfd {
namespace {

// Accepts TCP connections on one thread and serves each on a thread of its own, passing received
// bytes to a book session or collecting them as a print job. The threads share the wake pipe:
// stop() writes one byte that nobody reads, so it stays visible to every poll. Each loop checks
// the pipe before its socket, so stopping goes ahead of waiting data. The job folder is read
// without a lock and has to be set before start().
bool sendAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

BookServer::BookServer(BookDevice& device, std::string address, uint16_t port)
    : m_device(device), m_address(std::move(address)), m_port(port) {}

BookServer::~BookServer() { stop(); }

bool BookServer::start(std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The numeric flags keep getaddrinfo() from looking up names: the address has to be a literal
  // IPv4 or IPv6 address.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  std::string port = std::to_string(m_port);
  if (int e = getaddrinfo(m_address.c_str(), port.c_str(), &hints, &found); e != 0) {
    error = "bad address " + m_address + ": " + gai_strerror(e);
    return false;
  }
  m_listen = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  int one = 1;
  // Lets a restarted server bind again while old connections on the port are still in TIME_WAIT.
  if (m_listen >= 0) setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  bool ok =
      m_listen >= 0 && bind(m_listen, found->ai_addr, found->ai_addrlen) == 0 && listen(m_listen, 8) == 0;
  int e = errno;
  freeaddrinfo(found);
  if (!ok || pipe2(m_wake, O_CLOEXEC) != 0) {
    error = "cannot listen on " + m_address + " port " + port + ": " + strerror(e);
    if (m_listen >= 0) close(m_listen);
    m_listen = -1;
    return false;
  }
  // Started last, because acceptLoop() reads m_listen and m_wake without a lock.
  m_acceptor = std::thread([this] { acceptLoop(); });
  return true;
}

void BookServer::stop() {
  // Makes a second stop() or one without a start() do nothing, so the destructor can follow an
  // explicit stop().
  if (m_listen < 0) return;
  const char byte = 0;
  while (write(m_wake[1], &byte, 1) < 0 && errno == EINTR) {
  }
  // The acceptor ends first; after that no worker can be added behind the swap below.
  if (m_acceptor.joinable()) m_acceptor.join();
  std::list<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    workers.swap(m_workers);
  }
  for (std::thread& t : workers) t.join();
  // The descriptors close only after the joins, since the threads poll them until they end.
  close(m_listen);
  close(m_wake[0]);
  close(m_wake[1]);
  m_listen = -1;
  m_wake[0] = m_wake[1] = -1;
}

void BookServer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++m_accepted;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_workers.emplace_back([this, fd] { serve(fd); });
  }
}

void BookServer::receiveJob(int fd, std::vector<uint8_t> stream) {
  uint8_t buffer[65536];
  for (;;) {
    pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;  // stopped: a job cut short is not stored
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) break;
    stream.insert(stream.end(), buffer, buffer + n);
  }
  std::string error;
  // An empty result means failure. The stream already begins with the bytes serve() read while
  // telling the protocols apart.
  if (storePrintJob(m_jobs, stream, error).empty())
    std::fprintf(stderr, "mfd: print job not stored: %s\n", error.c_str());
  else
    ++m_jobsStored;
}

void BookServer::serve(int fd) {
  BookDevice::Session session(m_device);
  // Without a job folder there is nothing to tell apart, so bytes go straight to the session.
  bool stalled = false, told = m_jobs.empty();
  std::vector<uint8_t> first;
  uint8_t buffer[4096];
  for (;;) {
    pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const uint8_t* data = buffer;
    size_t size = static_cast<size_t>(n);
    if (!told) {
      // The first four bytes tell a book request from a print job.
      static const uint8_t kBook[4] = {0x1b, 'A', 'D', 'B'};
      first.insert(first.end(), buffer, buffer + n);
      size_t seen = std::min<size_t>(first.size(), 4);
      // Compares only what has arrived: 1B 41 matches so far and waits for more, while 1B 25
      // differs at its second byte and is a job at once.
      if (std::memcmp(first.data(), kBook, seen) != 0) {
        receiveJob(fd, std::move(first));
        break;
      }
      if (first.size() < 4) continue;
      told = true;
      // The session gets all the collected bytes, not just the latest read, or it would miss the
      // start of the request.
      data = first.data();
      size = first.size();
    }
    if (stalled) continue;  // a stalled device swallows what it gets and answers nothing
    std::vector<uint8_t> out;
    After after = session.feed(data, size, out);
    // Sent before the After value is obeyed, so a reply cut short still reaches the peer before
    // the close.
    if (!out.empty() && !sendAll(fd, out)) break;
    if (after == After::Close) break;
    if (after == After::Stall) stalled = true;
  }
  close(fd);
}

}  // namespace mfd
