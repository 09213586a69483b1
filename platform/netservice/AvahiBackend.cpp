// Avahi resolves: a service browser for the type, one resolver per (interface, protocol) item with
// the address protocol of the item, and a record browser for every further address of the host.
#include "netservice/AvahiBackend.h"

#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>

namespace netservice {
namespace {

using Clock = std::chrono::steady_clock;

// Avahi writes types and domains without the final dot that Bonjour names carry.
std::string withoutFinalDot(const std::string& text) {
  return text.size() > 1 && text.back() == '.' ? text.substr(0, text.size() - 1) : text;
}

bool isLinkLocal(const in6_addr& address) {
  return address.s6_addr[0] == 0xfe && (address.s6_addr[1] & 0xc0) == 0x80;
}

// The address in our form: numeric text, and the interface as scope of a link-local IPv6 address.
std::optional<ServiceAddress> addressOf(int family, const void* bytes, AvahiIfIndex interface) {
  char text[INET6_ADDRSTRLEN] = {};
  if (!inet_ntop(family, bytes, text, sizeof text)) return std::nullopt;
  ServiceAddress out{family, text, 0};
  if (family == AF_INET6 && interface >= 0 && isLinkLocal(*static_cast<const in6_addr*>(bytes)))
    out.scopeId = static_cast<uint32_t>(interface);
  return out;
}

std::optional<ServiceAddress> addressOf(const AvahiAddress& a, AvahiIfIndex interface) {
  if (a.proto == AVAHI_PROTO_INET) return addressOf(AF_INET, &a.data.ipv4.address, interface);
  if (a.proto == AVAHI_PROTO_INET6) return addressOf(AF_INET6, a.data.ipv6.address, interface);
  return std::nullopt;
}

bool sameAddress(const ServiceAddress& a, const ServiceAddress& b) {
  return a.family == b.family && a.text == b.text && a.scopeId == b.scopeId;
}

class AvahiPending;

// One resolved (interface, protocol) item: the resolver's address first, then the host's others.
struct Batch {
  AvahiPending* owner = nullptr;
  AvahiIfIndex interface = AVAHI_IF_UNSPEC;
  std::vector<ServiceAddress> addresses;
  bool handedOut = false;
};

// A running resolve; the threaded poll's thread fills the queue that next() drains.
class AvahiPending : public PendingResolve {
 public:
  explicit AvahiPending(const ServiceQuery& query) : m_query(query), m_started(Clock::now()) {}

  ~AvahiPending() override {
    // Stopping the poll first means no callback runs while the client and its lookups are freed.
    if (m_poll) avahi_threaded_poll_stop(m_poll);
    if (m_client) avahi_client_free(m_client);
    if (m_poll) avahi_threaded_poll_free(m_poll);
  }

  // Connects to the daemon and starts browsing; false (with the message written) when it cannot.
  bool begin() {
    m_poll = avahi_threaded_poll_new();
    if (!m_poll) return fail("cannot make the Avahi event loop");
    int error = 0;
    m_client = avahi_client_new(avahi_threaded_poll_get(m_poll), AvahiClientFlags(0), onClient, this, &error);
    if (!m_client) return fail(std::string("no Avahi daemon answers: ") + avahi_strerror(error));
    std::string type = withoutFinalDot(m_query.type), domain = withoutFinalDot(m_query.domain);
    if (!avahi_service_browser_new(m_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(),
                                   domain.c_str(), AvahiLookupFlags(0), onBrowse, this))
      return fail("cannot browse for " + type + " in " + domain + ": " +
                  avahi_strerror(avahi_client_errno(m_client)));
    if (avahi_threaded_poll_start(m_poll) < 0) return fail("cannot start the Avahi event loop");
    return true;
  }

  std::optional<ServiceAddress> next(Milliseconds timeLeft, Milliseconds& spent) override {
    auto begun = Clock::now();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready.wait_for(lock, timeLeft, [&] { return !m_queue.empty() || m_ended; });
    spent += std::chrono::duration_cast<Milliseconds>(Clock::now() - begun);
    if (m_queue.empty()) return std::nullopt;
    ServiceAddress out = std::move(m_queue.front());
    m_queue.pop_front();
    return out;
  }

 private:
  bool fail(const std::string& why) {
    std::fprintf(stderr, "netservice: %s; \"%s\" (%s) resolves to nothing\n", why.c_str(),
                 printable(m_query.name).c_str(), m_query.type.c_str());
    return false;
  }

  static std::string printable(const std::string& text) {
    std::string out;
    for (char c : text) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return out;
  }

  // Called with the poll's lock held (from its thread or from begin()).
  void end(const char* why) {
    std::fprintf(stderr, "netservice: %s; the resolve of \"%s\" ends\n", why,
                 printable(m_query.name).c_str());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_ready.notify_all();
  }

  void handOut(Batch& batch) {
    if (batch.handedOut) return;
    batch.handedOut = true;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (ServiceAddress& a : batch.addresses) push(std::move(a));
    m_ready.notify_all();
  }

  // Adds one address unless the resolve already reported it (many items name the same host).
  void push(ServiceAddress a) {
    for (const ServiceAddress& known : m_reported)
      if (sameAddress(known, a)) return;
    m_reported.push_back(a);
    m_queue.push_back(std::move(a));
  }

  static void onClient(AvahiClient* client, AvahiClientState state, void* self) {
    if (state == AVAHI_CLIENT_FAILURE)
      static_cast<AvahiPending*>(self)->end(avahi_strerror(avahi_client_errno(client)));
  }

  static void onBrowse(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                       AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                       AvahiLookupResultFlags, void* userdata) {
    auto* self = static_cast<AvahiPending*>(userdata);
    if (event == AVAHI_BROWSER_FAILURE) {
      self->end(avahi_strerror(avahi_client_errno(avahi_service_browser_get_client(browser))));
      return;
    }
    if (event != AVAHI_BROWSER_NEW || !name || self->m_query.name != name) return;
    if (self->expired()) return;
    // The address protocol is the item's, so that every family of the service is asked for.
    avahi_service_resolver_new(self->m_client, interface, protocol, name, type, domain, protocol,
                               AvahiLookupFlags(0), onResolve, self);
  }

  // The resolve time-out bounds each resolver: Avahi's own (5 s) cannot be shortened.
  bool expired() const { return Clock::now() - m_started > m_query.resolveTimeout; }

  static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                        AvahiResolverEvent event, const char*, const char*, const char*, const char* host,
                        const AvahiAddress* address, uint16_t, AvahiStringList*, AvahiLookupResultFlags,
                        void* userdata) {
    auto* self = static_cast<AvahiPending*>(userdata);
    avahi_service_resolver_free(resolver);
    if (event != AVAHI_RESOLVER_FOUND || !address || self->expired()) return;
    std::optional<ServiceAddress> first = addressOf(*address, interface);
    if (!first) return;
    Batch& batch = self->m_batches.emplace_back();
    batch.owner = self;
    batch.interface = interface;
    batch.addresses.push_back(*first);
    // A host may have more addresses of this family than the resolver gives: ask for its records.
    uint16_t recordType = address->proto == AVAHI_PROTO_INET6 ? AVAHI_DNS_TYPE_AAAA : AVAHI_DNS_TYPE_A;
    if (!host || !avahi_record_browser_new(self->m_client, interface, protocol, host, AVAHI_DNS_CLASS_IN,
                                           recordType, AvahiLookupFlags(0), onRecord, &batch))
      self->handOut(batch);
  }

  static void onRecord(AvahiRecordBrowser*, AvahiIfIndex interface, AvahiProtocol, AvahiBrowserEvent event,
                       const char*, uint16_t, uint16_t type, const void* rdata, size_t size,
                       AvahiLookupResultFlags, void* userdata) {
    auto* batch = static_cast<Batch*>(userdata);
    AvahiPending* self = batch->owner;
    if (event == AVAHI_BROWSER_NEW && rdata) {
      std::optional<ServiceAddress> more;
      if (type == AVAHI_DNS_TYPE_A && size == 4) more = addressOf(AF_INET, rdata, interface);
      if (type == AVAHI_DNS_TYPE_AAAA && size == 16) more = addressOf(AF_INET6, rdata, interface);
      if (!more) return;
      if (batch->handedOut) {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->push(std::move(*more));
        self->m_ready.notify_all();
        return;
      }
      for (const ServiceAddress& known : batch->addresses)
        if (sameAddress(known, *more)) return;
      batch->addresses.push_back(std::move(*more));
    } else if (event != AVAHI_BROWSER_REMOVE) {
      // The cache has given what it holds (or the browse failed): the item's addresses go out together.
      self->handOut(*batch);
    }
  }

  ServiceQuery m_query;
  Clock::time_point m_started;
  AvahiThreadedPoll* m_poll = nullptr;
  AvahiClient* m_client = nullptr;
  std::list<Batch> m_batches;  // touched only under the poll's lock; a list keeps their addresses
  std::mutex m_mutex;          // guards what next() reads
  std::condition_variable m_ready;
  std::deque<ServiceAddress> m_queue;
  std::vector<ServiceAddress> m_reported;
  bool m_ended = false;
};

// Finds nothing: what a resolve answers when the daemon cannot be reached.
class Unanswered : public PendingResolve {
 public:
  std::optional<ServiceAddress> next(Milliseconds, Milliseconds&) override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<PendingResolve> AvahiBackend::start(const ServiceQuery& query) {
  auto pending = std::make_unique<AvahiPending>(query);
  if (!pending->begin()) return std::make_unique<Unanswered>();
  return pending;
}

}  // namespace netservice
