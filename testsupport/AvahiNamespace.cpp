// Starts the test program again, before main, in network, mount and PID namespaces of its own.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/PrivateAvahi.h"
#include "testsupport/Reexec.h"

namespace {

// The PID namespace makes a killed test take its daemons with it; the mount namespace lets the
// fixture bind its own /run; the user namespace is needed only when not root.
struct Enter {
  Enter() {
    if (testsupport::InAvahiNamespace()) return;
    std::vector<std::string> command{"unshare", "--net",  "--mount",      "--propagation", "private",
                                     "--pid",   "--fork", "--kill-child", "--mount-proc"};
    if (geteuid() != 0) command.insert(command.end(), {"--user", "--map-root-user"});
    command.push_back("--");
    setenv("SUITE_AVAHI_NS", "1", 1);
    setenv("SUITE_PRIVATE_NET", "1", 1);  // the SNMP peers' helpers see a private network too
    testsupport::ReexecUnder(command);
    // No namespaces here: InAvahiNamespace() stays false and the checks skip.
    unsetenv("SUITE_AVAHI_NS");
    unsetenv("SUITE_PRIVATE_NET");
  }
} g_enter;

}  // namespace
