// One version 3 exchange over UDP, shared by the status read and the agent search.
#include <cstring>

#include "netclient/NetIO.h"
#include "netclient/NetIOShared.h"

namespace netclient {

using namespace detail;

// Runs discovery and then one signed, encrypted request against each agent that answers.
// nextDiscovery prepares a plan; the caller adds the address, the objects and its hooks, and
// exchangeV3 carries it out. The hooks decide which senders count, which engines are asked and
// whether a reply ends the exchange. The shared message and request counters link each message to
// its reply, so their values are read just before the message that uses them is built.
V3Exchange detail::nextDiscovery(size_t maxSize) {
  V3Exchange plan;
  // Read before the next line advances the counter: at 40, the plan expects 40, the packet carries
  // 40 and the counter moves on to 41.
  plan.discoveryMsgId = SNMPv3MsgID;
  plan.discovery = CNetIO::BuildSnmpV3GetEngineIdPacket(SNMPv3RequestID++, SNMPv3MsgID++, maxSize);
  return plan;
}

namespace {

// A socket set up as the plan says; false when it cannot be.
bool prepare(UdpSocket& sock, const V3Exchange& plan) {
  return sock.setup(plan.broadcast, plan.timeout) && (plan.local == nullptr || sock.bindTo(*plan.local));
}

}  // namespace

// Returns kDone once plan.replied accepts a reply, kNoSocket when a socket cannot be opened, and
// kOver for other endings, including silence.
V3Outcome CNetIO::exchangeV3(const V3Exchange& plan) {
  const UsmSettings& usm = m_options.credentials;
  // Without both pass phrases the request would go unencrypted and no reply could pass its check.
  if (usm.authPassphrase.empty() || usm.privPassphrase.empty()) return V3Outcome::kOver;
  UdpSocket sock(plan.to.ss_family);
  if (!sock.ok()) return V3Outcome::kNoSocket;
  if (!prepare(sock, plan)) return V3Outcome::kOver;
  if (plan.alsoTo != nullptr) {
    // The result of this extra send is not looked at; the send to plan.to decides whether to go
    // on.
    sock.sendTo(plan.discovery, *plan.alsoTo);
    pause30us();
  }
  bool sent = sock.sendTo(plan.discovery, plan.to);
  pause30us();
  if (!sent) return V3Outcome::kOver;
  std::vector<uint8_t> buffer(plan.messageSize);
  // Unwanted datagrams count towards the limit too, so a stream of them cannot keep the loop
  // running.
  for (int i = 0; i < kMaxDatagramsPerWait; ++i) {
    sockaddr_storage from;
    ssize_t n = sock.receive(buffer.data(), buffer.size(), from);
    if (n < 0) break;
    if (plan.accept && !plan.accept(from)) continue;
    _SNMP_PARAM_V3 param;
    param.user = usm.user;
    param.authPassphrase = usm.authPassphrase;
    param.privPassphrase = usm.privPassphrase;
    param.expectedMsgId = plan.discoveryMsgId;
    int64_t errorStatus = 0;
    if (!parseSnmpV3Response(buffer.data(), size_t(n), nullptr, nullptr, &errorStatus, nullptr, param) ||
        errorStatus != 0)
      continue;
    // The length is tested first so that the comparison of four bytes stays within the received
    // engine ID.
    if (param.engineIdLength < 4 || std::memcmp(param.engineId, usm.enginePrefix.data(), 4) != 0) continue;
    if (plan.engineFound && !plan.engineFound(from)) continue;

    // A socket of its own keeps this agent's reply apart from discovery answers still queued on
    // the first one.
    UdpSocket second(plan.to.ss_family);
    if (!second.ok()) return V3Outcome::kNoSocket;
    if (!prepare(second, plan)) continue;
    // These must be the values that the builder is about to use, hence the read before the call.
    int64_t msgId = SNMPv3MsgID, requestId = SNMPv3RequestID;
    Bytes request = BuildSnmpV3RequestPacket(param.engineId, param.engineIdLength, param.engineBoots,
                                             param.engineTime, plan.objects, usm.user, usm.authPassphrase,
                                             usm.privPassphrase, param.authKey, param.privKey);
    // Goes to the sender of the answer, since plan.to may be a broadcast address.
    if (request.empty() || !second.sendTo(request, from)) continue;
    // From here the parser demands a signed and encrypted reply, checked with the keys just
    // derived.
    param.keysSet = true;
    param.expectedMsgId = msgId;
    param.expectedRequestId = requestId;
    std::vector<VarBind> bindings;
    param.callback = [&](const uint8_t* oid, size_t oidLength, uint8_t type, const uint8_t* value,
                         size_t length) {
      // Copied, because the pointers lead into the receive buffer, which the next datagram
      // overwrites.
      bindings.push_back({Bytes(oid, oid + oidLength), type, Bytes(value, value + length)});
      return true;
    };
    for (int j = 0; j < kMaxDatagramsPerWait; ++j) {
      sockaddr_storage replyFrom;
      std::fill(buffer.begin(), buffer.end(), 0);
      ssize_t m = second.receive(buffer.data(), buffer.size(), replyFrom);
      if (m < 0) break;
      if (!sameSender(replyFrom, from)) continue;
      // The parser changes its param, so each reply is checked against a fresh copy of the
      // discovered engine and keys.
      _SNMP_PARAM_V3 check = param;
      // Drops bindings that a refused reply may have left behind.
      bindings.clear();
      int64_t replyStatus = 0;
      if (!parseSnmpV3Response(buffer.data(), size_t(m), nullptr, nullptr, &replyStatus, nullptr, check) ||
          replyStatus != 0)
        continue;
      if (plan.replied && plan.replied(from, bindings)) return V3Outcome::kDone;
    }
  }
  return V3Outcome::kOver;
}

}  // namespace netclient
