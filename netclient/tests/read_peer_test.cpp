// Status reads against net-snmp's snmpd: both versions, both address families, refusals and counters.
#include <gtest/gtest.h>

#include "ReadsFixture.h"
#include "netclient/NetIO.h"
#include "testsupport/Peers.h"

using namespace netclient;
using namespace netclient::testreads;

// Reads toner levels from a real snmpd on loopback and checks both the result code, 1 for success
// and 0 for failure, and the decoded levels. Each test starts its own agent and stops at once if
// it is not running, so a missing agent is not mistaken for a refused read. The version 3 tests
// also vary the credentials and watch the process-wide message counter.
TEST_F(Reads, Version1OverIpv4AndIpv6) {
  peers::Snmpd agent({});
  ASSERT_TRUE(agent.running()) << agent.log();
  for (const char* address : {"127.0.0.1", "::1", "localhost"}) {
    PRINTER_STATUS status;
    CNetIO client;
    EXPECT_EQ(client.NetworkReadStatus("public", address, &status), 1) << address;
    expectLevels(status, 100, 50, 25, 5);
  }
  PRINTER_STATUS status;
  EXPECT_EQ(CNetIO().NetworkReadStatusV6("public", "::1", &status), 1);
}

TEST_F(Reads, Version1Failures) {
  peers::AgentConfig config;
  config.deviceId = "MFG:ZENTA;STS:AAAA";  // a status value too short to be a record
  peers::Snmpd agent(config);
  ASSERT_TRUE(agent.running()) << agent.log();
  PRINTER_STATUS status;
  CNetIO client;
  EXPECT_EQ(client.NetworkReadStatus("private", "127.0.0.1", &status), 0);  // net-snmp drops it: no reply
  EXPECT_EQ(client.NetworkReadStatus("public", "127.0.0.1", &status), 0);   // a reply without a record
  EXPECT_EQ(client.NetworkReadStatus("public", "127.0.0.2", &status), 0);   // nobody there
  EXPECT_EQ(client.NetworkReadStatus("public", "no-such-host.invalid", &status), 0);
}

TEST_F(Reads, Version3AuthPrivOverIpv4AndIpv6) {
  peers::Snmpd agent({});
  ASSERT_TRUE(agent.running()) << agent.log();
  // One client serves both addresses, so the second read also shows that nothing left from the
  // IPv4 exchange upsets the IPv6 one.
  CNetIO client;
  for (const char* address : {"127.0.0.1", "::1"}) {
    PRINTER_STATUS status;
    EXPECT_EQ(client.NetworkReadStatusSNMPv3("public", address, &status), 1) << address << agent.log();
    expectLevels(status, 100, 50, 25, 5);
  }
  PRINTER_STATUS status;
  EXPECT_EQ(client.NetworkReadStatusV6SNMPv3(nullptr, "::1", &status), 1);
}

TEST_F(Reads, Version3RefusesWrongEngineAndPassPhrases) {
  peers::Snmpd agent({});
  ASSERT_TRUE(agent.running()) << agent.log();
  struct Case {
    const char* what;
    // Each case changes a single credential and keeps the others right, so a 0 can be put down to
    // that one.
    SearchOptions options;
  } cases[] = {
      {"another maker's engine prefix",
       withCredentials("Kestrel-Auth-Phrase1", "Kestrel-Priv-Phrase1", {0x80, 0, 0x1F, 0x88})},
      {"wrong authentication pass phrase", withCredentials("Kestrel-Auth-Phrase2", "Kestrel-Priv-Phrase1")},
      {"wrong privacy pass phrase", withCredentials("Kestrel-Auth-Phrase1", "Kestrel-Priv-Phrase2")},
  };
  for (const Case& c : cases) {
    PRINTER_STATUS status;
    // A new client for each case, as the options are handed over in the constructor.
    EXPECT_EQ(CNetIO(c.options).NetworkReadStatusSNMPv3(nullptr, "127.0.0.1", &status), 0) << c.what;
  }
}

TEST_F(Reads, CountersRunOnAcrossReads) {
  peers::Snmpd agent({});
  ASSERT_TRUE(agent.running()) << agent.log();
  CNetIO client;
  PRINTER_STATUS status;
  // The counter is not reset between tests, so only its growth from here can be checked.
  uint16_t before = SNMPv3MsgID;
  ASSERT_EQ(client.NetworkReadStatusSNMPv3(nullptr, "127.0.0.1", &status), 1);
  ASSERT_EQ(client.NetworkReadStatusSNMPv3(nullptr, "127.0.0.1", &status), 1);
  // Two reads use four message IDs, two apiece: one for discovery and one for the request. The
  // cast keeps the difference right across a 16-bit wrap: from 65534 to 2 is still 4.
  EXPECT_EQ(uint16_t(SNMPv3MsgID - before), 4);
}
