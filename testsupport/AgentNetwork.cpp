// Bridges and agent namespaces joined by veth links, for the search tests.
#include "testsupport/AgentNetwork.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace peers {
namespace {

// Builds the test network by running the ip tool: a bridge in the caller's namespace, and for each
// agent a namespace kept alive by a sleeping process and joined to that bridge by a veth pair. A
// bridge must exist before an AgentHost names it. The holder's pid is the key to the rest: it
// places the veth end, and the enter prefix made from it runs ip and snmpd inside.
std::string netns(const std::string& process) {
  char target[128] = {};
  ssize_t n = readlink((process + "/ns/net").c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, size_t(n)) : std::string();
}

}  // namespace

bool ip(const std::vector<std::string>& args, const std::vector<std::string>& prefix) {
  std::vector<std::string> argv = prefix;
  argv.push_back("ip");
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv).status == 0;
}

bool makeBridge(const std::string& name, const std::string& subnet) {
  return ip({"link", "add", name, "type", "bridge"}) && ip({"link", "set", name, "addrgenmode", "none"}) &&
         ip({"addr", "add", subnet + ".1/24", "dev", name}) &&
         ip({"-6", "addr", "add", "fe80::1/64", "dev", name, "nodad"}) && ip({"link", "set", name, "up"});
}

AgentHost::AgentHost(int n, AgentConfig config, const std::string& bridge, const std::string& subnet) {
  holder = spawn({"unshare", "-n", "sleep", "600"});
  // The veth end may move only once the holder has its own network namespace.
  for (int i = 0; i < 200 && holder > 0 && netns("/proc/" + std::to_string(holder)) == netns("/proc/self");
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string pid = std::to_string(holder), host = "vh" + std::to_string(n);
  enter = {"nsenter", "-t", pid, "-n"};
  ok = ip({"link", "add", host, "type", "veth", "peer", "name", "eth0", "netns", pid}) &&
       ip({"link", "set", host, "addrgenmode", "none"}) && ip({"link", "set", host, "master", bridge}) &&
       ip({"link", "set", host, "up"}) && ip({"link", "set", "lo", "up"}, enter) &&
       ip({"addr", "add", subnet + "." + std::to_string(n) + "/24", "dev", "eth0"}, enter) &&
       ip({"link", "set", "eth0", "addrgenmode", "none"}, enter) &&
       ip({"-6", "addr", "add", "fe80::" + std::to_string(n) + "/64", "dev", "eth0", "nodad"}, enter) &&
       ip({"link", "set", "eth0", "up"}, enter);
  config.listen = {"udp:161", "udp6:161"};
  config.prefix = enter;
  agent = std::make_unique<Snmpd>(config);
  ok = ok && agent->running();
}

AgentHost::~AgentHost() {
  // snmpd runs in the holder's namespace, so it is stopped and reaped first.
  agent.reset();
  if (holder > 0) {
    kill(holder, SIGTERM);
    int status;
    waitpid(holder, &status, 0);
  }
}

}  // namespace peers
