// The scanner search against snmpd agents behind veth links on two bridges, in namespaces of the test.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <net/if.h>
#include <sys/stat.h>

#include <netclient/Interfaces.h>

#include "scanner/NetworkDiscovery.h"
#include "testsupport/AgentNetwork.h"

using namespace scanner;

namespace {

using peers::AgentHost;

const std::string kScannerEngine = "0x80000331";  // the scanner engines' prefix, then 4 bytes of our own
const std::string kOtherEngine = "0x8000b86d";

std::map<std::string, int> g_reports;

bool Found(char* address, char* name, void* userData) {
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(userData, &g_reports);
  ++g_reports[address];
  return true;
}

AgentHost* Agent(int n, const std::string& sysObjectId, const std::string& engine, const std::string& bridge,
                 const std::string& subnet) {
  peers::AgentConfig config;
  config.sysObjectId = sysObjectId;
  config.engineId = engine + "0000000" + std::to_string(n);
  const netclient::UsmSettings usm = ScannerUsmDefaults();
  config.user = usm.user;
  config.authPassphrase = usm.authPassphrase;
  config.privPassphrase = usm.privPassphrase;
  config.options = {"-d"};  // every packet it receives goes to its log
  return new AgentHost(n, config, bridge, subnet);
}

// Sizes of the packets an agent received, from its packet log.
std::vector<int> ReceivedSizes(const AgentHost& host) {
  std::vector<int> sizes;
  const std::string log = host.agent->log();
  const std::string marker = "Received ";
  for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
    size_t digits = at + marker.size(), end = digits;
    while (end < log.size() && std::isdigit(static_cast<unsigned char>(log[end]))) ++end;
    if (end > digits && log.compare(end, 12, " byte packet") == 0)
      sizes.push_back(std::stoi(log.substr(digits, end - digits)));
  }
  return sizes;
}

class ScannerSearch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!peers::privateNetwork()) return;
    setenv("SUITE_SNMP_CONFIG", "/nonexistent/snmp.conf", 1);
    bridged = peers::makeBridge("br0", "10.77.0") && peers::makeBridge("br1", "10.78.0");
    const std::string device = std::string(".") + oidSNMP;
    hosts[2] = Agent(2, device, kScannerEngine, "br0", "10.77.0");
    hosts[3] = Agent(3, ".1.3.6.1.4.1.8072.3.2.10", kScannerEngine, "br0", "10.77.0");  // another model
    hosts[5] = Agent(5, device, kOtherEngine, "br0", "10.77.0");  // the device's object, another engine
    hosts[4] = Agent(4, device, kScannerEngine, "br1", "10.78.0");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // bridge ports forwarding
  }
  static void TearDownTestSuite() {
    for (auto& [n, host] : hosts) delete host;
    hosts.clear();
  }
  void SetUp() override {
    if (!peers::privateNetwork()) GTEST_SKIP() << "no private network namespace (unshare -rn) here";
    ASSERT_TRUE(bridged);
    for (auto& [n, host] : hosts) ASSERT_TRUE(host && host->ok) << "agent " << n;
    g_reports.clear();
  }
  static void Search(const char* community) {
    char address[] = "255.255.255.255";
    char oid[kAddressTextBytes];
    std::snprintf(oid, sizeof oid, "%s", oidSNMP);
    std::string text = community;
    EXPECT_EQ(g_LLD.DevMon_FindNetworkDevice(address, oid, Found, &g_reports, true, text.data()), -1);
  }
  static inline bool bridged = false;
  static inline std::map<int, AgentHost*> hosts;
};

}  // namespace

TEST_F(ScannerSearch, EachDeviceOncePerProtocolThatAnswers) {
  g_scope_id = 0;
  std::snprintf(g_ifsName, sizeof g_ifsName, "%%en0");
  Search("");  // an empty community searches with "public"
  const std::map<std::string, int> expected{
      {"10.77.0.2", 2}, {"10.78.0.4", 2}, {"fe80::2", 2}, {"fe80::4", 2},  // version 1 and version 3
      {"10.77.0.5", 1}, {"fe80::5", 1},                                    // version 1 only
  };
  EXPECT_EQ(g_reports, expected);

  // The last IPv6 reply with a scope came on the later of the two links.
  std::string last;
  for (const netclient::InterfaceAddress& a : netclient::interfaceAddresses(AF_INET6))
    if (a.name == "br0" || a.name == "br1") last = a.name;
  EXPECT_STREQ(g_ifsName, ("%" + last).c_str());
  EXPECT_EQ(g_scope_id, int(if_nametoindex(last.c_str())));
}

TEST_F(ScannerSearch, AnotherEnginePrefixGetsNoGetRequest) {
  Search("public");
  // A discovery message is short; the authenticated, encrypted GetRequest for three objects is not.
  auto longest = [](const AgentHost& host) {
    int most = 0;
    for (int size : ReceivedSizes(host)) most = std::max(most, size);
    return most;
  };
  EXPECT_GT(longest(*hosts[2]), 100) << hosts[2]->agent->log();
  EXPECT_GT(longest(*hosts[3]), 100);  // asked, and not reported for its object
  EXPECT_LT(longest(*hosts[5]), 100) << hosts[5]->agent->log();
  EXPECT_FALSE(ReceivedSizes(*hosts[5]).empty());
}

TEST_F(ScannerSearch, CredentialsAndPrefixFromTheSettings) {
  peers::TempDir dir;
  const std::string path = dir.path() + "/snmp.conf";
  peers::writeFile(path, "[scanner]\nengine-id-prefix = 8000b86d\n");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  setenv("SUITE_SNMP_CONFIG", path.c_str(), 1);
  Search("public");
  setenv("SUITE_SNMP_CONFIG", "/nonexistent/snmp.conf", 1);
  EXPECT_EQ(g_reports["10.77.0.5"], 2);
  EXPECT_EQ(g_reports["10.77.0.2"], 1);
}

TEST_F(ScannerSearch, ForeignCommunityFindsNothingByVersion1) {
  Search("not-the-community");
  EXPECT_EQ(g_reports.count("10.77.0.5"), 0u);
  EXPECT_EQ(g_reports["10.77.0.2"], 1);  // version 3 does not use the community
}
