// Checks the network transport against real loopback peers: port 9100, closing peers, cancel, Bonjour.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "link/NetPrinter.h"
#include "netservice/FakeBackend.h"

using namespace model;

namespace {

using namespace std::chrono_literals;

// A TCP listener on port 9100 of one address; accepts one peer on demand.
class Listener {
 public:
  // Binds and listens at once, leaving the outcome in ok() because a constructor cannot return it.
  // A colon in the text selects IPv6, since a dotted IPv4 address has none; scope is the interface
  // index that a link-local IPv6 address needs.
  explicit Listener(const std::string& address, uint32_t scope = 0) {
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (address.find(':') != std::string::npos) {
      auto* a6 = reinterpret_cast<sockaddr_in6*>(&ss);
      a6->sin6_family = AF_INET6;
      a6->sin6_port = htons(9100);
      a6->sin6_scope_id = scope;
      inet_pton(AF_INET6, address.c_str(), &a6->sin6_addr);
      len = sizeof *a6;
    } else {
      auto* a4 = reinterpret_cast<sockaddr_in*>(&ss);
      a4->sin_family = AF_INET;
      a4->sin_port = htons(9100);
      inet_pton(AF_INET, address.c_str(), &a4->sin_addr);
      len = sizeof *a4;
    }
    m_fd = socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // Lets the fixed port be bound again while connections from an earlier run are still in
    // TIME_WAIT.
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Once listen succeeds the kernel completes connections by itself, so a test can open the
    // printer first and call accept afterwards on the same thread.
    m_ok = bind(m_fd, reinterpret_cast<sockaddr*>(&ss), len) == 0 && listen(m_fd, 4) == 0;
  }
  ~Listener() {
    if (m_peer >= 0) close(m_peer);
    close(m_fd);
  }
  bool ok() const { return m_ok; }
  // Blocks until a connection is waiting. The descriptor is kept for the destructor to close, so a
  // test must not close it itself.
  int accept() { return m_peer = ::accept(m_fd, nullptr, nullptr); }

 private:
  int m_fd = -1;
  int m_peer = -1;
  bool m_ok = false;
};

// The port in the URI is 631 while the listener is on 9100, so the open succeeds only if the URI's
// port is ignored. The tests use different 127.0.51.x addresses so that their listeners do not
// compete for that one port.
TEST(NetPrinter, ASocketUriWithAPortConnectsToPort9100) {
  Listener device("127.0.51.2");
  ASSERT_TRUE(device.ok());
  NetPrinter printer;
  ASSERT_TRUE(printer.openPrinter("socket://127.0.51.2:631"));
  EXPECT_TRUE(printer.isPrinterOpen());
  EXPECT_GE(device.accept(), 0);
  printer.closePrinter();
  EXPECT_FALSE(printer.isPrinterOpen());
  uint8_t b[1];
  // After closing, a read must give the no-device result instead of touching the old socket.
  EXPECT_EQ(printer.readDataToBuffer(b, 1, {}).error, kIOReturnNoDeviceResult);
}

TEST(NetPrinter, AddressesFromUris) {
  NetPrinter printer;
  // The address comes back without the brackets, which in a URI only keep the colons of IPv6 apart
  // from a port.
  EXPECT_EQ(printer.getAddressFromURL("socket://[fe80::1]"), "fe80::1");
  // The scheme is matched without regard to case, and port and path are dropped. An http URI
  // further down gives no address at all.
  EXPECT_EQ(printer.getAddressFromURL("IPP://10.0.0.5:631/ipp/print"), "10.0.0.5");
  EXPECT_EQ(printer.getAddressFromURL("lpd://printer.example/queue"), "printer.example");
  EXPECT_EQ(printer.getAddressFromURL("http://10.0.0.5/"), std::nullopt);
  EXPECT_FALSE(printer.openPrinter("http://127.0.51.2/"));
  EXPECT_FALSE(printer.openPrinter(""));
}

TEST(NetPrinter, APeerClosingMidReadGivesEpipeWithTheBytesSoFar) {
  Listener device("127.0.51.3");
  ASSERT_TRUE(device.ok());
  NetPrinter printer;
  ASSERT_TRUE(printer.openPrinter("socket://127.0.51.3"));
  int peer = device.accept();
  ASSERT_GE(peer, 0);
  ASSERT_EQ(write(peer, "abcde", 5), 5);
  // Ends the connection but leaves the descriptor open for the Listener to close. The five bytes
  // already sent still arrive before the end of the stream.
  shutdown(peer, SHUT_RDWR);
  uint8_t buffer[12] = {};
  IOResult r = printer.readDataToBuffer(buffer, 12, {});
  // The read wanted 12 bytes and got 5, so it reports an error and the partial count together; a
  // caller has to look at both.
  EXPECT_EQ(r.error, EPIPE);
  EXPECT_EQ(r.count, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "abcde");

  // Writing to the closed peer fails as a value; the process gets no SIGPIPE.
  std::vector<uint8_t> big(1 << 20, 1);
  IOResult w{0, 0};
  // An early write can still succeed by landing in the socket's send buffer before the peer's
  // reset is noticed, so up to eight blocks of 1 MiB are sent until one fails.
  for (int i = 0; i < 8 && w.error == 0; ++i)
    w = printer.writeDataOfBuffer(big.data(), uint32_t(big.size()), {});
  // Which of the two errors appears depends on whether the reset is met during the write or was
  // handled before it.
  EXPECT_TRUE(w.error == EPIPE || w.error == ECONNRESET) << w.error;
}

TEST(NetPrinter, CancelFromAnotherThreadEndsABlockedRead) {
  Listener device("127.0.51.4");
  ASSERT_TRUE(device.ok());
  NetPrinter printer;
  ASSERT_TRUE(printer.openPrinter("socket://127.0.51.4"));
  ASSERT_GE(device.accept(), 0);  // the peer stays silent
  std::thread canceller([&] {
    // Gives the main thread time to block in the read. Should the cancel come first, the read
    // still ends in ECANCELED, because a cancel stays in force.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(printer.cancel(), 0);
  });
  uint8_t buffer[12];
  IOResult r = printer.readDataToBuffer(buffer, 12, {});
  // The thread uses printer by reference, so it has to finish before the printer is closed below.
  canceller.join();
  EXPECT_EQ(r.error, ECANCELED);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(printer.cancel(), 0);  // already cancelled
  // A cancelled connection refuses later reads too; the state does not wear off after the one wait
  // it ended.
  EXPECT_EQ(printer.readDataToBuffer(buffer, 12, {}).error, ECANCELED);
  printer.closePrinter();
  EXPECT_NE(printer.cancel(), 0);  // nothing open to cancel
}

// The last field is the scope, which IPv4 does not use.
netservice::ServiceAddress v4(const char* text) { return {AF_INET, text, 0}; }

TEST(NetPrinter, BonjourNameWithBlanksAndTheFirstAddressThatAnswers) {
  Listener second("127.0.51.6");
  ASSERT_TRUE(second.ok());
  auto fake = std::make_shared<netservice::FakeBackend>();
  fake->publish("local.", "_printer._tcp.", "Office MFD",
                {{v4("127.0.51.5"), 10ms}, {v4("127.0.51.6"), 10ms}});  // nothing listens on .5
  // The resolver and the family check are replaced, so the answer depends neither on a Bonjour
  // service nor on the addresses of the machine running the test.
  NetPrinter::Options options;
  options.resolver = fake;
  options.localFamilies = [] { return 4; };
  NetPrinter printer(options);
  // The first address refuses the connection, so success here means the second was tried. The %20
  // must be decoded for the name to match the published one.
  ASSERT_TRUE(printer.openPrinter("dnssd://Office%20MFD._printer._tcp.local./?uuid=1"));
  EXPECT_GE(second.accept(), 0);
  EXPECT_EQ(printer.finishIPv4(), 4);
  // One query serves both addresses: the move from the refused one to the next does not resolve
  // the name again.
  ASSERT_EQ(fake->queries().size(), 1u);
  EXPECT_EQ(fake->queries()[0].name, "Office MFD");
  EXPECT_EQ(fake->queries()[0].wait, 8000ms);
}

TEST(NetPrinter, BonjourAddressesOfFamiliesTheMachineLacksAreSkipped) {
  Listener device("127.0.51.7");
  ASSERT_TRUE(device.ok());
  auto fake = std::make_shared<netservice::FakeBackend>();
  fake->publish("local.", "_printer._tcp.", "MFD", {{v4("127.0.51.7"), 0ms}});
  NetPrinter::Options options;
  options.resolver = fake;
  // Reports IPv6 alone while the published address is IPv4. The listener is up, so the failed open
  // comes from the family check and not from a missing peer.
  options.localFamilies = [] { return 6; };
  NetPrinter printer(options);
  EXPECT_FALSE(printer.openPrinter("mdns://MFD._printer._tcp.local."));

  options.checkLocalFamilies = false;  // a caller that tries every address
  // The same service and listener with the check switched off now connect, which shows that the
  // check alone made the difference.
  NetPrinter everyAddress(options);
  EXPECT_TRUE(everyAddress.openPrinter("mdns://MFD._printer._tcp.local."));
}

TEST(NetPrinter, LocalAddressFamilies) {
  EXPECT_EQ(NetPrinter::addressFamiliesOf({"127.0.0.1"}, {"::1"}), 6);  // "::1" begins neither with 254 nor 0
  EXPECT_EQ(NetPrinter::addressFamiliesOf({"127.0.0.1", "192.0.2.2"}, {}), 4);
  EXPECT_EQ(NetPrinter::addressFamiliesOf({"10.0.0.1"}, {"fe80::1"}), 10);
  EXPECT_EQ(NetPrinter::addressFamiliesOf({}, {"0:0::1", "2540::1"}), 0);
}

// A link-local IPv6 address of this machine with its interface, when it has one.
std::optional<std::pair<std::string, uint32_t>> linkLocalAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::pair<std::string, uint32_t>> found;
  for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
    // getifaddrs may list an interface without an address, so the pointer is tested before the
    // family is read.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET6) continue;
    auto* a = reinterpret_cast<sockaddr_in6*>(i->ifa_addr);
    if (!IN6_IS_ADDR_LINKLOCAL(&a->sin6_addr)) continue;
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    // The text is copied into a string and the name turned into an index here, so nothing in the
    // result points into the list freed below.
    found = std::make_pair(std::string(text), if_nametoindex(i->ifa_name));
  }
  freeifaddrs(list);
  return found;
}

TEST(NetPrinter, TheIPv6ScopeOfABonjourAnswerIsAppliedToLaterOpens) {
  auto local = linkLocalAddress();
  // Without such an address the scope cannot be exercised, so the test is skipped rather than
  // failed.
  if (!local) GTEST_SKIP() << "no link-local IPv6 address here";
  Listener device(local->first, local->second);
  if (!device.ok()) GTEST_SKIP() << "cannot listen on " << local->first;
  auto fake = std::make_shared<netservice::FakeBackend>();
  fake->publish("local.", "_printer._tcp.", "MFD", {{{AF_INET6, local->first, local->second}, 0ms}});
  NetPrinter::Options options;
  options.resolver = fake;
  options.checkLocalFamilies = false;
  NetPrinter printer(options);
  ASSERT_TRUE(printer.openPrinter("dnssd://MFD._printer._tcp.local."));
  EXPECT_EQ(printer.finishIPv6(), 6);
  EXPECT_EQ(printer.ipv6ScopeId(), local->second);
  EXPECT_GE(device.accept(), 0);
  // Compares the scope of the live connection, where ipv6ScopeId above gives the one remembered
  // from the answer.
  EXPECT_EQ(printer.connectedScopeId(), local->second);

  // Without a scope a link-local address cannot be reached; the remembered scope makes it work.
  ASSERT_TRUE(printer.openPrinter("socket://[" + local->first + "]"));
  EXPECT_EQ(printer.connectedScopeId(), local->second);
  // The counterpart: a printer that has resolved nothing has no scope to apply, so the same URI
  // that just worked must fail.
  NetPrinter fresh;
  EXPECT_FALSE(fresh.openPrinter("socket://[" + local->first + "]"));
}

}  // namespace

namespace {

// With no Avahi daemon on the bus a Bonjour queue fails at once, and standard error says why.
TEST(NetPrinter, ABonjourQueueWithoutTheDaemonFailsWithinItsWait) {
  // Has to be set before the open so that the system bus is looked for at a path where nothing
  // exists. The variable stays set for the rest of the process.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/avahi-test-bus", 1);
  NetPrinter printer;
  testing::internal::CaptureStderr();
  auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(printer.openPrinter("dnssd://QV%204410._printer._tcp.local/"));
  auto took = std::chrono::steady_clock::now() - begun;
  std::string said = testing::internal::GetCapturedStderr();
  // The time allowed equals the 8000 ms wait given to the resolver; a missing daemon must be
  // reported before that has run out.
  EXPECT_LT(took, std::chrono::milliseconds(8000));
  EXPECT_NE(said.find("no Avahi daemon answers"), std::string::npos) << said;
}

}  // namespace
