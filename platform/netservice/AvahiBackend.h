// The desktop's Bonjour backend: resolves services through the Avahi daemon over libavahi-client.
#pragma once

#include "netservice/Resolver.h"

namespace netservice {

// Resolves through the Avahi daemon of the system bus; a resolve with no daemon finds nothing at once
// and says why on standard error.
class AvahiBackend : public Backend {
 public:
  std::unique_ptr<PendingResolve> start(const ServiceQuery& query) override;
};

}  // namespace netservice
