// The network scanner search over the SNMP client, and the device name's address for a scan by name.
#include "scanner/NetworkDiscovery.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <exception>

namespace scanner {

namespace {

constexpr std::chrono::milliseconds kReplyWait{200};
constexpr std::size_t kV1ReplyBytes = 256;
constexpr std::size_t kV3MessageBytes = 1024;
constexpr std::size_t kCommunityBytes = 255;  // what the port setting can hold
constexpr int kNameBytes = 256;

bool Terminated(const char* text, std::size_t bytes) { return text && std::memchr(text, '\0', bytes); }

// Copies a text into a buffer of `bytes` when it fits whole; false (buffer unchanged) when not.
bool CopyWhole(char* to, std::size_t bytes, const char* text) {
  std::size_t length = strnlen(text, bytes);
  if (length >= bytes) return false;
  std::memcpy(to, text, length + 1);
  return true;
}

// The search's IPv6 results live in the client while it runs and in the bridge's globals after.
void HandScopeToClient() {
  netclient::g_scope_id = g_scope_id;
  if (!Terminated(g_ifsName, sizeof g_ifsName) ||
      !CopyWhole(netclient::g_ifsName, sizeof netclient::g_ifsName, g_ifsName))
    netclient::g_ifsName[0] = '\0';
}

void TakeScopeFromClient() {
  g_scope_id = netclient::g_scope_id;
  if (!CopyWhole(g_ifsName, sizeof g_ifsName, netclient::g_ifsName)) g_ifsName[0] = '\0';
}

}  // namespace

char g_HostName[kAddressTextBytes] = {};
char g_HostIP[kAddressTextBytes] = {};

netclient::UsmSettings ScannerUsmDefaults() {
  netclient::UsmSettings s;
  s.user = "Wscanner";
  s.authPassphrase = "Halvor-Scan-AuthKey7";
  s.privPassphrase = "Halvor-Scan-PrivKey7";
  // Vendor form of RFC 3411: top bit, then the enterprise number 817 of the scanner's engines.
  s.enginePrefix = {0x80, 0x00, 0x03, 0x31};
  return s;
}

netclient::SearchOptions ScannerSearchOptions() {
  netclient::SearchOptions o;
  o.receiveTimeout = kReplyWait;
  o.sendToInterfaceBroadcast = true;
  o.v1Sends = 3;
  o.v1ReplySize = kV1ReplyBytes;
  o.v3MessageSize = kV3MessageBytes;
  o.scopeFromEveryReply = true;
  o.reportEachAgentOnce = true;
  o.communityLimit = kCommunityBytes;
  // A refused file leaves no credentials, so the search asks by version 1 only; the user is told why.
  netclient::UsmSettingsRead settings =
      netclient::readUsmSettings(netclient::snmpSettingsPath(), "scanner", ScannerUsmDefaults());
  if (!settings.ok()) std::fprintf(stderr, "scanner search: %s\n", settings.error.c_str());
  o.credentials = settings.settings;
  return o;
}

int CLLDOperator::DevMon_FindNetworkDevice(char* address, char* oid, AgentFoundCallback callback,
                                           void* userData, bool wide, char* community) {
  try {
    netclient::CNetIO client(ScannerSearchOptions());
    client.InitTargetOID(oid, "");
    HandScopeToClient();
    client.FindSnmpAgent(community, address, oid, callback, userData, wide);
    client.FindSnmpV3Agent(community, address, oid, callback, userData, wide);
    if (wide) {
      char allNodes[] = "ff02::1";
      client.FindSnmpAgentV6_(community, allNodes, oid, callback, userData, true);
      client.FindSnmpV3AgentV6_(community, allNodes, oid, callback, userData, true);
    }
    TakeScopeFromClient();
  } catch (const std::exception&) {
    TakeScopeFromClient();
  }
  return -1;
}

bool GetIpByHostname(char* address, char* /*name*/, void* /*userData*/) {
  if (!Terminated(address, kAddressTextBytes)) return true;  // no address text of ours is longer
  if (std::strchr(address, ':') != nullptr) {
    if (Terminated(g_scopeid_ifsName.address, sizeof g_scopeid_ifsName.address) &&
        strcasecmp(address, g_scopeid_ifsName.address) == 0) {
      g_scopeid_ifsName.scope_id = g_scope_id;
      if (!Terminated(g_ifsName, sizeof g_ifsName) ||
          !CopyWhole(g_scopeid_ifsName.ifsName, sizeof g_scopeid_ifsName.ifsName, g_ifsName))
        g_scopeid_ifsName.ifsName[0] = '\0';
    }
    return true;
  }
  char found[kNameBytes] = {};
  if (netclient::CNetIO::BriscaNetworkGetPrinterName(address, 4, found, kNameBytes) == 0 &&
      Terminated(g_HostName, sizeof g_HostName) && strcasecmp(found, g_HostName) == 0)
    CopyWhole(g_HostIP, sizeof g_HostIP, address);
  return true;
}

}  // namespace scanner
