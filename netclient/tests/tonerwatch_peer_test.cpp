// tonerwatch against net-snmp's snmpd, and the tonerwatch program against a private cupsd's queue.
#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/socket.h>

#include "netclient/TonerWatch.h"
#include "netservice/FakeBackend.h"
#include "testsupport/Peers.h"
#include "testsupport/PrivateCupsd.h"
#include "testsupport/TestSupport.h"

using namespace netclient;

namespace {

// Runs tonerwatch against a live snmpd, first through the library call and then as the installed
// program with a queue in a private cupsd. An agent is configured with known levels, a queue's
// device URI leads to its address, and the output must equal the list that expectedList builds
// from the same levels. Giving the agent another community leaves version 1 unanswered and so
// forces the version 3 read. Tests that need the network skip themselves outside a private
// namespace, before any agent is started.
std::string expectedList(int k, int c, int m, int y) {
  PRINTER_STATUS s;
  s.bytes[0] = uint8_t(k), s.bytes[1] = uint8_t(c), s.bytes[2] = uint8_t(m), s.bytes[3] = uint8_t(y);
  return SupplyLevelPropertyList(s);
}

class NetworkPath : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no agent starts outside the
    // namespace.
    if (!peers::privateNetwork()) GTEST_SKIP() << "no private network namespace (unshare -rn) here";
    queues.add({"QV_v4", "ZENTA QV 4410", "socket://127.0.0.1:9100"});
    queues.add({"QV_v6", "ZENTA QV 4410", "socket://[::1]:9100"});
    queues.add({"QV_bonjour", "ZENTA QV 4410", "dnssd://ZENTA%20QV%204410._pdl-datastream._tcp.local./"});
  }
  printing::FakePrintQueues queues;
  // Left at its defaults, so the version 3 test depends on the default credentials here matching
  // the default user and passphrases of AgentConfig.
  TonerWatchSetup setup;
};

}  // namespace

TEST_F(NetworkPath, Version1OverIpv4AndIpv6) {
  peers::Snmpd agent({});
  ASSERT_TRUE(agent.running()) << agent.log();
  for (const char* id : {"QV_v4", "QV_v6"}) {
    std::string out;
    EXPECT_EQ(tonerwatch(id, queues, setup, out), kTonerPrinted) << id;
    EXPECT_EQ(out, expectedList(100, 50, 25, 5)) << id;
  }
}

TEST_F(NetworkPath, Version3WhenVersion1IsNotAnswered) {
  peers::AgentConfig config;
  // Only the community differs from what tonerwatch asks with; the version 3 user stays valid, so
  // success here means the fallback worked.
  config.community = "not-public";
  config.deviceId = peers::deviceIdText(1, 2, 3, 4);
  peers::Snmpd agent(config);
  ASSERT_TRUE(agent.running()) << agent.log();
  for (const char* id : {"QV_v4", "QV_v6"}) {
    std::string out;
    EXPECT_EQ(tonerwatch(id, queues, setup, out), kTonerPrinted) << id;
    EXPECT_EQ(out, expectedList(1, 2, 3, 4)) << id;
  }
}

TEST_F(NetworkPath, DeadFirstAddressThenLiveSecond) {
  peers::Snmpd agent({});
  ASSERT_TRUE(agent.running()) << agent.log();
  auto fake = std::make_shared<netservice::FakeBackend>();
  // Published under _printer._tcp. although the queue's URI names _pdl-datastream._tcp, because
  // the lookup asks for the printer type. The dead address arrives at 5 ms and the live one at 10
  // ms, so the dead one is first in the list.
  fake->publish("local.", "_printer._tcp.", "ZENTA QV 4410",
                {{{AF_INET, "127.0.0.2", 0}, netservice::Milliseconds(5)},
                 {{AF_INET, "127.0.0.1", 0}, netservice::Milliseconds(10)}});
  netservice::setBackend(fake);
  std::string out;
  int status = tonerwatch("QV_bonjour", queues, setup, out);
  // The backend is shared by the whole process, so it is put back before the results are checked
  // and later tests do not meet the fake.
  netservice::setBackend(nullptr);
  EXPECT_EQ(status, kTonerPrinted);
  EXPECT_EQ(out, expectedList(100, 50, 25, 5));
}

TEST_F(NetworkPath, NoAgentAnswers) {
  std::string out;
  // The address is known but silent, which is kTonerFailed; kTonerNoAddress is kept for queues
  // that yield no address at all.
  EXPECT_EQ(tonerwatch("QV_v6", queues, setup, out), kTonerFailed);
  EXPECT_EQ(out, "");
}

// ---- the program, with its queue in a private cupsd ----

TEST(TonerwatchProgram, PrintsTheLevelsOfAQueueOfARealCupsd) {
  if (!peers::privateNetwork()) GTEST_SKIP() << "no private network namespace (unshare -rn) here";
  peers::AgentConfig config;
  // 0x80 | 77 is 205; the program must drop the top bit and print 77.
  config.deviceId = peers::deviceIdText(0x80 | 77, 66, 55, 44);
  peers::Snmpd agent(config);
  ASSERT_TRUE(agent.running()) << agent.log();
  testsupport::PrivateCupsd cups;
  ASSERT_TRUE(cups.running()) << cups.log();
  ASSERT_EQ(cups.addQueue("QV_4410", "socket://127.0.0.1:9100"), 0);
  ASSERT_EQ(cups.addQueue("QV_4410_v3", "socket://[::1]"), 0);

  const std::string program = std::string(std::getenv("SUITE_BUILD_DIR")) + "/bin/tonerwatch";
  // The environment comes from the private cupsd, so the program looks up its queues there and not
  // in the system's own.
  std::vector<std::string> env = cups.env();
  // A settings file that does not exist is no error: the program goes on with its built-in
  // defaults.
  env.push_back("SUITE_SNMP_CONFIG=/nonexistent/snmp.conf");
  peers::RunResult result = peers::run({program, "QV_4410"}, env);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, expectedList(77, 66, 55, 44));  // standard output holds the list and nothing else

  result = peers::run({program, "QV_absent"}, env);
  // The program returns kTonerFailed for an unknown queue as well as for a missing argument, and
  // the caller sees that as 255.
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(peers::run({program}, env).status, 255);
}

TEST(TonerwatchProgram, TakesItsVersion3SettingsFromTheFile) {
  if (!peers::privateNetwork()) GTEST_SKIP() << "no private network namespace (unshare -rn) here";
  peers::AgentConfig config;
  // Community, user, passphrases and engine ID all differ from the defaults, so only a program
  // that has read the settings file can reach this agent.
  config.community = "not-public";
  config.user = "Operator";
  config.authPassphrase = "another-auth-phrase!";
  config.privPassphrase = "another-priv-phrase!";
  config.engineId = "0x80001f8801020304";
  config.deviceId = peers::deviceIdText(9, 8, 7, 6);
  peers::Snmpd agent(config);
  ASSERT_TRUE(agent.running()) << agent.log();
  testsupport::PrivateCupsd cups;
  ASSERT_TRUE(cups.running()) << cups.log();
  ASSERT_EQ(cups.addQueue("QV", "ipp://127.0.0.1/ipp/print"), 0);

  peers::TempDir dir;
  const std::string program = std::string(std::getenv("SUITE_BUILD_DIR")) + "/bin/tonerwatch";
  std::vector<std::string> env = cups.env();
  // Names the file before it is written, so the same environment serves both the run without
  // settings and the later runs with them.
  env.push_back("SUITE_SNMP_CONFIG=" + dir.path() + "/snmp.conf");
  EXPECT_EQ(peers::run({program, "QV"}, env).status, 255);  // the defaults do not reach this agent
  const std::string path = dir.path() + "/snmp.conf";
  // The scanner section comes first with a user the agent does not know, which shows that only the
  // tonerwatch section counts. The engine-id-prefix is the first four bytes of the agent's engine
  // ID.
  const std::string settings =
      "# the agent's user\n[scanner]\nuser = Nobody\n[tonerwatch]\nuser = Operator\n"
      "auth-passphrase = another-auth-phrase!\npriv-passphrase = another-priv-phrase!\n"
      "engine-id-prefix = 80001F88\n";
  peers::writeFile(path, settings);
  // Group and others must have no access; the same text with mode 0644 is refused further down.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  peers::RunResult result = peers::run({program, "QV"}, env);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, expectedList(9, 8, 7, 6));

  // A refused file fails the tool, with no list; its message, naming the file and the key, comes
  // before standard error is discarded. env(1) passes the environment without a shell.
  std::vector<std::string> refusedRun = {"env"};
  // Each NAME=value entry becomes an argument of env, and the program with its queue must come
  // after them all.
  refusedRun.insert(refusedRun.end(), env.begin(), env.end());
  refusedRun.insert(refusedRun.end(), {program, "QV"});
  // The first text leaves priv-passphrase empty on its fourth line, hence the 4 in the message.
  // The second text is the one that worked above, so its mode alone causes the refusal.
  struct Case {
    std::string text;
    mode_t mode;
    std::string message;
  } cases[] = {
      {"[tonerwatch]\nuser = Operator\nauth-passphrase = another-auth-phrase!\npriv-passphrase =\n", 0600,
       "tonerwatch: " + path + ":4: priv-passphrase is empty"},
      {settings, 0644, "tonerwatch: " + path + ": mode 0644 lets group or others open it"},
  };
  for (const Case& c : cases) {
    peers::writeFile(path, c.text);
    // Set anew for each case after writing, as the file is reused and the cases differ in mode.
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    int status = -1;
    const std::string out = testsupport::ProgramOutput(refusedRun, &status);
    EXPECT_EQ(status, 255) << c.message;
    // rfind with position 0 tests whether the output starts with the message; anything after it is
    // ignored.
    EXPECT_EQ(out.rfind(c.message, 0), 0u) << out;
  }
}
