// The one resolver loop shared by every caller, and the process's backend.
#include "netservice/Resolver.h"

#include <cstdio>
#include <mutex>

#include "netservice/AvahiBackend.h"

namespace netservice {
namespace {

// Checks a service name, then pulls addresses from a backend's pending resolve until enough are
// known or the wait is spent. The pending resolve adds the time it used straight to the result's
// waited field, so the loop keeps no clock of its own. The process's backend sits behind a mutex
// and is made at the first request for it.
std::mutex g_backendMutex;
std::shared_ptr<Backend> g_backend;

}  // namespace

bool isValidServiceName(const std::string& name) {
  if (name.empty() || name.size() > 63) return false;
  for (size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f) return false;
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || i + length > name.size()) return false;
    // The mask keeps the payload bits of the lead byte. For 0xc3 0xbc, 0xc3 & 0x1f gives 3 and the
    // loop makes (3 << 6) | 0x3c = 0xfc, which passes as it is not below 0x80.
    uint32_t code = length == 1 ? c : c & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
      unsigned char more = static_cast<unsigned char>(name[i + k]);
      if ((more & 0xc0) != 0x80) return false;
      code = (code << 6) | (more & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) return false;
    i += length;
  }
  return true;
}

Resolution resolve(const ServiceQuery& query, Backend& source) {
  Resolution result;
  if (!isValidServiceName(query.name)) {
    std::fprintf(stderr, "netservice: refused a Bonjour service name of %zu bytes that DNS-SD cannot carry\n",
                 query.name.size());
    return result;
  }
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

// The temporary shared pointer lives until the inner call returns, so a setBackend on another
// thread cannot destroy the backend during the resolve.
Resolution resolve(const ServiceQuery& query) { return resolve(query, *backend()); }

std::shared_ptr<Backend> backend() {
  std::lock_guard<std::mutex> lock(g_backendMutex);
  if (!g_backend) g_backend = std::make_shared<AvahiBackend>();
  return g_backend;
}

void setBackend(std::shared_ptr<Backend> newBackend) {
  std::lock_guard<std::mutex> lock(g_backendMutex);
  g_backend = std::move(newBackend);
}

}  // namespace netservice
