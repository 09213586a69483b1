// The shared general pasteboard: one 0600 file per type, "<owner pid>\n" and the data, in a 0700 folder.
#include "appkit/SharedPasteboard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/folders.h"

namespace appkit::SharedPasteboard {

namespace {

// A folder of ours that nobody else may enter, reached without a symlink.
bool isPrivateFolder(const std::string& path, std::string* error) {
  struct stat st {};
  // lstat looks at the link itself, so a symlink to a folder fails the directory test below.
  if (lstat(path.c_str(), &st) != 0) {
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
  }
  // The mask 077 covers the group and other bits: 0700 leaves 0 and passes, 0755 leaves 055 and is
  // refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
    if (error) *error = path + ": not a private folder of this user";
    return false;
  }
  return true;
}

std::string fileOf(const std::string& folder, const std::string& type) {
  std::string name;
  // Letters and digits stay and the rest becomes '_', so a slash in a type can't lead out of the
  // folder: "public.utf8-text" is stored as "public_utf8_text.data".
  for (char c : type) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return folder + "/" + name + ".data";
}

// Signal 0 delivers nothing and only tests for the process; EPERM means it exists but may not be
// signalled. Zero and negative numbers are excluded because kill() takes them as groups of
// processes.
bool isAlive(long pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// The owner and the data of a type's file; none when it is missing or not a safe file of ours.
std::optional<std::pair<long, std::string>> readEntry(const std::string& type) {
  const std::string dir = folder();
  if (dir.empty()) return std::nullopt;
  const std::string path = fileOf(dir, type);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077))
    return std::nullopt;
  std::string bytes;
  if (!core::readFile(path, bytes)) return std::nullopt;
  const size_t eol = bytes.find('\n');
  // For "4211\nhello" eol is 4, the owner 4211 and the data "hello".
  if (eol == std::string::npos || eol == 0 || eol > 20) return std::nullopt;
  char* end = nullptr;
  const long pid = std::strtol(bytes.c_str(), &end, 10);
  // The number must end exactly at the newline, so "42x\n" is rejected.
  if (end != bytes.c_str() + eol) return std::nullopt;
  return std::make_pair(pid, bytes.substr(eol + 1));
}

}  // namespace

std::string folder(std::string* error) {
  std::string path;
  // An empty variable counts as unset.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    path = std::string(runtime) + "/suite-pasteboard";
  else
    path = "/tmp/suite-pasteboard-" + std::to_string(getuid());
  // An existing folder is the normal case after the first use; it may have been made by someone
  // else, so it is checked below either way.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = path + ": " + std::strerror(errno);
    return {};
  }
  return isPrivateFolder(path, error) ? path : std::string();
}

bool setData(const std::string& type, const std::string& data, std::string* error) {
  const std::string dir = folder(error);
  if (dir.empty()) return false;
  return core::writeFileAtomically(fileOf(dir, type), std::to_string(getpid()) + "\n" + data, 0600, error);
}

std::optional<std::string> dataForType(const std::string& type) {
  auto entry = readEntry(type);
  if (!entry || !isAlive(entry->first)) return std::nullopt;
  // Stored empty data comes back as an empty string, which differs from none.
  return entry->second;
}

long ownerOfType(const std::string& type) {
  auto entry = readEntry(type);
  return entry ? entry->first : 0;
}

void clearIfOwner(const std::string& type) {
  // This process remains the owner afterwards.
  if (ownerOfType(type) == static_cast<long>(getpid())) setData(type, {});
}

}  // namespace appkit::SharedPasteboard
