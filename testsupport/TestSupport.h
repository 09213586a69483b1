// Helpers the tests of several modules share: temporary folders, running a program, reading a
// file or a folder, a private environment and Preferences folder, a test chart, the binary PNM
// that netpbm's decoders write, JBIG-KIT's encoder.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

namespace testsupport {

// Removes the semaphore sets keyed (as the scanner's tokens are) on the files below a folder that is
// about to go: the scanner code never removes them, and a later file given the same inode would
// join a set of another kind (a data-source count at 0 reads as a taken token).
inline void RemoveTokenSetsUnder(const std::filesystem::path& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    key_t key = ::ftok(entry.path().c_str(), 'a');
    int id = key == -1 ? -1 : ::semget(key, 1, 0);
    if (id >= 0) ::semctl(id, 0, IPC_RMID);
  }
}

// A folder under /tmp, "/tmp/<prefix>-XXXXXX", removed with its contents at the end. The prefix
// names the test that made it; it may hold a space, for tests of file URLs.
struct TempFolder {
  std::string path;
  explicit TempFolder(const std::string& prefix = "suite-test") {
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    const char* made = ::mkdtemp(tmpl.data());
    if (!made) throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
    path = made;
  }
  ~TempFolder() {
    RemoveTokenSetsUnder(path);
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// A private $TMPDIR for a whole test program, made and set before the code under test first asks
// for it, and removed at the end; `path` is given its name:
//   AddGlobalTestEnvironment(new testsupport::TmpdirEnvironment("ica-pages-test", &g_tmpdir))
class TmpdirEnvironment : public ::testing::Environment {
 public:
  TmpdirEnvironment(std::string prefix, std::string* path) : m_prefix(std::move(prefix)), m_path(path) {}
  void SetUp() override {
    m_folder.emplace(m_prefix);
    *m_path = m_folder->path;
    ::setenv("TMPDIR", m_path->c_str(), 1);
  }
  void TearDown() override { m_folder.reset(); }

 private:
  std::string m_prefix;
  std::string* m_path;
  std::optional<TempFolder> m_folder;
};

namespace detail {

// Runs a program (looked up in $PATH), its standard output (and error too with `withErrors`) read
// through a pipe; *status as ProgramOutput reports it.
inline std::string Captured(const std::vector<std::string>& args, int* status, bool withErrors) {
  *status = -1;
  int fds[2];
  if (::pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  if (withErrors) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buf[65536];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
  ::close(fds[0]);
  int ws = 0;
  if (rc == 0 && ::waitpid(pid, &ws, 0) == pid && WIFEXITED(ws)) *status = WEXITSTATUS(ws);
  return out;
}

}  // namespace detail

// Runs a program (looked up in $PATH) with an argument vector: its standard output and error
// together, and in *status its exit status, or -1 if it did not run or did not exit.
inline std::string ProgramOutput(const std::vector<std::string>& args, int* status) {
  return detail::Captured(args, status, true);
}

// As ProgramOutput, but standard output alone (an oracle's answer that warnings must not mix into).
inline std::string ProgramStdout(const std::vector<std::string>& args, int* status) {
  return detail::Captured(args, status, false);
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (m_old)
      ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else
      ::unsetenv(m_name.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

// A temporary XDG_CONFIG_HOME, so that the Preferences folder is private to the test; removes the
// semaphore sets keyed on its files at the end.
class PreferencesFolder {
 public:
  PreferencesFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "prefs.XXXXXX").string();
    const char* made = ::mkdtemp(tmpl.data());
    if (!made) throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
    m_root = made;
    m_env.emplace("XDG_CONFIG_HOME", m_root.string());
  }
  ~PreferencesFolder() {
    RemoveTokenSetsUnder(m_root);
    m_env.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }
  PreferencesFolder(const PreferencesFolder&) = delete;
  PreferencesFolder& operator=(const PreferencesFolder&) = delete;
  // The folder that the code under test must take as the Preferences folder.
  std::filesystem::path preferences() const { return m_root / "Preferences"; }
  std::filesystem::path root() const { return m_root; }

 private:
  std::filesystem::path m_root;
  std::optional<ScopedEnv> m_env;
};

// Runs a program (looked up in $PATH) with an argument vector, its standard output into the file
// `stdoutPath` if one is named; its exit status, or -1 if it did not run or did not exit.
inline int RunProgram(const std::vector<std::string>& args, const std::string& stdoutPath = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stdoutPath.empty())
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A file's bytes, or nothing if it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The names of a folder's entries, sorted.
inline std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A chart of packed 8-bit rows, grey or RGB, whose every sample differs from its neighbours.
inline std::vector<std::uint8_t> Chart(std::size_t w, std::size_t h, std::size_t components) {
  std::vector<std::uint8_t> v(w * h * components);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < components; ++c)
        v[(y * w + x) * components + c] = std::uint8_t(x * 7 + y * 13 + c * 85);
  return v;
}

// A binary PNM (P5 or P6, maxval 255) as width, height, components and samples.
struct Pnm {
  std::size_t width = 0, height = 0, components = 0;
  std::vector<std::uint8_t> samples;
};
inline bool ParsePnm(const std::string& text, Pnm& out) {
  std::istringstream in(text);
  std::string magic;
  unsigned maxval = 0;
  in >> magic >> out.width >> out.height >> maxval;
  if ((magic != "P5" && magic != "P6") || maxval != 255) return false;
  in.get();
  out.components = magic == "P5" ? 1 : 3;
  out.samples.resize(out.width * out.height * out.components);
  in.read(reinterpret_cast<char*>(out.samples.data()), std::streamsize(out.samples.size()));
  return std::size_t(in.gcount()) == out.samples.size();
}

// An image file of a type ("public.tiff", "public.jpeg", "public.png", else BMP) decoded to
// binary PNM by netpbm's or libjpeg's own tool, as ProgramOutput reports it.
inline std::string DecodeToPnm(const std::string& path, std::string_view type, int* status) {
  if (type == "public.tiff") return ProgramOutput({"tifftopnm", "-quiet", "-orientraw", path}, status);
  if (type == "public.jpeg") return ProgramOutput({"djpeg", "-pnm", path}, status);
  if (type == "public.png") return ProgramOutput({"pngtopnm", path}, status);
  return ProgramOutput({"bmptopnm", "-quiet", path}, status);
}

// The mean absolute difference of two sample blocks, for lossy decoders; infinite if their sizes differ.
inline double MeanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return std::numeric_limits<double>::infinity();
  if (a.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / double(a.size());
}

// A 1-bit plane (packed rows, 1 = black) encoded by JBIG-KIT's own pbmtojbg85 with its further
// arguments (e.g. "-s", "128"), the reference for our encoder and decoder; empty if it failed.
inline std::vector<std::uint8_t> Pbmtojbg85(const std::vector<std::uint8_t>& plane, std::uint32_t width,
                                            std::uint32_t lines,
                                            const std::vector<std::string>& options = {}) {
  TempFolder folder("pbmtojbg85");
  const std::string pbm = folder.file("plane.pbm"), jbg = folder.file("plane.jbg");
  {
    std::ofstream out(pbm, std::ios::binary);
    out << "P4\n" << width << " " << lines << "\n";
    out.write(reinterpret_cast<const char*>(plane.data()), std::streamsize(plane.size()));
  }
  std::vector<std::string> args{"pbmtojbg85"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {pbm, jbg});
  if (RunProgram(args) != 0) return {};
  const std::string bytes = ReadFile(jbg);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace testsupport
