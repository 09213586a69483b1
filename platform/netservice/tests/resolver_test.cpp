// Checks the resolver's waits and stop count against the scripted backend.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>

#include "netservice/FakeBackend.h"
#include "netservice/Resolver.h"
#include "testsupport/TestSupport.h"

using namespace netservice;
using namespace std::chrono_literals;

namespace {

// Runs the resolver loop against the scripted backend, whose virtual clock lets waits of several
// seconds finish at once and be compared exactly. Small builders make addresses and queries, and a
// table of cases drives the checks of wait and stop count. Separate tests check which query
// reaches the backend, which names are refused before it is asked, and how the process's backend
// behaves with no daemon and after being replaced.
ServiceAddress v4(const char* text) { return {AF_INET, text, 0}; }
ServiceAddress v6(const char* text, uint32_t scope) { return {AF_INET6, text, scope}; }

// The domain and resolveTimeout keep their defaults, so a service must be published under "local."
// to be found.
ServiceQuery query(const char* type, const char* name, Milliseconds wait, size_t stopCount) {
  ServiceQuery q;
  q.type = type;
  q.name = name;
  q.wait = wait;
  q.stopCount = stopCount;
  return q;
}

// One row of the table: what is published, what is asked for, and the texts and wait that must
// come back. The what text labels a failure.
struct WaitCase {
  const char* what;
  std::vector<FakeBackend::TimedAddress> published;
  Milliseconds wait;
  size_t stopCount;
  std::vector<std::string> expected;
  Milliseconds waited;
};

class ResolverWaits : public testing::TestWithParam<WaitCase> {};

// The texts are compared unsorted, because the resolver must keep the order in which the backend
// hands addresses out.
TEST_P(ResolverWaits, StopsAtTheCountOrTheEndOfTheWait) {
  const WaitCase& c = GetParam();
  FakeBackend fake;
  fake.publish("local.", "_printer._tcp.", "Office MFD", c.published);
  Resolution r = resolve(query("_printer._tcp.", "Office MFD", c.wait, c.stopCount), fake);
  std::vector<std::string> texts;
  for (const ServiceAddress& a : r.addresses) texts.push_back(a.text);
  EXPECT_EQ(texts, c.expected) << c.what;
  EXPECT_EQ(r.waited, c.waited) << c.what;
}

// In the first case the loop stops at 200 ms and the final poll finds the next address 100 ms
// away, so it is left out. In the second that distance is 0, so it is taken too. In the fifth,
// 2000 ms remain after the first address but the next is 3000 ms away, so the wait ends at 1000 +
// 2000 = 3000 ms.
INSTANTIATE_TEST_SUITE_P(Cases, ResolverWaits,
                         testing::Values(WaitCase{"one wanted, first comes at 200 ms",
                                                  {{v4("10.0.0.5"), 200ms}, {v4("10.0.0.6"), 300ms}},
                                                  8000ms,
                                                  1,
                                                  {"10.0.0.5"},
                                                  200ms},
                                         WaitCase{"one wanted, two come together",
                                                  {{v4("10.0.0.5"), 200ms}, {v6("fe80::5", 2), 200ms}},
                                                  8000ms,
                                                  1,
                                                  {"10.0.0.5", "fe80::5"},
                                                  200ms},
                                         WaitCase{"two wanted but one published: the whole wait runs out",
                                                  {{v4("10.0.0.5"), 0ms}},
                                                  10000ms,
                                                  2,
                                                  {"10.0.0.5"},
                                                  10000ms},
                                         WaitCase{"two wanted and both come early",
                                                  {{v6("fe80::1", 4), 100ms}, {v4("10.0.0.5"), 400ms}},
                                                  10000ms,
                                                  2,
                                                  {"fe80::1", "10.0.0.5"},
                                                  400ms},
                                         WaitCase{"an address after the wait is not taken",
                                                  {{v4("10.0.0.5"), 1000ms}, {v4("10.0.0.6"), 4000ms}},
                                                  3000ms,
                                                  2,
                                                  {"10.0.0.5"},
                                                  3000ms},
                                         WaitCase{"nothing published", {}, 8000ms, 1, {}, 8000ms}));

// Two services share one instance name and differ in type, so the single IPv6 answer shows that
// the type was matched. Asking for two addresses costs no real time, as the 10000 ms pass on the
// virtual clock.
TEST(Resolver, AsksTheBackendForTheExactServiceAndKeepsScopes) {
  FakeBackend fake;
  fake.publish("local.", "_pdl-datastream._tcp", "MFD 4410 Fax", {{v6("fe80::2", 7), 0ms}});
  fake.publish("local.", "_printer._tcp.", "MFD 4410 Fax", {{v4("10.0.0.9"), 0ms}});
  ServiceQuery q = query("_pdl-datastream._tcp", "MFD 4410 Fax", 10000ms, 2);
  q.resolveTimeout = 1000ms;
  Resolution r = resolve(q, fake);
  ASSERT_EQ(r.addresses.size(), 1u);
  EXPECT_EQ(r.addresses[0].family, AF_INET6);
  EXPECT_EQ(r.addresses[0].scopeId, 7u);
  ASSERT_EQ(fake.queries().size(), 1u);
  EXPECT_EQ(fake.queries()[0].name, "MFD 4410 Fax");
  EXPECT_EQ(fake.queries()[0].domain, "local.");
  EXPECT_EQ(fake.queries()[0].resolveTimeout, 1000ms);
}

TEST(Resolver, NamesDnsSdCannotCarryAreRefusedBeforeTheBackendIsAsked) {
  struct Case {
    const char* what;
    // A std::string rather than a char pointer, so that the NUL case keeps all five of its bytes.
    std::string name;
  } refused[] = {{"empty", ""},
                 {"64 bytes", std::string(64, 'a')},
                 {"a control character", "MFD\n4410"},
                 {"a NUL", std::string("MFD\0x", 5)},
                 {"a lone continuation byte", "MFD \x80"},
                 {"a cut sequence", "MFD \xc3"},
                 {"an overlong slash", "MFD \xc0\xaf"},
                 {"a surrogate", "MFD \xed\xa0\x80"}};
  FakeBackend fake;
  for (const Case& c : refused) {
    // Each bad name is published first, so an empty result cannot come from a missing service.
    // Publishing records no query, which lets the check after the loop show that start was never
    // reached.
    fake.publish("local.", "_printer._tcp.", c.name, {{v4("10.0.0.5"), 0ms}});
    testing::internal::CaptureStderr();
    ServiceQuery q = query("_printer._tcp.", "", 8000ms, 1);
    // Set directly, since the helper's const char* parameter would cut the name at its NUL.
    q.name = c.name;
    Resolution r = resolve(q, fake);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.addresses.empty()) << c.what;
    EXPECT_EQ(r.waited, 0ms) << c.what;
    EXPECT_NE(said.find("refused"), std::string::npos) << c.what;
  }
  EXPECT_TRUE(fake.queries().empty());
  // These cover plain ASCII, a two-byte letter and a four-byte symbol: 0xf0 0x9f 0x96 0xa8 decodes
  // to 0x1f5a8, above the 0x10000 minimum for its length.
  for (const char* name : {"QV 4410", "Büro Drucker (2. Stock)", "\xf0\x9f\x96\xa8 MFD"}) {
    EXPECT_TRUE(isValidServiceName(name)) << name;
  }
  // The longest name allowed; the 64-byte case above is the first one too long.
  EXPECT_TRUE(isValidServiceName(std::string(63, 'a')));
}

// Without a daemon on the bus the process's backend answers at once, saying why.
TEST(Resolver, ProcessBackendWithoutADaemonFindsNothingAndSaysWhy) {
  // D-Bus takes the system bus address from this variable, so the test does not depend on whether
  // the machine runs a daemon.
  testsupport::ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/avahi-test-bus");
  ServiceQuery q = query("_printer._tcp.", "MFD", 8000ms, 1);
  testing::internal::CaptureStderr();
  auto begun = std::chrono::steady_clock::now();
  Resolution r = resolve(q);
  auto took = std::chrono::steady_clock::now() - begun;
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(r.addresses.empty());
  EXPECT_LT(took, 1000ms);
  // One newline means the failure is reported in exactly one line.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("no Avahi daemon answers"), std::string::npos) << said;

  auto fake = std::make_shared<FakeBackend>();
  fake->publish("local.", "_printer._tcp.", "MFD", {{v4("10.1.1.1"), 0ms}});
  setBackend(fake);
  EXPECT_EQ(resolve(q).addresses.size(), 1u);
  // Null makes the next resolve create a fresh Avahi backend, which again finds no bus because
  // noBus is still in scope.
  setBackend(nullptr);
  EXPECT_TRUE(resolve(q).addresses.empty());
}

}  // namespace
