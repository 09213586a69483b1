// Times 100 version 1 and 100 version 3 status reads of our client and of net-snmp's snmpget
// against one local snmpd (in a private network namespace), and prints the time per read.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "netclient/NetIO.h"
#include "testsupport/Peers.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// Starts a local agent, then puts two kinds of callable through the same timing loop: one calls
// the client library in this process, the other spawns snmpget. Each callable reduces its read to
// true or false, so the loop can time and count both alike, and each pair of results becomes one
// printed row. The private namespace has to come before the agent, and the agent object has to
// outlive the reads.
constexpr int kReads = 100;

// Milliseconds per read over kReads calls of read; failures counted.
double perRead(const std::function<bool()>& read, int& failures) {
  failures = 0;
  auto start = Clock::now();
  for (int i = 0; i < kReads; ++i)
    if (!read()) ++failures;
  // Failed reads stay in both the time and the divisor: 250 ms over 100 calls is 2.5 ms per read
  // even if some failed, so read the figure together with the failure count.
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kReads;
}

void report(const char* what, double ours, int ourFailures, double theirs, int theirFailures) {
  // A ratio below 1 means our client was faster: 2 ms against 8 ms prints 0.250.
  std::printf(
      "%-28s ours %8.3f ms/read   snmpget %8.3f ms/read   ratio ours/snmpget %6.3f   failures %d/%d\n", what,
      ours, theirs, ours / theirs, ourFailures, theirFailures);
}

}  // namespace
}  // namespace bench

// The program's main is global; its helpers live in the benchmarks' namespace.
using namespace bench;

int main() {
  if (!peers::privateNetwork()) {
    std::fprintf(stderr, "snmp_bench: needs a private network namespace (unshare -rn)\n");
    return 1;
  }
  peers::AgentConfig config;
  config.listen = {"udp:127.0.0.1:161"};
  peers::Snmpd agent(config);
  if (!agent.running()) {
    std::fprintf(stderr, "snmp_bench: snmpd did not start\n%s", agent.log().c_str());
    return 1;
  }
  const std::string oid = std::string(".") + netclient::kDeviceIdOidText;
  auto snmpget = [&](std::vector<std::string> args) {
    // No retries and a one-second timeout, so a lost reply counts as a failure instead of being
    // hidden by a second try.
    std::vector<std::string> argv{"snmpget", "-On", "-Oqv", "-r", "0", "-t", "1"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("127.0.0.1");
    argv.push_back(oid);
    // Captures argv by value, because the local vector is gone by the time perRead calls the
    // closure.
    return [argv] {
      peers::RunResult r = peers::run(argv, {"MIBS=", "MIBDIRS=/nonexistent"});
      return r.status == 0 && r.out.find("STS:") != std::string::npos;
    };
  };
  std::printf("%d reads of the device-ID object from snmpd on 127.0.0.1 (snmpget: one process per read)\n",
              kReads);

  int ourFailures, theirFailures;
  double ours = perRead(
      [] {
        netclient::PRINTER_STATUS status;
        return netclient::CNetIO().NetworkReadStatus("public", "127.0.0.1", &status) == 1;
      },
      ourFailures);
  double theirs = perRead(snmpget({"-v1", "-c", "public"}), theirFailures);
  report("version 1 GET", ours, ourFailures, theirs, theirFailures);

  ours = perRead(
      [] {
        netclient::PRINTER_STATUS status;
        return netclient::CNetIO().NetworkReadStatusSNMPv3(nullptr, "127.0.0.1", &status) == 1;
      },
      ourFailures);
  theirs = perRead(snmpget({"-v3", "-l", "authPriv", "-u", config.user, "-a", "MD5", "-A",
                            config.authPassphrase, "-x", "DES", "-X", config.privPassphrase}),
                   theirFailures);
  report("version 3 authPriv GET", ours, ourFailures, theirs, theirFailures);
  return 0;
}
