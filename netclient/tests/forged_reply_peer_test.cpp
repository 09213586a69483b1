// Status reads from a scripted version 3 agent whose forged replies must be refused.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ReadsFixture.h"
#include "netclient/Des.h"
#include "netclient/Md5.h"
#include "netclient/NetIO.h"
#include "testsupport/Peers.h"

using namespace netclient;
using namespace netclient::testreads;

namespace {

// Plays an SNMP version 3 agent on loopback that answers discovery honestly and then spoils its
// reply to the encrypted request in one chosen way. A background thread receives, decodes and
// answers each request, using keys and sockets prepared before it starts. The tests compare the
// client's result with the number of encrypted requests the agent saw, which tells a refused reply
// from a request that was never sent.
enum class Forgery { None, EmptyAuthentication, FlippedCiphertext, WrongContextEngine, OtherSender };

class ScriptedAgent {
 public:
  explicit ScriptedAgent(Forgery forgery) : m_forgery(forgery) {
    m_engine = {0x80, 0x00, 0xB8, 0x6D, 0x42, 0x42, 0x42, 0x42, 0x42};
    // These must be the pass phrases a default CNetIO uses. Otherwise the agent could not decrypt
    // the request, and even the honest case would fail.
    const std::string auth = "Kestrel-Auth-Phrase1", priv = "Kestrel-Priv-Phrase1";
    Password_to_Key_md5(reinterpret_cast<const uint8_t*>(auth.data()), auth.size(), m_engine.data(),
                        m_engine.size(), m_authKey);
    Password_to_Key_md5(reinterpret_cast<const uint8_t*>(priv.data()), priv.size(), m_engine.data(),
                        m_engine.size(), m_privKey);
    m_fd = bound("127.0.0.3", 161);
    m_other = bound("127.0.0.4", 161);
    // Started last, because serve() uses the keys and both sockets at once. A request arriving
    // before the thread runs waits in the bound socket.
    m_thread = std::thread([this] { serve(); });
  }
  ~ScriptedAgent() {
    // The order matters: the loop notices the flag, the join waits for it to leave, and only then
    // may the descriptors be closed.
    m_stop = true;
    m_thread.join();
    close(m_fd);
    close(m_other);
  }
  int getRequests() const { return m_gets; }

 private:
  static int bound(const char* ip, uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The 50000 microseconds let recvfrom give up after 50 ms, so that serve() looks at m_stop
    // again. Without a timeout the destructor's join could wait for ever.
    timeval tv{0, 50000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
  }

  // The request's msgID, and for an encrypted request its request-id, read the way an agent would.
  bool readRequest(const uint8_t* data, size_t n, int64_t& msgId, int64_t& requestId, bool& encrypted) {
    BerReader msg(data, n), body(nullptr, 0), global(nullptr, 0), usmOuter(nullptr, 0), usm(nullptr, 0);
    int64_t version, size, model, boots, time;
    const uint8_t *flags, *engine, *user, *auth, *salt, *data2;
    size_t flagsLength, engineLength, userLength, authLength, saltLength, dataLength;
    // The reads follow the order on the wire, since each one moves its reader forward. The
    // security parameters are a sequence wrapped in an octet string, so they are entered twice.
    if (!msg.enter(0x30, body) || !body.readInteger(version) || !body.enter(0x30, global) ||
        !global.readInteger(msgId) || !global.readInteger(size) || !global.read(0x04, flags, flagsLength) ||
        !global.readInteger(model) || !body.enter(0x04, usmOuter) || !usmOuter.enter(0x30, usm) ||
        !usm.read(0x04, engine, engineLength) || !usm.readInteger(boots) || !usm.readInteger(time) ||
        !usm.read(0x04, user, userLength) || !usm.read(0x04, auth, authLength) ||
        !usm.read(0x04, salt, saltLength))
      return false;
    // Bit 0x02 is the privacy flag. A request without it counts as discovery, and requestId is
    // left untouched.
    encrypted = flags[0] & 0x02;
    if (!encrypted) return true;
    // The loop below reads eight salt bytes, so no other length may pass.
    if (!body.read(0x04, data2, dataLength) || saltLength != 8) return false;
    // Decryption is in place, so it runs on a copy and leaves the received datagram as it was.
    Bytes plain(data2, data2 + dataLength);
    uint8_t iv[8];
    // The first half of the 16-byte localised key is the DES key and the second half is mixed with
    // the salt into the starting vector: a key byte 0x5A and a salt byte 0x03 give 0x59.
    for (int i = 0; i < 8; ++i) iv[i] = m_privKey[8 + i] ^ salt[i];
    if (!desCbc(plain.data(), plain.size(), m_privKey, iv, true)) return false;
    BerReader scoped(plain.data(), plain.size()), inner(nullptr, 0), pdu(nullptr, 0);
    const uint8_t* skip;
    size_t skipLength;
    // The two skipped strings are the context engine ID and the context name; tag 0xA0 is a
    // GetRequest.
    return scoped.enter(0x30, inner) && inner.read(0x04, skip, skipLength) &&
           inner.read(0x04, skip, skipLength) && inner.enter(0xA0, pdu) && pdu.readInteger(requestId);
  }

  void serve() {
    uint8_t buffer[2048];
    while (!m_stop) {
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      ssize_t n = recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n <= 0) continue;
      int64_t msgId = 0, requestId = 0;
      bool encrypted = false;
      if (!readRequest(buffer, size_t(n), msgId, requestId, encrypted)) continue;
      V3Message m;
      m.msgId = msgId;
      m.reportable = false;
      m.engineId = m_engine;
      m.engineBoots = 3;
      m.engineTime = 99;
      if (!encrypted) {  // discovery: the report that tells the engine
        m.pduTag = 0xA8;
        m.contextEngineId = m_engine;
        // This is usmStatsUnknownEngineIDs, 1.3.6.1.6.3.15.1.1.4.0, as a Counter32 of 1. The first
        // byte 0x2B is 43, which packs the leading 1.3 as 1 * 40 + 3.
        m.bindings.push_back({{0x2B, 6, 1, 6, 3, 15, 1, 1, 4, 0}, 0x41, {1}});
      } else {
        // Counted before the reply is sent, so the count is up to date once the client has acted
        // on that reply.
        ++m_gets;
        m.user = "Wspooler";
        m.authKey = m_authKey;
        m.privKey = m_privKey;
        m.salt = {0, 0, 0, 3, 1, 2, 3, 4};
        m.contextEngineId = m_engine;
        m.pduTag = 0xA2;
        m.requestId = requestId;
        std::string text = peers::deviceIdText(10, 20, 30, 40);
        m.bindings.push_back({Bytes(kDeviceIdOid, kDeviceIdOid + 19), 0x04, Bytes(text.begin(), text.end())});
        if (m_forgery == Forgery::EmptyAuthentication) m.authKey = nullptr;
        // The first four bytes still match the real engine and only the last five differ, so
        // comparing the maker's prefix alone would not catch this.
        if (m_forgery == Forgery::WrongContextEngine)
          m.contextEngineId = {0x80, 0x00, 0xB8, 0x6D, 1, 1, 1, 1, 1};
      }
      Bytes reply = encodeSnmpV3(m);
      // The encrypted part ends the message, so the third byte from the end lies inside it.
      // Flipping a bit after encoding leaves the authentication code computed over the unflipped
      // bytes.
      if (encrypted && m_forgery == Forgery::FlippedCiphertext) reply[reply.size() - 3] ^= 0x20;
      // The bytes are those of an honest reply; only the source address changes, to 127.0.0.4.
      // Discovery still leaves from the expected socket, so the client gets as far as its request.
      int fd = encrypted && m_forgery == Forgery::OtherSender ? m_other : m_fd;
      sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }

  Forgery m_forgery;
  Bytes m_engine;
  uint8_t m_authKey[16], m_privKey[16];
  int m_fd = -1, m_other = -1;
  // The flag and the counter are atomic because the test's thread and the serving thread both use
  // them.
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_gets{0};
  std::thread m_thread;
};

}  // namespace

TEST_F(Reads, ForgedVersion3RepliesAreRefused) {
  {
    ScriptedAgent honest(Forgery::None);  // the script itself is sound: its honest reply is read
    PRINTER_STATUS status;
    EXPECT_EQ(CNetIO().NetworkReadStatusSNMPv3(nullptr, "127.0.0.3", &status), 1);
    expectLevels(status, 10, 20, 30, 40);
  }
  {
    ScriptedAgent honest(Forgery::None);  // another maker's engine: no GetRequest is sent to it
    SearchOptions otherMaker;
    otherMaker.credentials.enginePrefix = {0x80, 0x00, 0x1F, 0x88};
    PRINTER_STATUS status;
    EXPECT_EQ(CNetIO(otherMaker).NetworkReadStatusSNMPv3(nullptr, "127.0.0.3", &status), 0);
    EXPECT_EQ(honest.getRequests(), 0);
  }
  const std::pair<Forgery, const char*> forgeries[] = {
      {Forgery::EmptyAuthentication, "empty authentication parameters"},
      {Forgery::FlippedCiphertext, "a flipped ciphertext byte"},
      {Forgery::WrongContextEngine, "another context engine ID"},
      {Forgery::OtherSender, "a reply from another address"},
  };
  for (auto [forgery, what] : forgeries) {
    // Each agent is destroyed at the end of its round, which frees port 161 for the next one.
    ScriptedAgent agent(forgery);
    PRINTER_STATUS status;
    EXPECT_EQ(CNetIO().NetworkReadStatusSNMPv3(nullptr, "127.0.0.3", &status), 0) << what;
    // Exactly one request shows that discovery succeeded and that the reply itself was refused,
    // without a second try.
    EXPECT_EQ(agent.getRequests(), 1) << what;
  }
}
