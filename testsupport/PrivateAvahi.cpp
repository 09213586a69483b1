// The private Avahi fixture: the private-avahi script brings the daemons up; avahi-publish publishes.
#include "testsupport/PrivateAvahi.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Runs a private Avahi for a test: the constructor has the helper script bring the daemons up in a
// temporary folder, then points this process's D-Bus clients at the bus there. publish() starts
// avahi-publish children, which must keep running for their records to stay, and reads their logs
// until each reports success. stop() ends the publishers and then the daemons, and the destructor
// calls it before it removes the folder. A failed start or a refused record leaves its text in
// m_error, which turns ok() false.
extern char** environ;

namespace testsupport {
namespace {

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts argv with standard output and error to log; its pid, or -1.
pid_t spawnTo(const std::vector<std::string>& argv, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // This must follow the open of standard output, whose descriptor it copies; both streams then
  // share one file position and do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool InAvahiNamespace() {
  const char* inside = std::getenv("SUITE_AVAHI_NS");
  return inside && std::string(inside) == "1";
}

PrivateAvahi::PrivateAvahi() {
  if (!InAvahiNamespace()) {
    m_error = "not in a namespace of the test's own (unshare refused?)";
    return;
  }
  char folder[] = "/tmp/avahi-XXXXXX";
  if (!mkdtemp(folder)) {
    m_error = "cannot make a temporary folder";
    return;
  }
  // Set before the script runs, so that the destructor also runs "down" and removes the folder
  // after a failed start.
  m_folder = folder;
  pid_t pid = spawnTo({TESTSUPPORT_PRIVATE_AVAHI, "up", m_folder}, m_folder + "/up.log");
  if (pid < 0 || waitFor(pid) != 0) {
    m_error = "private-avahi up failed: " + readText(m_folder + "/up.log");
    return;
  }
  m_up = true;
  // The variable holds for the whole process and for children started later, avahi-publish among
  // them, since they are given environ.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + m_folder + "/bus").c_str(), 1);
}

PrivateAvahi::~PrivateAvahi() {
  stop();
  if (!m_folder.empty()) {
    pid_t pid = spawnTo({TESTSUPPORT_PRIVATE_AVAHI, "down", m_folder}, "/dev/null");
    if (pid > 0) waitFor(pid);
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
}

pid_t PrivateAvahi::startPublisher(const std::vector<std::string>& argv, const std::string& log) {
  pid_t pid = spawnTo(argv, log);
  if (pid > 0) m_publishers.push_back(pid);
  return pid;
}

bool PrivateAvahi::publish(const std::vector<AvahiService>& services) {
  if (!m_up) return false;
  std::vector<std::string> logs;
  auto start = [&](const std::vector<std::string>& argv) {
    // The count grows with each publisher started, so the logs get new names, publish-0.log,
    // publish-1.log and on, over several calls too.
    std::string log = m_folder + "/publish-" + std::to_string(m_publishers.size()) + ".log";
    if (startPublisher(argv, log) < 0) return false;
    logs.push_back(log);
    return true;
  };
  for (const AvahiService& s : services) {
    std::string host = s.host + ".local";
    // One publisher per address record: a host may have several of one family.
    for (const std::string& address : s.addresses)
      if (!start({"avahi-publish", "-a", "-R", host, address})) return false;
    if (!start({"avahi-publish", "-s", "-H", host, s.name, s.type, std::to_string(s.port)})) return false;
  }
  // Established comes after Avahi's probing (about a second); a clash or refusal says otherwise.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (const std::string& log : logs) {
    for (;;) {
      std::string text = readText(log);
      if (text.find("Established under name") != std::string::npos) break;
      // Leaving out the first letter matches both "Failed" and "failed".
      if (text.find("ailed") != std::string::npos || std::chrono::steady_clock::now() > deadline) {
        m_error = "avahi-publish: " + text;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return true;
}

void PrivateAvahi::stop() {
  for (pid_t pid : m_publishers) {
    kill(pid, SIGTERM);
    waitFor(pid);
  }
  // With the list empty and m_up false, a second call, such as the destructor's after a test's own
  // stop(), does nothing.
  m_publishers.clear();
  if (m_up) {
    pid_t pid = spawnTo({TESTSUPPORT_PRIVATE_AVAHI, "stop", m_folder}, m_folder + "/stop.log");
    if (pid > 0) waitFor(pid);
    m_up = false;
  }
}

}  // namespace testsupport
