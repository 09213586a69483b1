// A program placed inside an application bundle, printing the host identifier the helpers find.
#include "scanner/BundleHelpers.h"
#include "scanner/HostQuirks.h"

#include <cstdio>

using namespace scanner;

int main() {
  std::optional<std::string> host = HostBundleIdentifier();
  std::printf("%s %d\n", host ? host->c_str() : "<none>", CurrentHostQuirks().shortCapabilityList ? 1 : 0);
  return 0;
}
