// Agent namespaces for search tests: bridges in the test's own namespace, snmpd behind veth links.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "testsupport/Peers.h"

namespace peers {

// Runs "ip ARGS" (after prefix, e.g. nsenter into another namespace): true when it succeeded.
bool ip(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {});

// A bridge in the test's namespace with the IPv4 address "<subnet>.1/24" and the link-local fe80::1.
bool makeBridge(const std::string& name, const std::string& subnet);

// One agent namespace: a sleeping process holds it; its veth end "vh<n>" is a port of bridge, and
// inside it eth0 has "<subnet>.<n>/24" and fe80::<n>; snmpd listens there on UDP and UDP6 port 161.
struct AgentHost {
  AgentHost(int n, AgentConfig config, const std::string& bridge = "br0",
            const std::string& subnet = "10.77.0");
  ~AgentHost();
  AgentHost(const AgentHost&) = delete;
  AgentHost& operator=(const AgentHost&) = delete;

  pid_t holder = -1;
  std::vector<std::string> enter;  // nsenter prefix into the agent's namespace
  std::unique_ptr<Snmpd> agent;
  bool ok = false;
};

}  // namespace peers
