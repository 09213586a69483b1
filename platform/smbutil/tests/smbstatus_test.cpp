// The smbutil layer: nmblookup's node status output read as smbutil's, and nmblookup itself
// asking a NetBIOS responder of the test's own inside a private network namespace.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "smbutil/SmbStatus.h"

using namespace smbutil;

namespace {

struct NodeStatusCase {
  const char* what;
  const char* output;
  const char* text;
};

const NodeStatusCase kNodeStatus[] = {
    {"file server name",
     "Looking up status of 10.77.0.2\n"
     "\tSCANNER1        <00> -         B <ACTIVE> \n"
     "\tWORKGROUP       <00> - <GROUP> B <ACTIVE> \n"
     "\tSCANNER1        <20> -         B <ACTIVE> \n"
     "\n\tMAC Address = 00-11-22-33-44-55\n\n",
     "Workgroup: WORKGROUP\nServer: SCANNER1\n"},
    {"workstation name when no server runs",
     "Looking up status of 10.77.0.2\n\tMFD-4410        <00> -         B <ACTIVE> \n", "Server: MFD-4410\n"},
    {"server name taken before an earlier workstation name",
     "\tWS              <00> -         M <ACTIVE> \n\tSRV             <20> -         M <ACTIVE> \n",
     "Server: SRV\n"},
    {"no reply", "Looking up status of 10.77.0.9\nNo reply from 10.77.0.9\n\n", ""},
    {"only a group", "\tWORKGROUP       <00> - <GROUP> B <ACTIVE> \n", ""},
    {"nothing", "", ""},
};

TEST(SmbStatus, NodeStatusOutputReadsAsSmbutilStatus) {
  for (const NodeStatusCase& c : kNodeStatus) EXPECT_EQ(statusTextFromNodeStatus(c.output), c.text) << c.what;
}

TEST(SmbStatus, InstalledRunnerAnswersForItsScope) {
  {
    ScopedStatusRunner fake(
        [](const std::string& host) { return std::optional<std::string>("Server: " + host + "\n"); });
    EXPECT_EQ(status("h1"), std::optional<std::string>("Server: h1\n"));
  }
  EXPECT_EQ(nmblookupStatus("10.0.0.1", "no-such-program-here"), std::nullopt);
  EXPECT_EQ(nmblookupStatus("-s/etc/passwd"), std::nullopt);
}

// Answers node status requests on 127.0.0.1:137 with the names SCANNER1 <00>, <20> and WORKGROUP <00>.
class NodeStatusResponder {
 public:
  NodeStatusResponder() {
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(137);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{0, 100000};
    m_ok = m_fd >= 0 && setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
           bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    if (m_ok) m_thread = std::thread([this] { serve(); });
  }
  ~NodeStatusResponder() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) close(m_fd);
  }
  bool ok() const { return m_ok; }
  int requests() const { return m_requests; }

 private:
  void serve() {
    while (!m_stop) {
      uint8_t q[576];
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      ssize_t n = recvfrom(m_fd, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n < 12 + 34 + 4 || q[12 + 34] != 0x00 || q[12 + 35] != 0x21) continue;
      ++m_requests;
      std::string r(reinterpret_cast<char*>(q), 2);
      r += std::string("\x84\x00\x00\x00\x00\x01\x00\x00\x00\x00", 10);
      r.append(reinterpret_cast<char*>(q) + 12, 34);
      r += std::string("\x00\x21\x00\x01\x00\x00\x00\x00", 8);
      struct Name {
        const char* text;
        uint8_t type;
        uint16_t flags;
      } names[] = {{"SCANNER1", 0x00, 0x0400}, {"WORKGROUP", 0x00, 0x8400}, {"SCANNER1", 0x20, 0x0400}};
      std::string data(1, char(3));
      for (const Name& name : names) {
        char field[16];
        std::memset(field, ' ', sizeof field);
        std::memcpy(field, name.text, std::strlen(name.text));
        field[15] = char(name.type);
        data.append(field, 16);
        data += char(name.flags >> 8);
        data += char(name.flags & 0xFF);
      }
      data += std::string("\x00\x11\x22\x33\x44\x55", 6) + std::string(40, '\0');
      r += char(data.size() >> 8);
      r += char(data.size() & 0xFF);
      r += data;
      sendto(m_fd, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }

  int m_fd = -1;
  bool m_ok = false;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_requests{0};
  std::thread m_thread;
};

bool privateNetwork() {
  const char* inside = std::getenv("SUITE_PRIVATE_NET");
  return inside && std::string(inside) == "1";
}

TEST(SmbStatus, NmblookupAsksTheHostForItsNames) {
  if (!privateNetwork()) GTEST_SKIP() << "no private network namespace (unshare -rn) here";
  NodeStatusResponder responder;
  ASSERT_TRUE(responder.ok());
  EXPECT_EQ(nmblookupStatus("127.0.0.1"),
            std::optional<std::string>("Workgroup: WORKGROUP\nServer: SCANNER1\n"));
  EXPECT_GE(responder.requests(), 1);
  // No responder at that address: started, but no name.
  EXPECT_EQ(nmblookupStatus("127.0.0.2"), std::optional<std::string>(""));
}

}  // namespace
