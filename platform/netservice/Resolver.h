// Bonjour service resolution: the query, the addresses it yields and the backend that finds them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace netservice {

using Milliseconds = std::chrono::milliseconds;

// One address of a resolved service, in the order the service reported it.
struct ServiceAddress {
  int family = 0;        // AF_INET or AF_INET6; anything else is reported but callers skip it
  std::string text;      // numeric form, without scope
  uint32_t scopeId = 0;  // IPv6 interface index; 0 for IPv4
};

// What to resolve and how long to wait for it.
struct ServiceQuery {
  std::string domain = "local.";
  std::string type;                   // e.g. "_printer._tcp." or "_pdl-datastream._tcp"
  std::string name;                   // the instance name, blanks and all
  Milliseconds resolveTimeout{1000};  // time-out handed to the resolve itself
  Milliseconds wait{8000};            // the longest the caller waits for addresses
  size_t stopCount = 1;               // stop waiting early once this many addresses are known
};

// The outcome of one resolve: the addresses found and how long the wait lasted.
struct Resolution {
  std::vector<ServiceAddress> addresses;
  Milliseconds waited{0};
};

// One running resolve of a backend, reporting addresses as they arrive.
class PendingResolve {
 public:
  virtual ~PendingResolve() = default;
  // Waits at most timeLeft for the next address; adds the time spent to spent. None: no more in time.
  virtual std::optional<ServiceAddress> next(Milliseconds timeLeft, Milliseconds& spent) = 0;
};

// A source of Bonjour resolutions (Avahi on a desktop, a fake in tests).
class Backend {
 public:
  virtual ~Backend() = default;
  // Starts resolving the query; the resolve stops when the returned object is destroyed.
  virtual std::unique_ptr<PendingResolve> start(const ServiceQuery& query) = 0;
};

// Whether name can be a DNS-SD instance name: 1 to 63 bytes of UTF-8, no control characters.
bool isValidServiceName(const std::string& name);

// Resolves query on backend: waits until stopCount addresses are known or the wait has run out;
// addresses that arrived together with the last one waited for are part of the answer. A name that
// is not valid is refused, with a line on standard error, before the backend is asked.
Resolution resolve(const ServiceQuery& query, Backend& backend);

// Resolves query on the process's backend.
Resolution resolve(const ServiceQuery& query);

// The process's backend: Avahi unless a test set another.
std::shared_ptr<Backend> backend();

// Replaces the process's backend (null restores Avahi).
void setBackend(std::shared_ptr<Backend> newBackend);

}  // namespace netservice
