// The Avahi backend against a real avahi-daemon: every address of a service, scopes, waits, stop count.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>

#include "netservice/AvahiBackend.h"
#include "netservice/Resolver.h"
#include "testsupport/PrivateAvahi.h"

using namespace netservice;
using namespace std::chrono_literals;
using testsupport::AvahiService;

namespace {

// One daemon for the whole program: it takes about a second to start and each publish another.
class AvahiDaemon : public testing::Environment {
 public:
  // Outside the namespace daemon stays null, and the fixture skips its tests. Both services carry
  // the same instance name and port, so a resolve that ignored the type would mix up their
  // addresses.
  void SetUp() override {
    if (!testsupport::InAvahiNamespace()) return;
    daemon = std::make_unique<testsupport::PrivateAvahi>();
    if (daemon->ok())
      daemon->publish({{"QV 4410",
                        "_printer._tcp",
                        9100,
                        "qv4410",
                        {testsupport::kAvahiDevice4, testsupport::kAvahiSecond4, testsupport::kAvahiDevice6,
                         testsupport::kAvahiLinkLocal6}},
                       {"QV 4410", "_pdl-datastream._tcp", 9100, "qv4410pdl", {testsupport::kAvahiThird4}}});
  }
  // GoogleTest calls this after the last test, so the daemon is gone before static destruction
  // begins.
  void TearDown() override { daemon.reset(); }
  static inline std::unique_ptr<testsupport::PrivateAvahi> daemon;
};
// The initializer registers the environment before main runs the tests. GoogleTest takes ownership
// of the object, so nothing here deletes it.
testing::Environment* const g_daemon = testing::AddGlobalTestEnvironment(new AvahiDaemon);

class AvahiResolve : public testing::Test {
 protected:
  // The skip returns from SetUp first; without it the null daemon would turn a skipped test into a
  // failed one.
  void SetUp() override {
    if (!testsupport::InAvahiNamespace()) GTEST_SKIP() << "needs namespaces of the test's own";
    ASSERT_TRUE(AvahiDaemon::daemon) << "the daemon's environment did not run";
    ASSERT_TRUE(AvahiDaemon::daemon->ok()) << AvahiDaemon::daemon->error();
  }
  static ServiceQuery query(const char* type, const char* name, Milliseconds wait, size_t stopCount) {
    ServiceQuery q;
    q.type = type;
    q.name = name;
    q.resolveTimeout = 1000ms;
    q.wait = wait;
    q.stopCount = stopCount;
    return q;
  }
  AvahiBackend avahi;
};

// Sorted, so that a comparison with a literal list does not depend on the order in which addresses
// arrived.
std::vector<std::string> texts(const Resolution& r, int family) {
  std::vector<std::string> out;
  for (const ServiceAddress& a : r.addresses)
    if (a.family == family) out.push_back(a.text);
  std::sort(out.begin(), out.end());
  return out;
}

// Only the link-local address may carry an interface index; the other three must report 0.
TEST_F(AvahiResolve, EveryAddressOfBothFamiliesWithTheLinkLocalScope) {
  Resolution r = resolve(query("_printer._tcp.", "QV 4410", 3000ms, 10), avahi);
  EXPECT_EQ(texts(r, AF_INET), (std::vector<std::string>{"10.88.0.2", "10.88.0.3"}));
  EXPECT_EQ(texts(r, AF_INET6), (std::vector<std::string>{"fd88::2", "fe80::a2"}));
  for (const ServiceAddress& a : r.addresses)
    EXPECT_EQ(a.scopeId, a.text == "fe80::a2" ? if_nametoindex(testsupport::kAvahiLink) : 0u) << a.text;
  EXPECT_GE(r.waited, 2900ms);  // ten addresses never come: the whole wait runs
}

// With 8000 ms allowed, a wait below 2000 ms shows that the count ended it.
TEST_F(AvahiResolve, TheStopCountEndsTheWaitWithTheAddressesThatCameTogether) {
  Resolution r = resolve(query("_printer._tcp.", "QV 4410", 8000ms, 1), avahi);
  ASSERT_FALSE(r.addresses.empty());
  EXPECT_LT(r.waited, 2000ms);
  // One item's addresses come as one answer: the host's two IPv4 addresses or its two IPv6 ones.
  EXPECT_GE(r.addresses.size(), 2u);
}

// The type is asked for here without its final dot and below with it, so both spellings must work.
TEST_F(AvahiResolve, TheServiceTypeAndInstanceNameMustBothMatch) {
  Resolution pdl = resolve(query("_pdl-datastream._tcp", "QV 4410", 8000ms, 1), avahi);
  EXPECT_EQ(texts(pdl, AF_INET), std::vector<std::string>{"10.88.0.4"});

  // Near misses: another last digit, a mere prefix, and a trailing blank. Each must use up its
  // 1500 ms, and the wall clock bound keeps the reported wait close to real time.
  for (const char* name : {"QV 4411", "QV", "qv 4410 "}) {
    auto begun = std::chrono::steady_clock::now();
    Resolution none = resolve(query("_printer._tcp.", name, 1500ms, 1), avahi);
    EXPECT_TRUE(none.addresses.empty()) << name;
    EXPECT_GE(none.waited, 1400ms) << name;
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 2500ms) << name;
  }
}

}  // namespace
