// Fuzz target: the SNMP settings file a person edits, read for two sections over the defaults.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "netclient/SnmpSettings.h"

namespace {

// The file of every run: private to the user, as the reader wants it.
struct SettingsFile {
  SettingsFile() {
    char tmpl[] = "/tmp/snmp-settings-fuzz-XXXXXX";
    int fd = ::mkstemp(tmpl);
    if (fd >= 0) ::close(fd);
    path = tmpl;
  }
  ~SettingsFile() { ::unlink(path.c_str()); }
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static SettingsFile file;
  int fd = ::open(file.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) std::abort();
  if (size != 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  ::close(fd);
  for (const char* section : {"tonerwatch", "Bookvane"}) {
    netclient::UsmSettingsRead read =
        netclient::readUsmSettings(file.path, section, netclient::tonerwatchDefaults());
    // Settings that are taken are ones an agent can accept; refused ones carry nothing.
    if (read.ok() && (read.settings.user.empty() || read.settings.authPassphrase.size() < 8 ||
                      read.settings.privPassphrase.size() < 8))
      std::abort();
    if (!read.ok() && (!read.settings.user.empty() || !read.settings.authPassphrase.empty())) std::abort();
  }
  return 0;
}
