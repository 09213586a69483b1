// The smbutil layer: nmblookup's node status output read as smbutil's, and nmblookup itself
// asking a NetBIOS responder of the test's own inside a private network namespace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "smbutil/SmbStatus.h"
#include "testsupport/NetbiosResponder.h"

using namespace smbutil;

namespace {

// Checks how nmblookup's node status output becomes smbutil's status text. Canned outputs go
// through statusTextFromNodeStatus, a scoped fake runner shows that status() asks the installed
// runner, and nmblookupStatus runs the real program against a NetBIOS responder on the loopback
// address. That last test needs a private network namespace and is skipped elsewhere.
struct NodeStatusCase {
  const char* what;
  const char* output;
  const char* text;
};

const NodeStatusCase kNodeStatus[] = {
    {"file server name",
     "Looking up status of 10.77.0.2\n"
     "\tSCANNER1        <00> -         B <ACTIVE> \n"
     "\tWORKGROUP       <00> - <GROUP> B <ACTIVE> \n"
     "\tSCANNER1        <20> -         B <ACTIVE> \n"
     "\n\tMAC Address = 00-11-22-33-44-55\n\n",
     "Workgroup: WORKGROUP\nServer: SCANNER1\n"},
    {"workstation name when no server runs",
     "Looking up status of 10.77.0.2\n\tMFD-4410        <00> -         B <ACTIVE> \n", "Server: MFD-4410\n"},
    {"server name taken before an earlier workstation name",
     "\tWS              <00> -         M <ACTIVE> \n\tSRV             <20> -         M <ACTIVE> \n",
     "Server: SRV\n"},
    {"no reply", "Looking up status of 10.77.0.9\nNo reply from 10.77.0.9\n\n", ""},
    {"only a group", "\tWORKGROUP       <00> - <GROUP> B <ACTIVE> \n", ""},
    {"nothing", "", ""},
};

TEST(SmbStatus, NodeStatusOutputReadsAsSmbutilStatus) {
  for (const NodeStatusCase& c : kNodeStatus) EXPECT_EQ(statusTextFromNodeStatus(c.output), c.text) << c.what;
}

TEST(SmbStatus, InstalledRunnerAnswersForItsScope) {
  {
    ScopedStatusRunner fake(
        [](const std::string& host) { return std::optional<std::string>("Server: " + host + "\n"); });
    EXPECT_EQ(status("h1"), std::optional<std::string>("Server: h1\n"));
  }
  // A program that cannot be started gives nullopt, which callers can tell from the empty text of
  // a host that did not answer.
  EXPECT_EQ(nmblookupStatus("10.0.0.1", "no-such-program-here"), std::nullopt);
  // A host with a leading dash would reach nmblookup as an option instead of an address, so
  // nullopt is expected here too.
  EXPECT_EQ(nmblookupStatus("-s/etc/passwd"), std::nullopt);
}

bool privateNetwork() {
  const char* inside = std::getenv("SUITE_PRIVATE_NET");
  return inside && std::string(inside) == "1";
}

TEST(SmbStatus, NmblookupAsksTheHostForItsNames) {
  if (!privateNetwork()) GTEST_SKIP() << "no private network namespace (unshare -rn) here";
  peers::NetbiosResponder responder("SCANNER1");
  ASSERT_TRUE(responder.ok());
  EXPECT_EQ(nmblookupStatus("127.0.0.1"),
            std::optional<std::string>("Workgroup: WORKGROUP\nServer: SCANNER1\n"));
  // Shows that the names came from this responder; the bound is a minimum, so repeated queries do
  // not fail the test.
  EXPECT_GE(responder.requests(), 1);
  // No responder at that address: started, but no name.
  EXPECT_EQ(nmblookupStatus("127.0.0.2"), std::optional<std::string>(""));
}

}  // namespace
