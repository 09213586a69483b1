// Test peers: net-snmp's snmpd in a temporary folder, and programs run with a pipe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace peers {

// True when the test runs in its own network namespace (see PrivateNetwork.cpp).
bool privateNetwork();

// A device-ID text whose "STS:" field carries a status record with the four levels (raw bytes).
std::string deviceIdText(uint8_t black, uint8_t cyan, uint8_t magenta, uint8_t yellow);

// What one snmpd serves and where it listens.
struct AgentConfig {
  std::vector<std::string> listen{"udp:127.0.0.1:161", "udp6:[::1]:161"};
  std::string community = "public";
  std::string deviceId = deviceIdText(0xE4, 0x32, 0x19, 0x05);
  std::string sysObjectId = ".1.3.6.1.4.1.817.8.62.1.20.7.8.1.1";
  std::string engineId = "0x8000b86d0a0b0c0d0e";
  std::string user = "Wspooler";
  std::string authPassphrase = "Kestrel-Auth-Phrase1";
  std::string privPassphrase = "Kestrel-Priv-Phrase1";
  std::vector<std::string> prefix;   // run through this command first (e.g. "nsenter ...")
  std::vector<std::string> options;  // further snmpd arguments (e.g. "-d": every packet to the log)
};

// net-snmp's agent, running while the object lives.
class Snmpd {
 public:
  explicit Snmpd(const AgentConfig& config);
  ~Snmpd();
  Snmpd(const Snmpd&) = delete;
  Snmpd& operator=(const Snmpd&) = delete;
  bool running() const { return m_pid > 0; }
  std::string log() const;

 private:
  std::string m_dir;
  pid_t m_pid = -1;
};

// A temporary folder, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// Result of a finished program.
struct RunResult {
  int status = -1;  // exit status, or -1 when it could not run or was killed
  std::string out;
};

// Runs argv (searched in PATH) with extra environment entries, capturing standard output.
RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// Starts argv in the background with standard output and error to the null device; its pid.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// Writes text to path.
void writeFile(const std::string& path, const std::string& text);

}  // namespace peers
