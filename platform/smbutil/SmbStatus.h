// The NetBIOS name of a host, as "smbutil status HOST" prints it, answered through Samba's nmblookup.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace smbutil {

// What "smbutil status HOST" wrote on standard output, or nothing when it could not be started.
using StatusRunner = std::function<std::optional<std::string>(const std::string& host)>;

// The status text of host through the runner a test installed, else through nmblookupStatus.
std::optional<std::string> status(const std::string& host);

// Runs "nmblookup -A HOST" (program found in PATH, no shell) and turns its node status answer into
// the status text: "Workgroup: W\nServer: NAME\n" for a host that answered, "" for one that did not.
std::optional<std::string> nmblookupStatus(const std::string& host, const std::string& program = "nmblookup");

// The status text of nmblookup's node status output: the workgroup is the first group name of
// type <00>; the server the first unique name of type <20>, else of type <00>.
std::string statusTextFromNodeStatus(const std::string& nmblookupOutput);

// Installs a runner for one scope (tests) and puts the previous one back at its end.
class ScopedStatusRunner {
 public:
  explicit ScopedStatusRunner(StatusRunner runner);
  ~ScopedStatusRunner();
  ScopedStatusRunner(const ScopedStatusRunner&) = delete;
  ScopedStatusRunner& operator=(const ScopedStatusRunner&) = delete;

 private:
  StatusRunner m_previous;
};

}  // namespace smbutil
