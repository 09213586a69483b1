// The opener started by argument vector, and the collection of openers that have ended.
#include "core/opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <vector>

#include "core/runloop.h"

extern char** environ;

namespace core {

namespace {

struct Openers {
  std::string program = "xdg-open";
  std::vector<pid_t> running;
  int reapHook = 0;  // the run loop's end-of-pass hook that collects ended openers
  ~Openers();
};

bool g_openersGone = false;
Openers::~Openers() { g_openersGone = true; }

Openers& openers() {
  static Openers o;
  return o;
}

// Collects openers that have ended, so that none is left a zombie for long.
void reap(bool wait) {
  auto& pids = openers().running;
  for (auto it = pids.begin(); it != pids.end();) {
    int status = 0;
    pid_t r = waitpid(*it, &status, wait ? 0 : WNOHANG);
    if (r == *it || (r < 0 && errno != EINTR))
      it = pids.erase(it);
    else if (r < 0)
      continue;  // interrupted: wait again
    else
      ++it;
  }
}

}  // namespace

OpenResult openWithDefaultApplication(const std::string& fileOrAddress) {
  reap(false);
  if (fileOrAddress.empty() || fileOrAddress.find('\0') != std::string::npos) return OpenResult::BadArgument;
  Openers& o = openers();
  std::string program = o.program;
  std::string argument = fileOrAddress[0] == '-' ? "./" + fileOrAddress : fileOrAddress;
  char* argv[] = {program.data(), argument.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // the program gets none of our files
#endif
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return OpenResult::ProgramNotFound;
  o.running.push_back(pid);
  // Openers end on their own: each pass of the loop collects those that have, so that none stays a
  // zombie until the next open.
  if (!o.reapHook)
    o.reapHook = RunLoop::main().addEndOfPassHook([] {
      if (!g_openersGone && !openers().running.empty()) reap(false);
    });
  return OpenResult::Started;
}

void setOpenerProgram(const std::string& program) {
  openers().program = program.empty() ? "xdg-open" : program;
}

const std::string& openerProgram() { return openers().program; }

void waitForOpeners() { reap(true); }

}  // namespace core
