// The interface list through if_nameindex and the interface addresses through getifaddrs.
#include "netclient/Interfaces.h"

#include <cstring>

#include <ifaddrs.h>
#include <net/if.h>

namespace netclient {

// Copies two system lists into vectors, so that the system's memory can be freed before returning.
// A failed interface list gives nullopt, but a failed address list gives an empty vector, just
// like no match.
std::optional<std::vector<ifs_info>> get_ifs_info() {
  struct if_nameindex* names = if_nameindex();
  if (names == nullptr) return std::nullopt;
  std::vector<ifs_info> list;
  for (struct if_nameindex* p = names; p->if_index != 0 && p->if_name != nullptr; ++p) {
    ifs_info node;
    // Copies at most 15 characters; the zeroed array supplies the terminator.
    std::strncpy(node.name, p->if_name, sizeof node.name - 1);
    node.scope_id = int(p->if_index);
    list.push_back(node);
  }
  if_freenameindex(names);
  return list;
}

const ifs_info* find_ifname(const std::vector<ifs_info>& list, int scope_id) {
  for (const ifs_info& node : list)
    if (node.scope_id == scope_id) return &node;
  return nullptr;
}

std::vector<InterfaceAddress> interfaceAddresses(int family) {
  std::vector<InterfaceAddress> out;
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (struct ifaddrs* p = list; p != nullptr; p = p->ifa_next) {
    // An entry can lack an address, so null is tested before the family.
    if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != family || !(p->ifa_flags & IFF_UP)) continue;
    InterfaceAddress entry;
    entry.name = p->ifa_name;
    entry.index = int(if_nametoindex(p->ifa_name));
    std::memcpy(&entry.address, p->ifa_addr, family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    out.push_back(entry);
  }
  freeifaddrs(list);
  return out;
}

}  // namespace netclient
