// The NetBIOS node status responder of the name lookup tests.
#include "testsupport/NetbiosResponder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace peers {

namespace {

// A UDP socket bound to address:137; made on a thread of its own that joins the namespace first,
// since a socket stays in the namespace it was made in.
int BoundSocket(const std::string& address, pid_t netnsOf) {
  int fd = -1;
  std::thread maker([&] {
    if (netnsOf > 0) {
      int ns = ::open(("/proc/" + std::to_string(netnsOf) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
      bool joined = ns >= 0 && setns(ns, CLONE_NEWNET) == 0;
      if (ns >= 0) ::close(ns);
      if (!joined) return;
    }
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(137);
    // The 100 ms receive timeout wakes serve() without traffic, so it sees m_stop soon after the
    // destructor sets it.
    timeval tv{0, 100000};
    if (s >= 0 && inet_pton(AF_INET, address.c_str(), &local.sin_addr) == 1 &&
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
        bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
      fd = s;
    } else if (s >= 0) {
      ::close(s);
    }
  });
  // Joining here makes fd, which the thread writes by reference, final before it is returned; -1
  // means that some step failed.
  maker.join();
  return fd;
}

}  // namespace

NetbiosResponder::NetbiosResponder(std::string name, const std::string& address, pid_t netnsOf)
    : m_name(std::move(name)) {
  m_fd = BoundSocket(address, netnsOf);
  // A name field has 16 bytes and the last one holds the type, so a longer name starts no thread
  // and never reaches the copy in serve().
  m_ok = m_fd >= 0 && m_name.size() <= 15;
  if (m_ok) m_thread = std::thread([this] { serve(); });
}

NetbiosResponder::~NetbiosResponder() {
  m_stop = true;
  // The thread still uses the socket, so it must end before the descriptor is closed.
  if (m_thread.joinable()) m_thread.join();
  if (m_fd >= 0) ::close(m_fd);
}

void NetbiosResponder::serve() {
  while (!m_stop) {
    uint8_t q[576];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ssize_t n = recvfrom(m_fd, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    // A request needs 12 header bytes, a 34-byte encoded name, and 2 bytes each of type and class,
    // 50 in all; the type must be 0x0021. A receive timeout gives -1 and goes round here too.
    if (n < 12 + 34 + 4 || q[12 + 34] != 0x00 || q[12 + 35] != 0x21) continue;
    ++m_requests;
    std::string r(reinterpret_cast<char*>(q), 2);
    // The length is passed because the text holds zero bytes, at which a plain string would end.
    r += std::string("\x84\x00\x00\x00\x00\x01\x00\x00\x00\x00", 10);
    r.append(reinterpret_cast<char*>(q) + 12, 34);
    r += std::string("\x00\x21\x00\x01\x00\x00\x00\x00", 8);
    struct Name {
      const char* text;
      uint8_t type;
      uint16_t flags;
    } names[] = {{m_name.c_str(), 0x00, 0x0400}, {"WORKGROUP", 0x00, 0x8400}, {m_name.c_str(), 0x20, 0x0400}};
    std::string data(1, char(3));
    for (const Name& entry : names) {
      char field[16];
      std::memset(field, ' ', sizeof field);
      std::memcpy(field, entry.text, std::strlen(entry.text));
      field[15] = char(entry.type);
      data.append(field, 16);
      data += char(entry.flags >> 8);
      data += char(entry.flags & 0xFF);
    }
    // The data comes to 1 count byte, 3 entries of 18 and 46 more, 101 in all, so the length bytes
    // below are 0x00 and 0x65.
    data += std::string("\x00\x11\x22\x33\x44\x55", 6) + std::string(40, '\0');
    r += char(data.size() >> 8);
    r += char(data.size() & 0xFF);
    r += data;
    sendto(m_fd, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
  }
}

}  // namespace peers
