// The scripted Bonjour backend: a resolve walks the published addresses on its own virtual clock.
#include "netservice/FakeBackend.h"

namespace netservice {
namespace {

// Hands out a fixed list of timed addresses, moving virtual time forward instead of sleeping.
class FakePending : public PendingResolve {
 public:
  explicit FakePending(std::vector<FakeBackend::TimedAddress> addresses)
      : m_addresses(std::move(addresses)) {}

  std::optional<ServiceAddress> next(Milliseconds timeLeft, Milliseconds& spent) override {
    if (m_next >= m_addresses.size()) {
      spent += timeLeft;  // nothing more will come: the caller's whole wait runs out
      m_now += timeLeft;
      return std::nullopt;
    }
    const FakeBackend::TimedAddress& timed = m_addresses[m_next];
    Milliseconds due = timed.after > m_now ? timed.after - m_now : Milliseconds{0};
    if (due > timeLeft) {
      spent += timeLeft;
      m_now += timeLeft;
      return std::nullopt;
    }
    spent += due;
    m_now += due;
    ++m_next;
    return timed.address;
  }

 private:
  std::vector<FakeBackend::TimedAddress> m_addresses;
  size_t m_next = 0;
  Milliseconds m_now{0};
};

}  // namespace

void FakeBackend::publish(const std::string& domain, const std::string& type, const std::string& name,
                          std::vector<TimedAddress> addresses) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (Service& service : m_services) {
    if (service.domain == domain && service.type == type && service.name == name) {
      service.addresses = std::move(addresses);
      return;
    }
  }
  m_services.push_back({domain, type, name, std::move(addresses)});
}

std::vector<ServiceQuery> FakeBackend::queries() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queries;
}

std::unique_ptr<PendingResolve> FakeBackend::start(const ServiceQuery& query) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_queries.push_back(query);
  for (const Service& service : m_services) {
    if (service.domain == query.domain && service.type == query.type && service.name == query.name)
      return std::make_unique<FakePending>(service.addresses);
  }
  return std::make_unique<FakePending>(std::vector<TimedAddress>{});
}

}  // namespace netservice
