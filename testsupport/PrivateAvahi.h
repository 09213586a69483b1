// A private Avahi daemon for one test program, inside a network, mount and PID namespace of its own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// The device side of the fixture's link "av1", where test peers listen and services are published.
inline constexpr char kAvahiLink[] = "av1";
inline constexpr char kAvahiDevice4[] = "10.88.0.2";
inline constexpr char kAvahiSecond4[] = "10.88.0.3";
inline constexpr char kAvahiThird4[] = "10.88.0.4";
inline constexpr char kAvahiDevice6[] = "fd88::2";
inline constexpr char kAvahiLinkLocal6[] = "fe80::a2";

// Whether the program runs in the namespaces that AvahiNamespace.cpp (linked in) starts it in.
bool InAvahiNamespace();

// One published service: its host's addresses and the service on that host.
struct AvahiService {
  std::string name;  // instance name, blanks and all
  std::string type;  // e.g. "_printer._tcp"
  int port = 9100;
  std::string host;  // without ".local"
  std::vector<std::string> addresses;
};

// dbus-daemon and avahi-daemon with configurations of their own, and the services a test publishes;
// everything it started stops with it. The clients of the process find the daemon through
// DBUS_SYSTEM_BUS_ADDRESS, which it sets.
class PrivateAvahi {
 public:
  PrivateAvahi();
  ~PrivateAvahi();
  PrivateAvahi(const PrivateAvahi&) = delete;
  PrivateAvahi& operator=(const PrivateAvahi&) = delete;

  bool ok() const { return m_error.empty(); }
  const std::string& error() const { return m_error; }
  const std::string& folder() const { return m_folder; }

  // Publishes every service and waits until Avahi has established each of its records.
  bool publish(const std::vector<AvahiService>& services);
  // Stops the daemons (for checks of what happens with none), keeping the namespace.
  void stop();

 private:
  pid_t startPublisher(const std::vector<std::string>& argv, const std::string& log);

  std::string m_folder;
  std::string m_error;
  std::vector<pid_t> m_publishers;
  bool m_up = false;
};

}  // namespace testsupport
