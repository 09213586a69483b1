// snmpd started with a configuration of the test's own, and small process helpers.
#include "testsupport/Peers.h"

#include <openssl/evp.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts child programs with posix_spawnp and builds a test's snmpd on top of that. run() waits
// for its program and returns status and output, while spawn() returns at once and leaves the pid
// for the caller to signal and reap. Snmpd writes a configuration into a temporary folder, starts
// the agent through spawn() and polls its log until it is up; its destructor ends the process and
// then removes the folder. Both ways pass on this process's environment with the caller's entries
// added.
extern char** environ;

namespace peers {
namespace {

// The pointers borrow the strings' own buffers, so the vector must outlive their use and stay
// unchanged; the null at the end is where posix_spawnp stops.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const std::string& x : extra) env.push_back(x);
  return env;
}

// A file that does not exist yet reads as empty text, which lets Snmpd poll the log before snmpd
// has made it.
std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

bool privateNetwork() {
  const char* inside = std::getenv("SUITE_PRIVATE_NET");
  return inside && std::string(inside) == "1";
}

std::string deviceIdText(uint8_t black, uint8_t cyan, uint8_t magenta, uint8_t yellow) {
  uint8_t record[108];
  for (int i = 0; i < 108; ++i) record[i] = uint8_t(i * 3);
  record[0] = black, record[1] = cyan, record[2] = magenta, record[3] = yellow;
  // 108 bytes encode to 144 characters without padding, and the closing null makes 145, within the
  // 150 here.
  char text[150];
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text), record, 108);
  return std::string("MFG:ZENTA;CMD:VGPL,PJL;MDL:QV 4410;CLS:PRINTER;STS:") + text;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/peers-XXXXXX";
  // A failure leaves the path empty, and the destructor then removes nothing.
  m_path = mkdtemp(tmpl) ? tmpl : "";
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  RunResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<std::string> args = argv, envs = environment(env);
  auto a = pointers(args), e = pointers(envs);
  pid_t pid;
  int rc = posix_spawnp(&pid, a[0], &actions, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go, or the read loop below would never see the end of
  // the output.
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) result.out.append(buf, size_t(n));
  close(fds[0]);
  if (rc != 0) return result;
  int status = 0;
  // Waiting comes after the reading: a child that fills the pipe would block and never exit.
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = argv, envs = environment(env);
  auto a = pointers(args), e = pointers(envs);
  pid_t pid;
  int rc = posix_spawnp(&pid, a[0], &actions, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

Snmpd::Snmpd(const AgentConfig& c) {
  char tmpl[] = "/tmp/snmpd-XXXXXX";
  if (!mkdtemp(tmpl)) return;
  m_dir = tmpl;
  std::ostringstream conf;
  conf << "[snmp] persistentDir " << m_dir << "/state\n"
       << "rocommunity " << c.community << " default\n"
       << "rocommunity6 " << c.community << " default\n"
       << "override .1.3.6.1.4.1.47213.886.300.369.8531.1.1.0 octet_str \"" << c.deviceId << "\"\n"
       << "sysobjectid " << c.sysObjectId << "\n"
       << "exactEngineID " << c.engineId << "\n"
       << "createUser " << c.user << " MD5 \"" << c.authPassphrase << "\" DES \"" << c.privPassphrase
       << "\"\n"
       << "rouser " << c.user << " priv\n";
  writeFile(m_dir + "/snmpd.conf", conf.str());
  std::string endpoints;
  for (const std::string& l : c.listen) endpoints += (endpoints.empty() ? "" : ",") + l;
  std::vector<std::string> argv = c.prefix;
  const std::vector<std::string> own{"snmpd", "-f",           "-C", "-c",          m_dir + "/snmpd.conf",
                                     "-Lf",   m_dir + "/log", "-p", m_dir + "/pid"};
  argv.insert(argv.end(), own.begin(), own.end());
  argv.insert(argv.end(), c.options.begin(), c.options.end());
  argv.push_back(endpoints);
  m_pid = spawn(argv, {"MIBS=", "MIBDIRS=/nonexistent"});
  // Ready once it has logged its start, which it does after binding its endpoints.
  for (int i = 0; i < 200 && m_pid > 0; ++i) {
    if (readAll(m_dir + "/log").find("NET-SNMP version") != std::string::npos) return;
    int status;
    // An agent that exits during startup is reaped here, and m_pid goes back to -1 so that
    // running() is false and the destructor signals no pid that may since belong to another
    // process.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      return;
    }
    // 200 rounds of 25 ms bound the sleeping at five seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

Snmpd::~Snmpd() {
  if (m_pid > 0) {
    // The agent must be gone before its folder is, as its log, pid file and state are kept there.
    kill(m_pid, SIGTERM);
    int status;
    waitpid(m_pid, &status, 0);
  }
  std::error_code ignored;
  if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
}

std::string Snmpd::log() const { return readAll(m_dir + "/log"); }

}  // namespace peers
