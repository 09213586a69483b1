// Test helpers of the scanner core: a private Preferences folder, forked children, pipes, ipcs.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/TestSupport.h"

namespace lldtest {

// The private environment and Preferences folder are testsupport's, shared with other modules' tests.
using testsupport::PreferencesFolder;
using testsupport::ScopedEnv;

// A pipe for one-byte hand-shakes between a parent and a forked child.
class Pipe {
 public:
  Pipe() {
    if (::pipe(m_fd) != 0) m_fd[0] = m_fd[1] = -1;
  }
  ~Pipe() {
    for (int fd : m_fd)
      if (fd >= 0) ::close(fd);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void send(char c) { (void)!::write(m_fd[1], &c, 1); }
  // The next byte, or 0 when the writer went away.
  char receive() {
    char c = 0;
    return ::read(m_fd[0], &c, 1) == 1 ? c : 0;
  }

 private:
  int m_fd[2];
};

// A forked child running `body`; its exit status is the body's result.
class Child {
 public:
  explicit Child(const std::function<int()>& body) {
    m_pid = ::fork();
    if (m_pid == 0) {
      int status = body();
      ::_exit(status);
    }
  }
  ~Child() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Waits for the child: its exit status, or 128 + the signal that ended it.
  int wait() {
    if (m_pid <= 0) return -1;
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void kill(int signal) {
    if (m_pid > 0) ::kill(m_pid, signal);
  }

 private:
  pid_t m_pid = -1;
};

// Runs a program with an argument vector and returns what it wrote on standard output, or nothing
// when it did not succeed.
inline std::optional<std::string> RunProgram(const std::vector<std::string>& argv) {
  int status = -1;
  std::string out = testsupport::ProgramStdout(argv, &status);
  if (status != 0) return std::nullopt;
  return out;
}

// The value of semaphore 0 of a set, or -1 when the set is gone.
inline int SemValue(int semid) { return ::semctl(semid, 0, GETVAL); }

}  // namespace lldtest
