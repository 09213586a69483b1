// The supply-level tool's flow from queue to property list, and its two ways to the status record.
#include "netclient/TonerWatch.h"

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <spawn.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "netclient/NetIO.h"
#include "netservice/Resolver.h"

// Turns a printer ID into a supply-level property list. tonerwatch looks up the queue and lets the
// scheme of its device URI choose the way: usb runs a helper program and decodes its output, while
// other schemes are resolved to addresses that are asked over SNMP one by one. Both ways fill the
// same PRINTER_STATUS, from which the list is made. The two vectors of an AddressList run in
// parallel, so entry i of one belongs to entry i of the other.
extern char** environ;

namespace netclient {
namespace {

constexpr size_t kAddressLimit = 255;
// Bytes of helper output that are kept; what follows is read and dropped.
constexpr size_t kUsbOutputLimit = 4095;

std::string schemeOf(const std::string& uri) {
  size_t colon = uri.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  for (size_t i = 0; i < colon; ++i) {
    char c = uri[i];
    if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  }
  return uri.substr(0, colon);
}

// The host of "scheme://[user@]host[:port][/path]", brackets of an IPv6 literal kept.
std::string hostOf(const std::string& uri) {
  size_t start = uri.find("://");
  if (start == std::string::npos) return {};
  start += 3;
  size_t end = uri.find_first_of("/?#", start);
  std::string authority = uri.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // Cuts after the last @, so "a@b@host" leaves "host".
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  // An IPv6 literal has colons of its own, so it ends at its bracket: "[fe80::1]:9100" gives
  // "[fe80::1]".
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    return close == std::string::npos ? authority : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

std::string percentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An incomplete or non-hexadecimal escape is copied as it stands: "a%20" becomes "a" and a
    // space, while "a%2" stays "a%2".
    if (text[i] == '%' && i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The first address of host in one family, as numeric text.
bool lookUp(const std::string& host, int family, std::string& text) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return false;
  char numeric[NI_MAXHOST];
  bool ok =
      getnameinfo(list->ai_addr, list->ai_addrlen, numeric, sizeof numeric, nullptr, 0, NI_NUMERICHOST) == 0;
  // The list is released whether or not the conversion worked; text changes just on success.
  freeaddrinfo(list);
  if (ok) text = numeric;
  return ok;
}

// The one place that appends to the list, which keeps both vectors equally long. Addresses beyond
// the limit are dropped without notice.
void add(AddressList& list, const std::string& address, const char* type) {
  if (list.mDNSIP.size() >= kAddressLimit) return;
  list.mDNSIP.push_back(address);
  list.mDNSType.push_back(type);
}

}  // namespace

// A DNS name yields at most one address, IPv4 being tried after IPv6 has failed. A Bonjour name
// can yield several. An unknown scheme or a failed lookup yields an empty list.
AddressList getAddressFromURL(const std::string& deviceUri) {
  AddressList list;
  std::string scheme = schemeOf(deviceUri);
  if (strcasecmp(scheme.c_str(), "socket") == 0 || strcasecmp(scheme.c_str(), "ipp") == 0 ||
      strcasecmp(scheme.c_str(), "lpd") == 0) {
    std::string host;
    // The resolver takes a bare address, so the brackets that hostOf keeps are removed here.
    for (char c : hostOf(deviceUri))
      if (c != '[' && c != ']' && c != ' ') host += c;
    if (host.empty()) return list;
    std::string address;
    if (lookUp(host, AF_INET6, address))
      add(list, address, "IPv6");
    else if (lookUp(host, AF_INET, address))
      add(list, address, "IPv4");
  } else if (strcasecmp(scheme.c_str(), "mdns") == 0 || strcasecmp(scheme.c_str(), "dnssd") == 0) {
    std::string host = percentDecoded(hostOf(deviceUri));
    netservice::ServiceQuery query;
    query.domain = "local.";
    query.type = "_printer._tcp.";
    // The service's own name ends at the first dot: "Office%20Printer._printer._tcp.local."
    // becomes "Office Printer".
    query.name = host.substr(0, host.find('.'));
    query.resolveTimeout = netservice::Milliseconds(8000);
    query.wait = netservice::Milliseconds(3000);
    query.stopCount = 2;  // stop once the service has more than one address
    for (const netservice::ServiceAddress& a : netservice::resolve(query).addresses) {
      std::string text = a.text;
      // A link-local address is of use only with its interface, so scope 4 turns "fe80::1" into
      // "fe80::1%4".
      if (a.family == AF_INET6 && a.scopeId != 0) text += "%" + std::to_string(a.scopeId);
      if (a.family == AF_INET)
        add(list, text, "IPv4");
      else if (a.family == AF_INET6)
        add(list, text, "IPv6");
    }
  }
  return list;
}

bool readUsbStatus(const std::string& program, const std::string& printerId, const std::string& deviceUri,
                   PRINTER_STATUS& status) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the helper; the copy made on its standard output
  // does not inherit the flag and stays open.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  // The identifier and URI are arguments of their own: no shell ever sees them.
  std::string arg0 = program, arg1 = printerId, arg2 = deviceUri;
  // Points into the three strings above, which must therefore outlive the spawn call.
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
  pid_t pid;
  // posix_spawn does not search PATH, so program has to be a path.
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or the read loop would never see the end of the output.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    const char* message = "Could not open pipe for toner level agents.\n";
    std::fputs(message, stderr);
    syslog(LOG_ERR, "%s", message);
    return false;
  }
  std::string text;
  char buffer[1024];
  ssize_t n;
  // Reads on past the limit so that the helper cannot block on a full pipe. With 4000 bytes kept
  // and 1024 read, min(1024, 4095 - 4000) = 95 are added; after that, none.
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, std::min(size_t(n), kUsbOutputLimit - std::min(text.size(), kUsbOutputLimit)));
  close(fds[0]);
  int exitStatus;
  // Repeated when a signal interrupts it, so that the child is reaped. The exit status has no
  // influence; the text alone decides.
  while (waitpid(pid, &exitStatus, 0) < 0 && errno == EINTR) {
  }
  // At least 127 bytes are needed before decoding is tried.
  if (text.size() <= 126) return false;
  return DecodStatusFromDeviceID(text.c_str(), &status) == 0;
}

int tonerwatch(const std::string& printerId, printing::PrintQueues& queues, const TonerWatchSetup& setup,
               std::string& out) {
  // Cleared at the start, so out is empty for each exit status but kTonerPrinted.
  out.clear();
  std::optional<printing::PrintQueue> queue = queues.find(printerId);
  if (!queue || queue->deviceUri.empty()) return kTonerFailed;
  const std::string& uri = queue->deviceUri;
  std::string scheme = schemeOf(uri);
  if (scheme.empty()) return kTonerFailed;
  PRINTER_STATUS status;
  if (strcasecmp(scheme.c_str(), "usb") == 0) {
    if (!readUsbStatus(setup.usbStatusProgram, printerId, uri, status)) return kTonerFailed;
  } else {
    AddressList addresses = getAddressFromURL(uri);
    // Has a status of its own, which tells an unresolved device from one that did not answer.
    if (addresses.mDNSIP.empty()) return kTonerNoAddress;
    SearchOptions options;
    options.credentials = setup.credentials;
    CNetIO client(options);
    bool read = false;
    // Stops at the first address that yields a record.
    for (size_t i = 0; i < addresses.mDNSIP.size() && !read; ++i) {
      const char* address = addresses.mDNSIP[i].c_str();
      // Version 3 is tried when version 1 has failed, since || skips its right side after a
      // success.
      if (addresses.mDNSType[i] == "IPv4")
        read = client.NetworkReadStatus("public", address, &status) ||
               client.NetworkReadStatusSNMPv3("public", address, &status);
      else
        read = client.NetworkReadStatusV6("public", address, &status) ||
               client.NetworkReadStatusV6SNMPv3("public", address, &status);
    }
    if (!read) return kTonerFailed;
  }
  out = SupplyLevelPropertyList(status, setup.localize);
  return kTonerPrinted;
}

}  // namespace netclient
