// Starting the running test program again under a command (unshare ...), for fixtures that act before main.
#pragma once

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

// Replaces the process by `command` (looked up in $PATH) followed by this program and its own
// arguments; returns only when that cannot start.
inline void ReexecUnder(std::vector<std::string> command) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  self[n] = '\0';
  command.push_back(self);
  std::ifstream cmdline("/proc/self/cmdline");
  std::string arg;
  for (bool first = true; std::getline(cmdline, arg, '\0'); first = false)
    if (!first) command.push_back(arg);
  std::vector<char*> argv;
  for (std::string& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
}

}  // namespace testsupport
