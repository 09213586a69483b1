// Test helpers of the scanner core: a private Preferences folder, forked children, pipes, ipcs.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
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

extern char** environ;

namespace lldtest {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (m_old)
      ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else
      ::unsetenv(m_name.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

// A temporary XDG_CONFIG_HOME, so that the Preferences folder is private to the test; removes the
// semaphore sets keyed on its files at the end (the code under test never removes them).
class PreferencesFolder {
 public:
  PreferencesFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lldprefs.XXXXXX").string();
    m_root = ::mkdtemp(tmpl.data());
    m_env.emplace("XDG_CONFIG_HOME", m_root.string());
  }
  ~PreferencesFolder() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root, ec)) {
      if (!entry.is_regular_file()) continue;
      key_t key = ::ftok(entry.path().c_str(), 'a');
      int id = key == -1 ? -1 : ::semget(key, 1, 0);
      if (id >= 0) ::semctl(id, 0, IPC_RMID);
    }
    m_env.reset();
    std::filesystem::remove_all(m_root, ec);
  }
  // The folder that the code under test must take as the Preferences folder.
  std::filesystem::path preferences() const { return m_root / "Preferences"; }
  std::filesystem::path root() const { return m_root; }

 private:
  std::filesystem::path m_root;
  std::optional<ScopedEnv> m_env;
};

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

// Runs a program with an argument vector and returns what it wrote on standard output.
inline std::optional<std::string> RunProgram(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while (rc == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  if (rc == 0) ::waitpid(pid, &status, 0);
  if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// The value of semaphore 0 of a set, or -1 when the set is gone.
inline int SemValue(int semid) { return ::semctl(semid, 0, GETVAL); }

}  // namespace lldtest
