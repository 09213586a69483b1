// The Bonjour look-up of a network scanner through the shared resolver, on the scripted backend.
#include "halvor7ICA/VirtualScanner.h"

#include "halvor7ICA/BridgeRevisions.h"

#include "TemporaryBundle.h"

#include <netservice/FakeBackend.h>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace ica;

namespace halvor7ica {

namespace {

// Runs the scanner's Bonjour look-up against a scripted backend and checks the scanner's address
// texts, the module-wide IPv6 results, the queries made and the pauses between tries. A test
// publishes timed addresses, opens the scanner and reads the results; publishing again from inside
// the pause hook gives a later try a different answer. Setup seeds the module-wide results with
// stale values, so that a cleared result can be told from an untouched one, and teardown empties
// them.
class BonjourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle.useModuleResources();
    netservice::setBackend(backend);
    // Runs between two tries. The check on onPause matters because calling an empty std::function
    // throws.
    VirtualScanner::setResolvePause([this] {
      ++pauses;
      if (onPause) onPause();
    });
    std::strcpy(_ipAddress6_2001, "stale");
    std::strcpy(_ipAddress6_fe80, "stale");
    _scope_id = 99;
  }
  void TearDown() override {
    netservice::setBackend(nullptr);
    VirtualScanner::setResolvePause(nullptr);
    _ipAddress6_2001[0] = _ipAddress6_fe80[0] = '\0';
    _scope_id = 0;
  }

  // Publishing again under the same name replaces the earlier list, so an empty list makes the
  // later look-ups find nothing.
  void publish(std::vector<netservice::FakeBackend::TimedAddress> addresses) {
    backend->publish("local.", kType, kName, std::move(addresses));
  }
  // Only name and type are passed; the look-up itself supplies the domain, expected to be "local."
  // as in publish().
  std::unique_ptr<VirtualScanner> open() {
    return VirtualScanner::initWithParameters(
        D({{kICABonjourServiceNameKey.data(), kName}, {kICABonjourServiceTypeKey.data(), kType}}));
  }

  static constexpr const char* kName = "Zenta Kestrelbox 4410 (lab)";
  static constexpr const char* kType = "_scanner._tcp.";
  TemporaryBundle bundle;
  std::shared_ptr<netservice::FakeBackend> backend = std::make_shared<netservice::FakeBackend>();
  int pauses = 0;
  std::function<void()> onPause;
};

// An IPv4 entry has no scope, hence the 0; the delay is in milliseconds.
netservice::FakeBackend::TimedAddress V4(const char* text, int after = 0) {
  return {{AF_INET, text, 0}, netservice::Milliseconds(after)};
}
netservice::FakeBackend::TimedAddress V6(const char* text, std::uint32_t scope, int after = 0) {
  return {{AF_INET6, text, scope}, netservice::Milliseconds(after)};
}

// With no Avahi daemon on the bus each of the five tries ends at once, saying why; the open succeeds.
TEST_F(BonjourTest, WithoutTheDaemonTheOpenSucceedsWithNoAddress) {
  // Without the scripted backend the open goes to the real one. The bus address names a socket
  // that does not exist, so connecting fails even on a machine that runs the daemon.
  netservice::setBackend(nullptr);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/avahi-test-bus", 1);
  testing::internal::CaptureStderr();
  auto begun = std::chrono::steady_clock::now();
  std::unique_ptr<VirtualScanner> scanner = open();
  auto took = std::chrono::steady_clock::now() - begun;
  std::string said = testing::internal::GetCapturedStderr();
  ASSERT_NE(scanner, nullptr);
  EXPECT_STREQ(scanner->ipAddress, "");
  EXPECT_STREQ(scanner->ipAddress6, "");
  EXPECT_EQ(pauses, 4);
  // A query may wait up to 8000 ms, so five full waits would take 40 s; staying under 5 s shows
  // that the tries ended on the failure and not on a timeout.
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_NE(said.find("no Avahi daemon answers"), std::string::npos) << said;
}

TEST_F(BonjourTest, LongIPv4AddressEndsTheLookUps) {
  // The text has 15 characters, above the 12 that still lead to another try, so one query is
  // enough. The 300 ms delay falls well within the wait.
  publish({V4("192.168.100.200", 300)});
  std::unique_ptr<VirtualScanner> scanner = open();
  ASSERT_NE(scanner, nullptr);
  EXPECT_STREQ(scanner->ipAddress, "192.168.100.200");
  EXPECT_STREQ(scanner->ipAddress6, "");
  // The stale values are gone although no IPv6 address came: a look-up that finds anything resets
  // the module-wide results.
  EXPECT_STREQ(_ipAddress6_fe80, "");
  EXPECT_STREQ(_ipAddress6_2001, "");
  EXPECT_EQ(_scope_id, 0u);
  EXPECT_EQ(scanner->usbLocationID, 0u);
  EXPECT_EQ(scanner->networkParams.find(kICABonjourServiceNameKey)->stringValue(), kName);

  std::vector<netservice::ServiceQuery> queries = backend->queries();
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].domain, "local.");
  EXPECT_EQ(queries[0].type, kType);
  EXPECT_EQ(queries[0].name, kName);
  EXPECT_EQ(queries[0].resolveTimeout, netservice::Milliseconds(1000));
  EXPECT_EQ(queries[0].wait, netservice::Milliseconds(8000));
  // Exactly one stop means the query is neither left running nor stopped twice.
  EXPECT_EQ(queries[0].stopCount, 1u);
  EXPECT_EQ(pauses, 0);
}

TEST_F(BonjourTest, LinkLocalIPv6KeepsItsScope) {
  // At 8 characters the IPv4 text alone would lead to more tries; the IPv6 address beside it is
  // what ends them.
  publish({V6("fe80::21b:a9ff:fe01:2345", 4), V4("10.0.0.5")});
  std::unique_ptr<VirtualScanner> scanner = open();
  ASSERT_NE(scanner, nullptr);
  EXPECT_STREQ(scanner->ipAddress6, "fe80::21b:a9ff:fe01:2345");
  EXPECT_STREQ(scanner->ipAddress, "10.0.0.5");  // came with it
  EXPECT_STREQ(_ipAddress6_fe80, "fe80::21b:a9ff:fe01:2345");
  EXPECT_EQ(_scope_id, 4u);
  EXPECT_STREQ(_ipAddress6_2001, "");
  EXPECT_EQ(backend->queries().size(), 1u);  // an IPv6 address ends the look-ups
}

TEST_F(BonjourTest, GlobalAndLinkLocalIPv6) {
  // Order matters here: "2001:db8::5" goes to the buffer for texts beginning with "2", "fe80::5"
  // fills the other one, and "fd00::7" then overwrites it, leaving scope 3.
  publish({V6("2001:db8::5", 0), V6("fe80::5", 2), V6("fd00::7", 3)});
  std::unique_ptr<VirtualScanner> scanner = open();
  ASSERT_NE(scanner, nullptr);
  EXPECT_STREQ(scanner->ipAddress6, "fd00::7");  // the last one reported
  EXPECT_STREQ(_ipAddress6_2001, "2001:db8::5");
  EXPECT_STREQ(_ipAddress6_fe80, "fd00::7");  // the last one not beginning with "2"
  EXPECT_EQ(_scope_id, 3u);
}

TEST_F(BonjourTest, ShortIPv4AddressRetriesFiveTimes) {
  publish({V4("10.0.0.5")});
  std::unique_ptr<VirtualScanner> scanner = open();
  ASSERT_NE(scanner, nullptr);
  EXPECT_STREQ(scanner->ipAddress, "10.0.0.5");
  EXPECT_EQ(backend->queries().size(), 5u);
  // Pauses fall only between tries, so five tries make four, with none after the last.
  EXPECT_EQ(pauses, 4);
}

TEST_F(BonjourTest, EmptyLaterLookUpKeepsTheAddress) {
  // Only the first look-up finds the service; the later ones find nothing.
  publish({V4("10.0.0.5")});
  // The first pause comes after the first look-up, so that one sees the address and the other four
  // see an empty list.
  onPause = [this] { publish({}); };
  std::unique_ptr<VirtualScanner> scanner = open();
  ASSERT_NE(scanner, nullptr);
  EXPECT_EQ(backend->queries().size(), 5u);
  EXPECT_STREQ(scanner->ipAddress, "10.0.0.5");
}

TEST_F(BonjourTest, EmptyLaterLookUpKeepsTheIPv6Results) {
  // The first look-up finds a short IPv4 address only; the second the link-local one; the rest nothing.
  int round = 0;
  publish({V4("10.1.1.1")});
  // Round 1 is the pause before the second try. That try finds "fe80::9" with scope 7 and ends the
  // look-ups, which is why two queries are expected.
  onPause = [&] {
    ++round;
    publish(round == 1 ? std::vector<netservice::FakeBackend::TimedAddress>{V6("fe80::9", 7)}
                       : std::vector<netservice::FakeBackend::TimedAddress>{});
  };
  std::unique_ptr<VirtualScanner> scanner = open();
  ASSERT_NE(scanner, nullptr);
  EXPECT_EQ(backend->queries().size(), 2u);
  EXPECT_STREQ(scanner->ipAddress6, "fe80::9");
  EXPECT_STREQ(scanner->ipAddress, "");  // a look-up that finds something replaces the earlier answer
  EXPECT_STREQ(_ipAddress6_fe80, "fe80::9");
  EXPECT_EQ(_scope_id, 7u);
}

TEST_F(BonjourTest, NothingFoundLeavesTheAddressesEmpty) {
  // Nothing is published, so all five tries run and come back empty.
  std::unique_ptr<VirtualScanner> scanner = open();
  ASSERT_NE(scanner, nullptr);  // the open still succeeds
  EXPECT_EQ(backend->queries().size(), 5u);
  EXPECT_STREQ(scanner->ipAddress, "");
  EXPECT_STREQ(scanner->ipAddress6, "");
  // Nothing new was learned, so the module-wide results are not cleared either.
  EXPECT_STREQ(_ipAddress6_fe80, "stale");
  EXPECT_EQ(_scope_id, 99u);
}

TEST_F(BonjourTest, LongAddressTextIsCutToItsBuffer) {
  // The leading "2" sends the text to _ipAddress6_2001 as well as to the scanner's own buffer. At
  // 300 characters it overfills both, and each keeps one byte less than its size to leave room for
  // the terminator.
  std::string longText(300, '2');
  publish({{{AF_INET6, longText, 0}, netservice::Milliseconds(0)}});
  std::unique_ptr<VirtualScanner> scanner = open();
  ASSERT_NE(scanner, nullptr);
  EXPECT_EQ(std::strlen(scanner->ipAddress6), sizeof scanner->ipAddress6 - 1);
  EXPECT_EQ(std::strlen(_ipAddress6_2001), sizeof _ipAddress6_2001 - 1);
  EXPECT_EQ(backend->queries().size(), 5u);  // no ":" in it: not an IPv6 answer that ends the look-ups
}

}  // namespace

}  // namespace halvor7ica
