// A scripted Bonjour backend for tests: published services with timed addresses, on virtual time.
#pragma once

#include <mutex>
#include <vector>

#include "netservice/Resolver.h"

namespace netservice {

// A backend that answers from services published by a test; no real time passes.
class FakeBackend : public Backend {
 public:
  // One address and the time after the start of a resolve at which it arrives.
  struct TimedAddress {
    ServiceAddress address;
    Milliseconds after{0};
  };

  // Publishes a service instance; a later publish of the same instance replaces it.
  void publish(const std::string& domain, const std::string& type, const std::string& name,
               std::vector<TimedAddress> addresses);

  // The queries started so far, oldest first.
  std::vector<ServiceQuery> queries() const;

  std::unique_ptr<PendingResolve> start(const ServiceQuery& query) override;

 private:
  struct Service {
    std::string domain, type, name;
    std::vector<TimedAddress> addresses;
  };
  mutable std::mutex m_mutex;
  std::vector<Service> m_services;
  std::vector<ServiceQuery> m_queries;
};

}  // namespace netservice
