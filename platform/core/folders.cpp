// The user's folders and safe whole-file input and output.
#include "core/folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace core {
namespace {

// Finds the user's folders, creates them on demand, and reads, writes and lists files. The folder
// functions build their paths with joinPath() and pass them to makeFolders(), which creates
// missing parents first. Failures are answered by the return value, with an optional message for
// the caller. System errors are worded here from an errno value passed in, since a later call
// could overwrite errno itself.
void setError(std::string* error, const std::string& what, const std::string& path, int err) {
  if (error) *error = what + " " + path + ": " + std::strerror(err);
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string homeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  std::vector<char> buf(16384);
  passwd pw{}, *res = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir) return res->pw_dir;
  return "/";
}

// Drops extra slashes at the seam: "/a/" and "//b" give "/a/b". With an empty first part, the
// second is returned unchanged, leading slashes included.
std::string joinPath(std::string_view a, std::string_view b) {
  std::string out(a);
  if (out.empty()) return std::string(b);
  if (out.back() != '/') out += '/';
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  out += b;
  return out;
}

// Recurses upwards until a folder exists, then creates on the way back: for "/a/b/c" with only
// "/a" present, it makes "/a/b" and then "/a/b/c".
bool makeFolders(const std::string& path, unsigned mode, std::string* error) {
  if (path.empty()) return false;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    if (error) *error = "not a folder: " + path;
    return false;
  }
  std::string parent = folderOf(path);
  // folderOf("/") is "/" itself, so this comparison ends the recursion at the root.
  if (parent != path && !makeFolders(parent, mode, error)) return false;
  // EEXIST is accepted because another process may create the folder between the stat and this
  // call.
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    setError(error, "cannot create folder", path, errno);
    return false;
  }
  return true;
}

std::string documentsFolder() {
  std::string path = joinPath(homeFolder(), "Documents");
  // The result is not checked: the path is returned even when the folder could not be made, and
  // later file calls then report the error.
  makeFolders(path, 0755);
  return path;
}

std::string preferencesFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base = (xdg && *xdg) ? std::string(xdg) : joinPath(homeFolder(), ".config");
  std::string path = joinPath(base, "Preferences");
  makeFolders(path, 0700);
  return path;
}

std::string temporaryFolder() {
  const char* t = std::getenv("TMPDIR");
  return (t && *t) ? std::string(t) : std::string("/tmp");
}

bool readFile(const std::string& path, std::string& out, std::string* error, size_t maxBytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    setError(error, "cannot open", path, errno);
    return false;
  }
  struct stat st {};
  // Checks the opened descriptor rather than the path, so the test applies to the very file that
  // is read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    if (error) *error = "not a regular file: " + path;
    return false;
  }
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      setError(error, "cannot read", path, errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    // Tested before appending, so out never grows past maxBytes; after a failure it may still hold
    // the part already read.
    if (out.size() + static_cast<size_t>(n) > maxBytes) {
      close(fd);
      if (error) *error = "file too large: " + path;
      return false;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode, std::string* error) {
  // The temporary file shares the target's folder because rename cannot cross file systems.
  std::string tmpl = folderOf(path) + "/.tmp-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    setError(error, "cannot create a temporary file for", path, errno);
    return false;
  }
  std::string tmp(name.data());
  auto fail = [&](const char* what) {
    // errno is saved first, since close and unlink may change it before the message is built.
    int err = errno;
    if (fd >= 0) close(fd);
    unlink(tmp.c_str());
    setError(error, what, path, err);
    return false;
  };
  // mkstemp creates the file with mode 0600; fchmod sets the wanted mode exactly, without the
  // umask.
  if (fchmod(fd, mode) != 0) return fail("cannot set the mode of");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    // write may take only part of the bytes, so the loop goes on from where it stopped.
    done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so that a crash does not leave the new name on
  // unwritten contents.
  if (fsync(fd) != 0) return fail("cannot flush");
  int rc = close(fd);
  // Tells fail() that the descriptor is already closed, so it is not closed twice.
  fd = -1;
  if (rc != 0) return fail("cannot close");
  if (rename(tmp.c_str(), path.c_str()) != 0) return fail("cannot rename over");
  return true;
}

std::vector<std::string> listFilesRecursively(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  std::error_code ec;
  // The default options never follow a folder symlink, so the walk stays below the folder.
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // Separate from ec, so that one entry whose type cannot be read does not end the walk; it is
    // listed as a file.
    std::error_code kind;
    if (it->is_directory(kind)) continue;  // folders, and links to folders, are no files
    out.push_back(it->path().lexically_relative(folder).generic_string());
  }
  return out;
}

}  // namespace core
