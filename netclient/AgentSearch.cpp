// Agent searches from every interface over SNMP version 1 and version 3, and the IPv6 scope they record.
#include "netclient/NetIO.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "netclient/Interfaces.h"
#include "netclient/NetIOShared.h"

namespace netclient {

using namespace detail;

namespace {

// Records the interface of an IPv6 reply: once per process, or at every reply when asked to.
void recordScope(const sockaddr_storage& from, const InterfaceAddress& interface, bool everyReply) {
  uint32_t scope = reinterpret_cast<const sockaddr_in6&>(from).sin6_scope_id;
  // With everyReply, any reply that carries a scope replaces the stored one. Otherwise only the
  // first reply counts, while g_scope_id is still unset, and the interface's index is stored in
  // place of the reply's scope.
  bool take = everyReply ? scope != 0 : g_scope_id <= 0;
  if (!take) return;
  g_scope_id = everyReply ? int(scope) : interface.index;
  // The name is stored with a leading percent sign, as in "%en0", and is cut to fit the buffer.
  std::snprintf(g_ifsName, sizeof g_ifsName, "%%%s", interface.name.c_str());
}

// The address an interface's socket is bound to, with the interface's scope for IPv6.
sockaddr_storage boundAddress(const InterfaceAddress& interface, int& scope) {
  sockaddr_storage local = interface.address;
  scope = 0;
  if (local.ss_family == AF_INET6) {
    auto& six = reinterpret_cast<sockaddr_in6&>(local);
    // A scope the address already has is kept, and only a missing one is filled in from the
    // interface index. For IPv4 the scope handed back stays 0.
    if (six.sin6_scope_id == 0) six.sin6_scope_id = uint32_t(interface.index);
    scope = int(six.sin6_scope_id);
  }
  return local;
}

}  // namespace

// False when the search reports each agent once and this sender (with its scope) was taken already.
bool CNetIO::firstReport(std::set<std::string>& taken, const sockaddr_storage& from) const {
  // With the option off, nothing is put into the set and every reply is reported.
  if (!m_options.reportEachAgentOnce) return true;
  // The scope is part of the key because the same link-local address can belong to different
  // devices on two links.
  std::string key = addressText(from);
  if (from.ss_family == AF_INET6)
    key += "%" + std::to_string(reinterpret_cast<const sockaddr_in6&>(from).sin6_scope_id);
  return taken.insert(key).second;
}

// The agent address a search sends to from one interface: IPv4 as given, IPv6 with that
// interface's scope; port 161.
static bool searchTarget(const char* address, int family, int scope, sockaddr_storage& to) {
  // The resolved address must really be IPv4, since the socket it will be sent from is. An IPv6
  // address is parsed with the scope of the sending interface, so the target differs from one
  // interface to the next.
  if (family == AF_INET) {
    if (!resolveFirst(address, to, false) || to.ss_family != AF_INET) return false;
  } else if (!parseV6(address, uint32_t(scope), to)) {
    return false;
  }
  setPort(to, kSnmpPort);
  return true;
}

int CNetIO::searchV1(const char* community, const char* address, const char* oid, AgentFoundCallback callback,
                     void* userData, bool broadcast, int family) {
  // The given OID is only checked for being encodable, and a malformed one ends the search with 0.
  // The request itself always asks for kSysObjectIdOid.
  uint8_t encoded[128];
  if (berEncodeOid(oid, encoded, sizeof encoded) <= 0) return 0;
  std::string name = community && *community ? community : "public";
  if (name.size() > m_options.communityLimit) return 1;
  // One request serves all interfaces and repeats, so a single identifier is enough to tell
  // answers to this search from other datagrams.
  int64_t id = nextV1RequestId();
  Bytes request = buildV1Request(name, id, kSysObjectIdOid, sizeof kSysObjectIdOid);
  std::vector<uint8_t> reply(m_options.v1ReplySize);
  std::set<std::string> reported;
  for (const InterfaceAddress& interface : interfaceAddresses(family)) {
    int scope;
    sockaddr_storage local = boundAddress(interface, scope);
    sockaddr_storage to;
    if (!searchTarget(address, family, scope, to)) return 1;
    UdpSocket sock(family);
    // An interface whose socket cannot be opened, set up or bound is passed over, and the search
    // goes on with the others.
    if (!sock.ok() || !sock.setup(broadcast, m_options.receiveTimeout) || !sock.bindTo(local)) continue;
    bool sent = true;
    if (family == AF_INET && broadcast && m_options.sendToInterfaceBroadcast) {
      sockaddr_storage subnet = subnetBroadcast(local);
      for (int i = 0; i < m_options.v1Sends; ++i, pause30us()) sock.sendTo(request, subnet);
    }
    int sends = family == AF_INET ? m_options.v1Sends : 1;
    // Only the result of the last send counts. Failed sends to the subnet broadcast are ignored,
    // and if the last send to the target fails, no reply is awaited on this interface.
    for (int i = 0; i < sends; ++i, pause30us()) sent = sock.sendTo(request, to);
    if (!sent) continue;
    // Listening ends when a receive fails, for example on the timeout. The limit also ends it when
    // datagrams keep arriving.
    for (int i = 0; i < kMaxDatagramsPerWait; ++i) {
      sockaddr_storage from;
      ssize_t n = sock.receive(reply.data(), reply.size(), from);
      if (n < 0) break;
      // In this mode the scope is taken before the datagram is parsed, so even one that is no
      // valid answer sets it. The other mode waits until the request identifier has matched.
      if (family == AF_INET6 && m_options.scopeFromEveryReply) recordScope(from, interface, true);
      int64_t replyId = -1;
      // sysObjectIdCallback passes its result through globals. Clearing the length stops a reply
      // without the object from being judged by the OID of the reply before it.
      g_foundOidLength = 0;
      if (!parseGetResponse(reply.data(), size_t(n), nullptr, nullptr, &replyId, nullptr, nullptr,
                            sysObjectIdCallback) ||
          replyId != id)
        continue;
      if (family == AF_INET6 && !m_options.scopeFromEveryReply) recordScope(from, interface, false);
      // firstReport stands last because it marks the sender as taken. An agent that does not
      // match, or a search without a callback, must not use up that mark.
      if (matchesTarget(g_foundOid, g_foundOidLength, 5) && callback && firstReport(reported, from)) {
        // The text lives only until the callback returns, so a callback that needs the address
        // later has to copy it.
        std::string text = addressText(from);
        callback(text.data(), nullptr, userData);
      }
    }
  }
  // The result is 1 even when no agent answered. Agents are made known only through the callback.
  return 1;
}

int CNetIO::searchV3(const char* address, AgentFoundCallback callback, void* userData, bool broadcast,
                     int family) {
  const V3Exchange discovery = nextDiscovery(m_options.v3MessageSize);
  // The set is shared by all interfaces, so an agent reached through two of them is asked once
  // when the option is on.
  std::set<std::string> asked;
  for (const InterfaceAddress& interface : interfaceAddresses(family)) {
    int scope;
    sockaddr_storage local = boundAddress(interface, scope);
    V3Exchange plan = discovery;
    if (!searchTarget(address, family, scope, plan.to)) return 1;
    sockaddr_storage subnet;
    if (family == AF_INET && broadcast && m_options.sendToInterfaceBroadcast) {
      subnet = subnetBroadcast(local);
      plan.alsoTo = &subnet;
    }
    // The plan holds pointers to local and subnet. Both are declared in the loop body so that they
    // last until exchangeV3 returns.
    plan.local = &local;
    plan.broadcast = broadcast;
    plan.timeout = m_options.receiveTimeout;
    plan.messageSize = m_options.v3MessageSize;
    plan.objects = {kSysObjectIdOidText, kSysNameOidText, kDeviceIdOidText};
    plan.accept = [&](const sockaddr_storage& from) {
      if (family == AF_INET6 && m_options.scopeFromEveryReply) recordScope(from, interface, true);
      return true;
    };
    plan.engineFound = [&](const sockaddr_storage& from) {
      if (family == AF_INET6 && !m_options.scopeFromEveryReply) recordScope(from, interface, false);
      // Repeats are stopped at the discovery step, before the agent is asked for its objects, and
      // not at the final reply as in version 1.
      return firstReport(asked, from);  // false: its report to another send of this search is being asked
    };
    plan.replied = [&](const sockaddr_storage& from, const std::vector<VarBind>& bindings) {
      // The comparison covers only the leading bytes, so an instance number after the object's OID
      // still matches. The value must itself be an OID (type 0x06) of at most 32 bytes. If several
      // bindings fit, the last one is used.
      const VarBind* found = nullptr;
      for (const VarBind& b : bindings)
        if (b.oid.size() >= sizeof kSysObjectIdOid &&
            std::memcmp(b.oid.data(), kSysObjectIdOid, sizeof kSysObjectIdOid) == 0 && b.type == 0x06 &&
            b.value.size() <= 32)
          found = &b;
      if (found != nullptr && matchesTarget(found->value.data(), found->value.size(), 6) && callback) {
        std::string text = addressText(from);
        callback(text.data(), nullptr, userData);
      }
      return false;  // every reply of the agent is looked at
    };
    // Without a socket an IPv6 search ends at once with 0, while an IPv4 search moves on to the
    // next interface.
    if (exchangeV3(plan) == V3Outcome::kNoSocket && family == AF_INET6) return 0;
  }
  return 1;
}

int CNetIO::FindSnmpAgent(const char* community, const char* address, const char* oid,
                          AgentFoundCallback callback, void* userData, bool broadcast) {
  sockaddr_storage to;
  // The address is resolved here only to learn its family. The original text is passed on, and the
  // search turns it into a target again for each interface. An address that cannot be resolved
  // gives 1 with nothing sent.
  if (!resolveFirst(address, to, true)) return 1;
  if (to.ss_family == AF_INET6)
    return FindSnmpAgentV6_(community, address, oid, callback, userData, broadcast);
  return searchV1(community, address, oid, callback, userData, broadcast, AF_INET);
}

int CNetIO::FindSnmpAgentV6_(const char* community, const char* address, const char* oid,
                             AgentFoundCallback callback, void* userData, bool broadcast) {
  return searchV1(community, address, oid, callback, userData, broadcast, AF_INET6);
}

// The community has no use in version 3 and is ignored. The OID does not affect this search
// either, because searchV3 asks for a fixed set of objects.
int CNetIO::FindSnmpV3Agent(const char*, const char* address, const char* oid, AgentFoundCallback callback,
                            void* userData, bool broadcast) {
  sockaddr_storage to;
  if (!resolveFirst(address, to, true)) return 1;
  if (to.ss_family == AF_INET6)
    return FindSnmpV3AgentV6_(nullptr, address, oid, callback, userData, broadcast);
  return searchV3(address, callback, userData, broadcast, AF_INET);
}

int CNetIO::FindSnmpV3AgentV6_(const char*, const char* address, const char*, AgentFoundCallback callback,
                               void* userData, bool broadcast) {
  return searchV3(address, callback, userData, broadcast, AF_INET6);
}

}  // namespace netclient
