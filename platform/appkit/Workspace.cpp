// Launch through posix_spawnp with an argument vector, never a shell; the beep is the display's bell.
#include "appkit/Workspace.h"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>

extern char** environ;

namespace appkit {
namespace {

std::atomic<int> g_beeps{0};

}  // namespace

bool launchApplication(const std::string& name) {
  if (name.empty()) return false;
  std::string program = name;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  return posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0;
}

void NSBeep() {
  ++g_beeps;
  std::fputc('\a', stderr);
}

int beepCount() { return g_beeps.load(); }

}  // namespace appkit
