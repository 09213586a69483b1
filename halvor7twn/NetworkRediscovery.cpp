// Finding a network scanner again by its name: the saved address handed to the search by name.
#include "halvor7twn/NetworkRediscovery.h"

#include <cstring>

#include "scanner/NetworkDiscovery.h"

namespace halvor7twn {

using namespace scanner;

// Searches the network for a saved scanner and returns the address to open. Data passes through
// globals: the saved address and name go into g_HostIP and g_HostName before the search, and
// g_HostIP is read back afterwards. The search must therefore have finished when its call returns,
// and two lookups must not overlap. If nothing changes g_HostIP, the saved address comes back.
int (*g_pfnFindNetworkDevice)(char*, char*, AgentFoundCallback, void*, bool, char*) =
    [](char* address, char* oid, AgentFoundCallback callback, void* userData, bool wide, char* community) {
      return g_LLD.DevMon_FindNetworkDevice(address, oid, callback, userData, wide, community);
    };

void FindNetworkDeviceAgain(const _PortSetting& port, char (&address)[kAddressTextBytes]) {
  static_assert(sizeof port.szMachineIP == kAddressTextBytes &&
                sizeof port.szLocationIp == sizeof g_HostName);
  std::memcpy(address, port.szMachineIP, sizeof address);
  address[sizeof address - 1] = '\0';
  // A colon marks an IPv6 address; a link-local one has meaning only together with its interface,
  // so scope and interface name are recorded too.
  if (std::strchr(address, ':')) {
    std::memcpy(g_scopeid_ifsName.address, address, sizeof address);
    g_scopeid_ifsName.scope_id = g_scope_id;
    std::memcpy(g_scopeid_ifsName.ifsName, g_ifsName, sizeof g_ifsName);
    g_scopeid_ifsName.ifsName[sizeof g_scopeid_ifsName.ifsName - 1] = '\0';
  }
  std::memcpy(g_HostIP, address, sizeof g_HostIP);
  std::memcpy(g_HostName, port.szLocationIp, sizeof g_HostName);
  g_HostName[sizeof g_HostName - 1] = '\0';
  char everywhere[] = "255.255.255.255";
  char oid[kAddressTextBytes];
  std::strncpy(oid, oidSNMP, sizeof oid - 1);
  oid[sizeof oid - 1] = '\0';
  char community[sizeof port.szCommunity];
  std::memcpy(community, port.szCommunity, sizeof community);
  community[sizeof community - 1] = '\0';
  // The search takes non-const text, hence the local copies.
  g_pfnFindNetworkDevice(everywhere, oid, GetIpByHostname, nullptr, true, community);
  std::memcpy(address, g_HostIP, sizeof address);
  address[sizeof address - 1] = '\0';
}

}  // namespace halvor7twn
