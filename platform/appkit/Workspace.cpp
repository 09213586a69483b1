// Launch through posix_spawnp with an argument vector, never a shell; the beep is the display's bell.
#include "appkit/Workspace.h"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>

#include "core/opener.h"

extern char** environ;

namespace appkit {

bool openFile(const std::string& path) {
  return core::openWithDefaultApplication(path) == core::OpenResult::Started;
}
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
