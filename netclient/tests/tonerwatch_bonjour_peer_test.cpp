// tonerwatch with Bonjour queues of a private cupsd, resolved by a real avahi-daemon, read from snmpd.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "netclient/TonerWatch.h"
#include "testsupport/Peers.h"
#include "testsupport/PrivateAvahi.h"
#include "testsupport/PrivateCupsd.h"

using namespace netclient;
using namespace std::chrono_literals;

namespace {

std::string expectedList(int k, int c, int m, int y) {
  PRINTER_STATUS s;
  s.bytes[0] = uint8_t(k), s.bytes[1] = uint8_t(c), s.bytes[2] = uint8_t(m), s.bytes[3] = uint8_t(y);
  return SupplyLevelPropertyList(s);
}

// The daemon, two agents (one answers version 1, the other version 3 only) and a private cupsd whose
// queues name them by Bonjour; started once for the program.
class BonjourDevices : public testing::Environment {
 public:
  void SetUp() override {
    if (!testsupport::InAvahiNamespace()) return;
    avahi = std::make_unique<testsupport::PrivateAvahi>();
    if (!avahi->ok()) return fail(avahi->error());
    peers::AgentConfig v1;
    v1.listen = {std::string("udp:") + testsupport::kAvahiDevice4 + ":161"};
    v1.deviceId = peers::deviceIdText(80, 60, 40, 20);
    peers::AgentConfig v3 = v1;
    v3.listen = {std::string("udp:") + testsupport::kAvahiSecond4 + ":161"};
    v3.community = "not-public";
    v3.deviceId = peers::deviceIdText(11, 22, 33, 44);
    agentV1 = std::make_unique<peers::Snmpd>(v1);
    agentV3 = std::make_unique<peers::Snmpd>(v3);
    if (!agentV1->running() || !agentV3->running()) return fail("snmpd: " + agentV1->log() + agentV3->log());
    if (!avahi->publish({{"QV 4410", "_printer._tcp", 515, "qv4410", {testsupport::kAvahiDevice4}},
                         {"QV 4410 v3", "_printer._tcp", 515, "qv4410v3", {testsupport::kAvahiSecond4}}}))
      return fail(avahi->error());
    cupsd = std::make_unique<testsupport::PrivateCupsd>();
    if (!cupsd->running()) return fail("cupsd: " + cupsd->log());
    for (auto [queue, uri] : {std::pair{"QV_bonjour", "dnssd://QV%204410._printer._tcp.local/"},
                              std::pair{"QV_bonjour_v3", "dnssd://QV%204410%20v3._printer._tcp.local/"},
                              std::pair{"QV_unknown", "mdns://QV%209999._printer._tcp.local./"}})
      if (cupsd->addQueue(queue, uri) != 0) return fail(std::string("lpadmin refused ") + queue);
  }
  void TearDown() override {
    cupsd.reset();
    agentV1.reset();
    agentV3.reset();
    avahi.reset();
  }
  static std::vector<std::string> env() {
    std::vector<std::string> env = cupsd->env();
    env.push_back("SUITE_SNMP_CONFIG=/nonexistent/snmp.conf");
    return env;
  }

  static inline std::unique_ptr<testsupport::PrivateAvahi> avahi;
  static inline std::unique_ptr<peers::Snmpd> agentV1, agentV3;
  static inline std::unique_ptr<testsupport::PrivateCupsd> cupsd;
  static inline std::string failure;

 private:
  void fail(const std::string& why) { failure = why.empty() ? "failed" : why; }
};
testing::Environment* const g_devices = testing::AddGlobalTestEnvironment(new BonjourDevices);

struct Timed {
  peers::RunResult result;
  std::chrono::steady_clock::duration took;
};

Timed tonerwatchProgram(const std::string& queue) {
  const std::string program = std::string(std::getenv("SUITE_BUILD_DIR")) + "/bin/tonerwatch";
  auto begun = std::chrono::steady_clock::now();
  peers::RunResult result = peers::run({program, queue}, BonjourDevices::env());
  return {result, std::chrono::steady_clock::now() - begun};
}

class TonerwatchBonjour : public testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::InAvahiNamespace()) GTEST_SKIP() << "needs namespaces of the test's own";
    ASSERT_EQ(BonjourDevices::failure, "");
  }
};

// The resolve waits its 3 s for a second address that never comes, then reads the one it has.
TEST_F(TonerwatchBonjour, PrintsTheLevelsServedAtThePublishedAddress) {
  struct Case {
    const char* queue;
    std::string levels;
  } cases[] = {{"QV_bonjour", expectedList(80, 60, 40, 20)}, {"QV_bonjour_v3", expectedList(11, 22, 33, 44)}};
  for (const Case& c : cases) {
    Timed run = tonerwatchProgram(c.queue);
    EXPECT_EQ(run.result.status, 0) << c.queue;
    EXPECT_EQ(run.result.out, c.levels) << c.queue;
    EXPECT_LT(run.took, 6s) << c.queue;  // 3 s resolve, at most a second for the version 3 read
  }
}

// No address to ask is the tool's exit 1, after the 3 s bound of the resolve.
TEST_F(TonerwatchBonjour, AnUnknownServiceEndsWithinTheResolveBound) {
  Timed run = tonerwatchProgram("QV_unknown");
  EXPECT_EQ(run.result.status, kTonerNoAddress);
  EXPECT_EQ(run.result.out, "");
  EXPECT_GE(run.took, 2900ms);
  EXPECT_LT(run.took, 4500ms);
}

}  // namespace
