// Puts the test program into a private user and network namespace before main, loopback up.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testsupport/Reexec.h"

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
    setenv("SUITE_PRIVATE_NET", "1", 1);
    testsupport::ReexecUnder({"unshare", "-rn", "--"});
    // No namespaces here: the peer tests see SUITE_PRIVATE_NET unset and skip.
    unsetenv("SUITE_PRIVATE_NET");
  }
} g_enter;

}  // namespace
