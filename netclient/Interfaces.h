// The host's network interfaces (if_nameindex and getifaddrs): names, indexes and addresses.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

namespace netclient {

// One interface: its name and index (the IPv6 scope id of its link).
struct ifs_info {
  char name[16] = {};
  int scope_id = 0;
};

// The interfaces of the host, or none when they cannot be read.
std::optional<std::vector<ifs_info>> get_ifs_info();

// The interface with that index, or null.
const ifs_info* find_ifname(const std::vector<ifs_info>& list, int scope_id);

// One address of an interface that the searches send from.
struct InterfaceAddress {
  std::string name;
  int index = 0;
  sockaddr_storage address{};
};

// The IPv4 (AF_INET) or IPv6 (AF_INET6) addresses of the interfaces that are up, in the system's order.
std::vector<InterfaceAddress> interfaceAddresses(int family);

}  // namespace netclient
