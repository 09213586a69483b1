// Agent searches on a bridge of veth links to two namespaces, each running snmpd; nothing leaves them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <thread>

#include <net/if.h>

#include "netclient/Interfaces.h"
#include "netclient/NetIO.h"
#include "testsupport/AgentNetwork.h"

using namespace netclient;

namespace {

const char* kDeviceOid = "1.3.6.1.4.1.817.8.62.1.20.7.8.1.1";

using peers::AgentHost;

AgentHost* deviceHost(int n, const std::string& sysObjectId) {
  peers::AgentConfig config;
  config.sysObjectId = sysObjectId;
  config.engineId = "0x8000b86d0000000" + std::to_string(n);
  return new AgentHost(n, config);
}

std::set<std::string> g_found;
int g_reports = 0;

bool found(char* address, char* name, void* userData) {
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(userData, &g_found);
  g_found.insert(address);
  ++g_reports;
  return true;
}

class Discovery : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!peers::privateNetwork()) return;
    bridged = peers::makeBridge("br0", "10.77.0");
    device = deviceHost(2, std::string(".") + kDeviceOid);
    other = deviceHost(3, ".1.3.6.1.4.1.8072.3.2.10");
    // Let the bridge ports reach forwarding before the first search.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  static void TearDownTestSuite() {
    delete device;
    delete other;
    device = other = nullptr;
  }
  void SetUp() override {
    if (!peers::privateNetwork()) GTEST_SKIP() << "no private network namespace (unshare -rn) here";
    ASSERT_TRUE(bridged && device && device->ok && other && other->ok)
        << (device ? device->agent->log() : "");
    g_found.clear();
    g_reports = 0;
  }
  static CNetIO client(SearchOptions options = {}) {
    CNetIO c(std::move(options));
    c.InitTargetOID(kDeviceOid, nullptr);
    return c;
  }
  static inline bool bridged = false;
  static inline AgentHost* device = nullptr;
  static inline AgentHost* other = nullptr;
};

}  // namespace

TEST_F(Discovery, InterfaceList) {
  auto list = get_ifs_info();
  ASSERT_TRUE(list);
  const ifs_info* bridge = find_ifname(*list, int(if_nametoindex("br0")));
  ASSERT_NE(bridge, nullptr);
  EXPECT_STREQ(bridge->name, "br0");
  EXPECT_EQ(find_ifname(*list, 100000), nullptr);
}

// snmpd answers a broadcast from the address it was sent to, which the kernel refuses for a
// subnet-directed one (10.77.0.255) but lets it redo from its own address for the limited
// broadcast; so the searches go to 255.255.255.255, which leaves by the bound address's link.
TEST_F(Discovery, Version1ByBroadcastFindsOnlyTheDevice) {
  EXPECT_EQ(client().FindSnmpAgent("public", "255.255.255.255", kDeviceOid, found, &g_found, true), 1);
  EXPECT_EQ(g_found, std::set<std::string>{"10.77.0.2"});
  EXPECT_EQ(g_reports, 3);  // three sends, three replies
  g_found.clear();
  EXPECT_EQ(client().FindSnmpAgent("", "10.77.0.3", kDeviceOid, found, &g_found, false), 1);
  EXPECT_TRUE(g_found.empty());
  EXPECT_EQ(client().FindSnmpAgent("public", "255.255.255.255", "1.3.x", found, &g_found, true), 0);
  EXPECT_EQ(client().FindSnmpAgent("public", "no-such-host.invalid", kDeviceOid, found, &g_found, true), 1);
}

TEST_F(Discovery, Version1WithTheScannersParameters) {
  // Short waits, and the interface's a.b.c.255 asked before the given address.
  SearchOptions scanner;
  scanner.receiveTimeout = std::chrono::milliseconds(200);
  scanner.sendToInterfaceBroadcast = true;
  EXPECT_EQ(client(scanner).FindSnmpAgent(nullptr, "255.255.255.255", kDeviceOid, found, &g_found, true), 1);
  EXPECT_EQ(g_found, std::set<std::string>{"10.77.0.2"});
  g_found.clear();
  EXPECT_EQ(client(scanner).FindSnmpV3Agent(nullptr, "255.255.255.255", nullptr, found, &g_found, true), 1);
  EXPECT_EQ(g_found, std::set<std::string>{"10.77.0.2"});
}

TEST_F(Discovery, Version3WithTheRightAndTheWrongPrefix) {
  EXPECT_EQ(client().FindSnmpV3Agent(nullptr, "255.255.255.255", nullptr, found, &g_found, true), 1);
  EXPECT_EQ(g_found, std::set<std::string>{"10.77.0.2"});
  g_found.clear();
  SearchOptions wrong;
  wrong.credentials.enginePrefix = {0x80, 0x00, 0x1F, 0x88};
  EXPECT_EQ(client(wrong).FindSnmpV3Agent(nullptr, "255.255.255.255", nullptr, found, &g_found, true), 1);
  EXPECT_TRUE(g_found.empty());
  SearchOptions badPhrase;
  badPhrase.credentials.privPassphrase = "not-the-phrase-at-all";
  EXPECT_EQ(client(badPhrase).FindSnmpV3Agent(nullptr, "255.255.255.255", nullptr, found, &g_found, true), 1);
  EXPECT_TRUE(g_found.empty());
}

TEST_F(Discovery, Ipv6ToAllNodesRecordsTheScopeOfTheLink) {
  g_scope_id = 0;
  std::snprintf(g_ifsName, sizeof g_ifsName, "%%en0");
  EXPECT_EQ(client().FindSnmpAgentV6_("public", "ff02::1", kDeviceOid, found, &g_found, true), 1);
  EXPECT_EQ(g_found, std::set<std::string>{"fe80::2"});
  EXPECT_EQ(g_scope_id, int(if_nametoindex("br0")));
  EXPECT_STREQ(g_ifsName, "%br0");
  // The address found is read with the recorded scope.
  PRINTER_STATUS status;
  EXPECT_EQ(CNetIO().NetworkReadStatusV6("public", "fe80::2", &status), 1);

  g_found.clear();
  EXPECT_EQ(client().FindSnmpV3AgentV6_(nullptr, "ff02::1", nullptr, found, &g_found, true), 1);
  EXPECT_EQ(g_found, std::set<std::string>{"fe80::2"});

  // Once recorded, the scope stays for the process.
  g_scope_id = 77;
  std::snprintf(g_ifsName, sizeof g_ifsName, "%%kept");
  EXPECT_EQ(client().FindSnmpAgent("public", "ff02::1", kDeviceOid, found, &g_found, true), 1);
  EXPECT_EQ(g_scope_id, 77);
  EXPECT_STREQ(g_ifsName, "%kept");
}
