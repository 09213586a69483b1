// Starts the test program again, before main, in network, mount and PID namespaces of its own.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/PrivateAvahi.h"

namespace {

// The PID namespace makes a killed test take its daemons with it; the mount namespace lets the
// fixture bind its own /run; the user namespace is needed only when not root.
struct Enter {
  Enter() {
    if (testsupport::InAvahiNamespace()) return;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    self[n] = '\0';
    std::vector<std::string> args{"unshare", "--net",  "--mount",      "--propagation", "private",
                                  "--pid",   "--fork", "--kill-child", "--mount-proc"};
    if (geteuid() != 0) args.insert(args.end(), {"--user", "--map-root-user"});
    args.insert(args.end(), {"--", self});
    std::ifstream cmdline("/proc/self/cmdline");
    std::string arg;
    for (bool first = true; std::getline(cmdline, arg, '\0'); first = false)
      if (!first) args.push_back(arg);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("SUITE_AVAHI_NS", "1", 1);
    setenv("SUITE_PRIVATE_NET", "1", 1);  // the SNMP peers' helpers see a private network too
    execvp("unshare", argv.data());
    // No namespaces here: InAvahiNamespace() stays false and the checks skip.
    unsetenv("SUITE_AVAHI_NS");
    unsetenv("SUITE_PRIVATE_NET");
  }
} g_enter;

}  // namespace
