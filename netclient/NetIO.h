// The device's SNMP client over UDP: version 1 and version 3 (USM) status reads and agent searches.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "netclient/Ber.h"
#include "netclient/PrinterStatus.h"
#include "netclient/SnmpSettings.h"

namespace netclient {

namespace detail {
struct V3Exchange;
enum class V3Outcome;
}  // namespace detail

// Called once per variable binding of a parsed response: (OID bytes, length, value type, value, length).
using VarBindCallback = std::function<bool(const uint8_t* oid, size_t oidLength, uint8_t type,
                                           const uint8_t* value, size_t valueLength)>;

// Called once per matching agent of a search: (address text, name (always null), user data).
using AgentFoundCallback = bool (*)(char* address, char* name, void* userData);

// BER content octets of the objects the client asks for.
extern const uint8_t kDeviceIdOid[19];
extern const uint8_t kSysObjectIdOid[8];
inline constexpr const char* kDeviceIdOidText = "1.3.6.1.4.1.47213.886.300.369.8531.1.1.0";
inline constexpr const char* kSysObjectIdOidText = "1.3.6.1.2.1.1.2.0";
inline constexpr const char* kSysNameOidText = "1.3.6.1.2.1.1.5.0";

// The parameters of one version 3 exchange: what the agent reported and the keys of the request.
struct _SNMP_PARAM_V3 {
  uint8_t engineId[32] = {};
  uint32_t engineIdLength = 0;
  uint32_t engineBoots = 0;
  uint32_t engineTime = 0;
  std::string user;
  std::string authPassphrase;
  std::string privPassphrase;
  uint8_t privKey[16] = {};
  uint8_t authKey[16] = {};
  VarBindCallback callback;
  // Checks on a reply to our own request: its msgID (and request-id), its authentication (required
  // when keys are set) and its engine, which must be the one the request went to.
  bool keysSet = false;
  int64_t expectedMsgId = -1;
  int64_t expectedRequestId = -1;
};

// One variable binding of a message: an OID's content octets and a typed value.
struct VarBind {
  Bytes oid;
  uint8_t type = 0x05;
  Bytes value;
};

// Everything one version 3 message carries; encodeSnmpV3 turns it into bytes.
struct V3Message {
  int64_t msgId = 0;
  int64_t maxSize = 2048;
  bool reportable = true;
  Bytes engineId;
  int64_t engineBoots = 0;
  int64_t engineTime = 0;
  std::string user;
  const uint8_t* authKey = nullptr;  // 16 bytes: authenticate with HMAC-MD5-96
  const uint8_t* privKey = nullptr;  // 16 bytes: encrypt with DES-CBC under salt
  std::array<uint8_t, 8> salt{};
  Bytes contextEngineId;
  uint8_t pduTag = 0xA0;
  int64_t requestId = 0;
  int64_t errorStatus = 0;
  int64_t errorIndex = 0;
  std::vector<VarBind> bindings;
};

// The message's bytes, or empty when the scoped PDU cannot be encrypted.
Bytes encodeSnmpV3(const V3Message& message);

// How a search behaves: the one search is shared by callers that wait and send differently.
struct SearchOptions {
  std::chrono::milliseconds receiveTimeout{1000};
  bool sendToInterfaceBroadcast = false;  // with broadcast on: also send to a.b.c.255 of each interface
  int v1Sends = 3;                        // version 1 sends per IPv4 destination
  size_t v1ReplySize = 256;
  size_t v3MessageSize = 2048;       // msgMaxSize of the discovery and the receive buffer size
  bool scopeFromEveryReply = false;  // IPv6: the last reply with a scope wins, not the first
  bool reportEachAgentOnce = false;  // one report per agent and search, whatever number of sends
  size_t communityLimit = 84;        // a longer version 1 community searches nothing
  UsmSettings credentials = tonerwatchDefaults();
};

// The SNMP client: one object per operation.
class CNetIO {
 public:
  explicit CNetIO(SearchOptions options = {});

  // Keeps the encodings of the two sysObjectID values that the searches accept.
  void InitTargetOID(const char* first, const char* second);

  // BER helpers (see Ber.h); oidEncode writes at most 128 bytes.
  static int oidEncode(const char* text, uint8_t* out);
  static Bytes berEncodeLength(size_t length);
  static bool parseLength(const uint8_t* data, size_t avail, size_t& length, size_t& used);

  // The version 1 GetRequest for one object with a NULL value.
  static Bytes buildV1Request(const std::string& community, int64_t requestId, const uint8_t* oid,
                              size_t oidLength);

  // Walks a version 1 response; 1 when the whole message has the expected form, else 0.
  static int parseGetResponse(const uint8_t* message, size_t length, int64_t* version, std::string* community,
                              int64_t* requestId, int64_t* errorStatus, int64_t* errorIndex,
                              const VarBindCallback& callback);

  // 1 when the message is a response whose device-ID value decodes into status.
  int parseForDeviceId(const uint8_t* message, size_t length, PRINTER_STATUS* status);
  // 1 when the message is a response whose sysObjectID.0 matches a target.
  int parseForOID(const uint8_t* message, size_t length);

  // Version 1 status reads over IPv4 (an IPv6 address is handed on) and IPv6; 1 on success.
  int NetworkReadStatus(const char* community, const char* address, PRINTER_STATUS* status);
  int NetworkReadStatusV6(const char* community, const char* address, PRINTER_STATUS* status);

  // The version 3 engine discovery message (counters not moved).
  static Bytes BuildSnmpV3GetEngineIdPacket(int64_t requestId, int64_t msgId, size_t maxSize = 2048);
  // The authenticated, encrypted GetRequest for oids; hands back the keys; moves the counters.
  Bytes BuildSnmpV3RequestPacket(const uint8_t* engineId, size_t engineIdLength, uint32_t boots,
                                 uint32_t time, const std::vector<std::string>& oids, const std::string& user,
                                 const std::string& authPassphrase, const std::string& privPassphrase,
                                 uint8_t authKey[16], uint8_t privKey[16]);
  // Parses (and checks, and decrypts in place) a version 3 reply; 1 when well formed and authentic.
  static int parseSnmpV3Response(uint8_t* message, size_t length, int64_t* version, int64_t* requestId,
                                 int64_t* errorStatus, int64_t* errorIndex, _SNMP_PARAM_V3& param);

  // Version 3 (authPriv) status reads over IPv4 (IPv6 handed on) and IPv6; 1 on success.
  int NetworkReadStatusSNMPv3(const char* community, const char* address, PRINTER_STATUS* status);
  int NetworkReadStatusV6SNMPv3(const char* community, const char* address, PRINTER_STATUS* status);

  // Agent searches from every interface; each returns 1 (0 when the OID text does not encode, or
  // for the IPv6 version 3 search when a socket cannot be made).
  int FindSnmpAgent(const char* community, const char* address, const char* oid, AgentFoundCallback callback,
                    void* userData, bool broadcast);
  int FindSnmpAgentV6_(const char* community, const char* address, const char* oid,
                       AgentFoundCallback callback, void* userData, bool broadcast);
  int FindSnmpV3Agent(const char* community, const char* address, const char* oid,
                      AgentFoundCallback callback, void* userData, bool broadcast);
  int FindSnmpV3AgentV6_(const char* community, const char* address, const char* oid,
                         AgentFoundCallback callback, void* userData, bool broadcast);

  // The NetBIOS name of host (up to three tries of the status query, 1 s apart) into name: 0 / -1.
  static int BriscaNetworkGetPrinterName(const char* host, uint8_t family, char* name, int size);

 private:
  bool matchesTarget(const uint8_t* found, size_t length, size_t minimum) const;
  bool firstReport(std::set<std::string>& taken, const sockaddr_storage& from) const;
  int readStatusV1(const sockaddr_storage& to, const char* community, PRINTER_STATUS* status);
  int readStatusV3(const sockaddr_storage& to, PRINTER_STATUS* status);
  detail::V3Outcome exchangeV3(const detail::V3Exchange& plan);
  int searchV1(const char* community, const char* address, const char* oid, AgentFoundCallback callback,
               void* userData, bool broadcast, int family);
  int searchV3(const char* address, AgentFoundCallback callback, void* userData, bool broadcast, int family);

  SearchOptions m_options;
  uint8_t m_target[2][32] = {};
  size_t m_targetLength[2] = {};  // an empty target matches nothing
};

// Process-wide state of the client.
extern char g_deviceid[4032];  // the last device-ID text received
extern int g_scope_id;         // interface index of the IPv6 replies of the searches
extern char g_ifsName[256];    // "%" and that interface's name
extern uint16_t SNMPv3MsgID;
extern uint16_t SNMPv3RequestID;
extern uint32_t salt_low;  // starts from a random value in every process

}  // namespace netclient
