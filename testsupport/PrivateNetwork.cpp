// Puts the test program into a private user and network namespace before main, loopback up.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void loopbackUp() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return;
  ifreq request{};
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
  if (ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
    request.ifr_flags = short(request.ifr_flags | IFF_UP);
    ioctl(fd, SIOCSIFFLAGS, &request);
  }
  close(fd);
}

// Runs once, before main: the program starts itself again under "unshare -rn", so that its agents
// can bind port 161 and nothing it sends reaches the machine's network.
struct Enter {
  Enter() {
    if (const char* inside = std::getenv("SUITE_PRIVATE_NET"); inside && std::string(inside) == "1") {
      loopbackUp();
      return;
    }
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    self[n] = '\0';
    std::vector<std::string> args{"unshare", "-rn", "--", self};
    std::ifstream cmdline("/proc/self/cmdline");
    std::string arg;
    bool first = true;
    while (std::getline(cmdline, arg, '\0')) {
      if (!first) args.push_back(arg);
      first = false;
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("SUITE_PRIVATE_NET", "1", 1);
    execvp("unshare", argv.data());
    // No namespaces here: the peer tests see SUITE_PRIVATE_NET unset and skip.
    unsetenv("SUITE_PRIVATE_NET");
  }
} g_enter;

}  // namespace
