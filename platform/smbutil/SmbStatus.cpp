// nmblookup started by argument vector, its output read through a pipe and read as a node status.
#include "smbutil/SmbStatus.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Asks a host for its NetBIOS names and boils the answer down to a short text with an optional
// workgroup line and a server line. status() hands the host to the installed runner if there is
// one; otherwise nmblookupStatus() runs the program and statusTextFromNodeStatus() reads what it
// printed. The installed runner is one static for the whole process, changed without a lock.
extern char** environ;

namespace smbutil {
namespace {

StatusRunner& installedRunner() {
  static StatusRunner runner;
  return runner;
}

constexpr size_t kMostOutput = 64 * 1024;  // a node status answer holds a few hundred bytes

// Closes a descriptor on every path.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

std::optional<std::string> status(const std::string& host) {
  if (installedRunner()) return installedRunner()(host);
  return nmblookupStatus(host);
}

// Each scope puts back the runner it found, so nested scopes must end in reverse order of their
// creation.
ScopedStatusRunner::ScopedStatusRunner(StatusRunner runner) : m_previous(std::move(installedRunner())) {
  installedRunner() = std::move(runner);
}

ScopedStatusRunner::~ScopedStatusRunner() { installedRunner() = std::move(m_previous); }

std::optional<std::string> nmblookupStatus(const std::string& host, const std::string& program) {
  // A host text that nmblookup would read as an option is no host.
  if (host.empty() || host[0] == '-') return std::nullopt;
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on descriptor 1
  // stays open.
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  Fd readEnd{fds[0]}, writeEnd{fds[1]};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args{program, "-A", host};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds a write end, read never reports end of file. The -1 stops the
  // destructor from closing the same number again.
  close(writeEnd.fd);
  writeEnd.fd = -1;
  if (rc != 0) return std::nullopt;
  std::string output;
  char buffer[4096];
  ssize_t n;
  while ((n = read(readEnd.fd, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Output past the limit is read and dropped, so the child cannot block on a full pipe.
    if (output.size() < kMostOutput) output.append(buffer, std::min(size_t(n), kMostOutput - output.size()));
  }
  int childStatus = 0;
  // Reaps the child. Its exit status is not consulted: a run without usable names gives an empty
  // text, while nullopt means it never started.
  while (waitpid(pid, &childStatus, 0) < 0 && errno == EINTR) {
  }
  return statusTextFromNodeStatus(output);
}

std::string statusTextFromNodeStatus(const std::string& output) {
  // Name lines: "\tNAME<spaces><20> -         B <ACTIVE>", group names with "<GROUP>".
  std::string workgroup, server, workstation;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    size_t open = line.find('<');
    // The first '<' must open a two-character type, as in "<20>".
    if (open == std::string::npos || open + 3 >= line.size() || line[open + 3] != '>') continue;
    std::string name = trimmed(line.substr(0, open));
    std::string type = line.substr(open + 1, 2);
    if (name.empty() || line.find(" - ", open) == std::string::npos) continue;
    bool group = line.find("<GROUP>", open + 4) != std::string::npos;
    if (group) {
      if (type == "00" && workgroup.empty()) workgroup = name;
    } else if (type == "20" && server.empty()) {
      server = name;
    } else if (type == "00" && workstation.empty()) {
      workstation = name;
    }
  }
  // Without a <20> name the machine's own <00> name stands in. "HOME <00>" as a group and "FILES
  // <20>" give "Workgroup: HOME", then "Server: FILES".
  if (server.empty()) server = workstation;
  if (server.empty()) return {};
  std::string text;
  if (!workgroup.empty()) text += "Workgroup: " + workgroup + "\n";
  return text + "Server: " + server + "\n";
}

}  // namespace smbutil
