// The one resolver loop shared by every caller, and the process's backend.
#include "netservice/Resolver.h"

#include <mutex>

namespace netservice {
namespace {

// Finds nothing: the backend in force until the desktop's Bonjour service is wired in.
class NoBackend : public Backend {
  class Nothing : public PendingResolve {
   public:
    std::optional<ServiceAddress> next(Milliseconds, Milliseconds&) override { return std::nullopt; }
  };

 public:
  std::unique_ptr<PendingResolve> start(const ServiceQuery&) override { return std::make_unique<Nothing>(); }
};

std::mutex g_backendMutex;
std::shared_ptr<Backend> g_backend;

}  // namespace

Resolution resolve(const ServiceQuery& query, Backend& source) {
  Resolution result;
  std::unique_ptr<PendingResolve> pending = source.start(query);
  if (!pending) return result;
  while (result.waited < query.wait && result.addresses.size() < query.stopCount) {
    std::optional<ServiceAddress> address = pending->next(query.wait - result.waited, result.waited);
    if (!address) break;
    result.addresses.push_back(std::move(*address));
  }
  // Addresses that came with the last one belong to the same answer: take them without waiting.
  while (std::optional<ServiceAddress> address = pending->next(Milliseconds{0}, result.waited))
    result.addresses.push_back(std::move(*address));
  return result;
}

Resolution resolve(const ServiceQuery& query) { return resolve(query, *backend()); }

std::shared_ptr<Backend> backend() {
  std::lock_guard<std::mutex> lock(g_backendMutex);
  if (!g_backend) g_backend = std::make_shared<NoBackend>();
  return g_backend;
}

void setBackend(std::shared_ptr<Backend> newBackend) {
  std::lock_guard<std::mutex> lock(g_backendMutex);
  g_backend = std::move(newBackend);
}

}  // namespace netservice
