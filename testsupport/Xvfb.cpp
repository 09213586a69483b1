// A private X server for one test; xdotool, window geometry and screenshots through X's own tools.
#include "testsupport/Xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

namespace testsupport {

namespace {

// Starts an X server and client programs as child processes, then drives and inspects their
// windows by running command line tools and reading what they print. Tool calls go through
// stdoutOf, which gathers a child's output in a temporary file, and the waiting functions poll
// against deadlines from the monotonic clock below. The window functions find the server through
// DISPLAY in this process's environment, so that has to be set before they are called. A window id
// from waitForWindow then feeds the geometry, closing and screenshot calls, and pictures from both
// sources become three-component Pnm data that differingShare can compare.
double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Standard output of a program (looked up in $PATH), its standard error discarded (netpbm's tools
// talk there); *status its exit status or -1.
std::string stdoutOf(const std::vector<std::string>& args, int* status) {
  // A file takes the output rather than a pipe, so the parent can simply wait: a child printing a
  // large picture cannot block on a full pipe that nobody reads.
  TempFolder folder("suite-x-out");
  const std::string file = folder.file("out");
  // posix_spawnp wants mutable char pointers and a null at the end. They point into args, which
  // outlives the call.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  *status = -1;
  // A failed spawn or a death by signal leaves the -1 in place, so callers check the status before
  // they use the text.
  int ws = 0;
  if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
      ::waitpid(pid, &ws, 0) == pid && WIFEXITED(ws))
    *status = WEXITSTATUS(ws);
  posix_spawn_file_actions_destroy(&actions);
  return ReadFile(file);
}

// The title as xdotool's whole-name pattern (an extended regular expression).
std::string namePattern(const std::string& title) {
  // The anchors keep "Print" from matching "Print Preview", and special characters are escaped:
  // "Save (1)" becomes "^Save \(1\)$".
  std::string p = "^";
  for (char c : title) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) p += '\\';
    p += c;
  }
  return p + "$";
}

}  // namespace

Xvfb::Xvfb(int width, int height) {
  int fds[2];
  if (::pipe(fds) != 0) {
    m_error = "pipe failed";
    return;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string fd = std::to_string(fds[1]);
  // Taken before the fork, so the child can tell whether its parent died before prctl took effect.
  // The death signal covers only later deaths, and getppid would then return another process.
  pid_t parent = ::getpid();
  m_pid = ::fork();
  if (m_pid == 0) {
    // The server ends with the test process, even when the test is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    ::close(fds[0]);
    // The write end of the pipe is left open here: pipe() sets no close-on-exec flag, so the
    // server inherits it under the number given to -displayfd.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  if (m_pid < 0) {
    ::close(fds[0]);
    m_error = "fork failed";
    return;
  }
  // Xvfb writes its display number once it takes connections.
  std::string number;
  double deadline = now() + 20;
  while (now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    // The short poll brings the loop back to its deadline check at least every 200 ms. A timeout
    // and an interrupted poll are both just tried again.
    if (::poll(&p, 1, 200) <= 0) continue;
    char c;
    ssize_t n = ::read(fds[0], &c, 1);
    // End of file arrives when the server exits early, because the parent has closed its own write
    // end. With that copy still open the loop would run to the deadline.
    if (n <= 0) break;
    // The newline ends the number: "99\n" gives the display name ":99".
    if (c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  // m_pid stays set on this path, so the destructor still ends and reaps a server that was too
  // slow.
  if (number.empty()) {
    m_error = "Xvfb gave no display number within 20 s (is the xvfb package installed?)";
    return;
  }
  m_display = ":" + number;
}

Xvfb::~Xvfb() {
  // The check matters, since kill with -1 would signal every process this user may signal. Waiting
  // afterwards leaves no zombie.
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    int status;
    ::waitpid(m_pid, &status, 0);
  }
}

// Builds the environment and argument arrays, spawns with both output streams sent to files, and
// returns without waiting. After a failed start running() is false and wait() returns -1 at once.
Started::Started(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                 const std::string& outPath, const std::string& errPath) {
  // The extra entries replace the process's own of the same name (a program sees the first one).
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  // Names are compared up to the equals sign: an extra "DISPLAY=:5" drops an inherited
  // "DISPLAY=:0" but keeps "DISPLAY_X=1".
  std::vector<std::string> env = extraEnv;
  for (char** e = environ; *e; ++e)
    if (std::none_of(extraEnv.begin(), extraEnv.end(),
                     [&](const std::string& x) { return nameOf(x) == nameOf(*e); }))
      env.emplace_back(*e);
  // These arrays borrow the strings' storage, so env must not grow or change once its pointers are
  // taken.
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (::posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
  posix_spawn_file_actions_destroy(&actions);
}

Started::~Started() {
  // running() also reaps a child that has already ended, so the signal goes only to a process that
  // is still ours and not to a reused pid.
  if (running()) {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
}

bool Started::running() {
  // A status of 0 or more means the child was already reaped, and a second waitpid on its pid
  // would fail or meet another child.
  if (m_pid <= 0 || m_status >= 0) return false;
  int ws;
  if (::waitpid(m_pid, &ws, WNOHANG) == m_pid) {
    // An exit with 3 is stored as 3, and an end by SIGTERM (15) as 128 + 15 = 143.
    m_status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return false;
  }
  return true;
}

int Started::wait(double seconds) {
  // running() is asked before the clock, so even a wait of 0 seconds picks up a child that has
  // ended.
  double deadline = now() + seconds;
  while (running() && now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return m_status;
}

std::vector<std::string> GtkTestEnvironment() {
  return {"GSK_RENDERER=cairo", "GDK_DEBUG=gl-disable", "NO_AT_BRIDGE=1"};
}

std::vector<std::string> WithGtkTestEnvironment(std::vector<std::string> env) {
  // Added at the end, so an entry of the same name already in env stays ahead of these.
  for (std::string& entry : GtkTestEnvironment()) env.push_back(std::move(entry));
  return env;
}

void UseGtkTestEnvironment() {
  for (const std::string& entry : GtkTestEnvironment()) {
    // "GSK_RENDERER=cairo" splits into the name before the sign and the value after it. The final
    // 1 lets it replace a value already set.
    const std::size_t equals = entry.find('=');
    ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
}

std::string xdotool(const std::vector<std::string>& args, int* status) {
  std::vector<std::string> all{"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  int s;
  std::string out = stdoutOf(all, &s);
  if (status) *status = s;
  return out;
}

unsigned long waitForWindow(const std::string& title, double seconds) {
  double deadline = now() + seconds;
  // The search runs at least once, even when seconds is 0.
  do {
    int status;
    std::string out = xdotool({"search", "--onlyvisible", "--name", namePattern(title)}, &status);
    // strtoul stops at the first newline, so "4194307\n4194310\n" yields 4194307.
    if (status == 0 && !out.empty()) return std::strtoul(out.c_str(), nullptr, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (now() < deadline);
  return 0;
}

bool waitUntilGone(const std::string& title, double seconds) {
  double deadline = now() + seconds;
  do {
    int status;
    std::string out = xdotool({"search", "--onlyvisible", "--name", namePattern(title)}, &status);
    // The search prints one id per match, so several visible windows with this title must all go
    // before the output is empty.
    if (out.empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (now() < deadline);
  return false;
}

bool askToClose(unsigned long id) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  // xcb_connect reports failure through an error state on the object it returns, and that object
  // still has to be released with xcb_disconnect.
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return false;
  }
  // Each lookup waits for a reply from the server. The reply is allocated with malloc and freed
  // here, and a failed lookup gives XCB_ATOM_NONE.
  auto atom = [&](const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
  };
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = xcb_window_t(id);
  e.type = atom("WM_PROTOCOLS");
  e.data.data32[0] = atom("WM_DELETE_WINDOW");
  e.data.data32[1] = XCB_CURRENT_TIME;
  // With an empty event mask the server delivers the event to the client that created the window.
  xcb_send_event(c, 0, xcb_window_t(id), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
  // The request sits in xcb's buffer until it is flushed. True therefore means sent, not closed;
  // waitUntilGone tells when the window has gone.
  xcb_flush(c);
  xcb_disconnect(c);
  return true;
}

bool windowGeometry(unsigned long id, WindowGeometry& out) {
  int status;
  std::string text = xdotool({"getwindowgeometry", "--shell", std::to_string(id)}, &status);
  if (status != 0) return false;
  std::istringstream lines(text);
  // Counts the four wanted keys and passes over other lines. For "WIDTH=640" the sign is at index
  // 5 and the number is read from index 6. On false, out may be partly filled.
  int found = 0;
  for (std::string line; std::getline(lines, line);) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") out.x = value, ++found;
    if (key == "Y") out.y = value, ++found;
    if (key == "WIDTH") out.width = value, ++found;
    if (key == "HEIGHT") out.height = value, ++found;
  }
  return found == 4;
}

bool screenshot(unsigned long id, Pnm& out, std::string* error) {
  TempFolder folder("suite-x-shot");
  const std::string xwd = folder.file("shot.xwd");
  int status;
  stdoutOf({"xwd", "-silent", "-id", std::to_string(id), "-out", xwd}, &status);
  if (status != 0) {
    if (error) *error = "xwd could not read window " + std::to_string(id);
    return false;
  }
  // The dump goes through a file that the first tool writes completely before the second reads it.
  std::string pnm = stdoutOf({"xwdtopnm", xwd}, &status);
  if (status != 0 || !ParsePnm(pnm, out) || out.components != 3) {
    if (error) *error = "xwdtopnm could not read the screenshot of window " + std::to_string(id);
    return false;
  }
  return true;
}

bool readPng(const std::string& path, Pnm& out, std::string* error) {
  int status;
  // Transparent parts are blended with white, so the result does not depend on colours hidden
  // under zero alpha.
  std::string pnm = stdoutOf({"pngtopnm", "-mix", "-background", "white", path}, &status);
  if (status != 0 || !ParsePnm(pnm, out) || out.components != 3) {
    if (error) *error = "pngtopnm could not read " + path;
    return false;
  }
  return true;
}

double differingShare(const Pnm& a, const Pnm& b, int tolerance) {
  // Empty pictures count as fully different, which also keeps the division below away from zero
  // pixels.
  if (a.width != b.width || a.height != b.height || a.components != b.components || a.samples.empty())
    return 1;
  size_t pixels = a.width * a.height, differ = 0;
  for (size_t p = 0; p < pixels; ++p)
    for (size_t c = 0; c < a.components; ++c)
      if (std::abs(int(a.samples[p * a.components + c]) - int(b.samples[p * a.components + c])) > tolerance) {
        // One channel over the tolerance is enough and the pixel counts once. With tolerance 8,
        // 100 against 108 agrees and 109 differs; 3 such pixels in a 10x10 picture give 0.03.
        ++differ;
        break;
      }
  return double(differ) / double(pixels);
}

bool writePng(const Pnm& image, const std::string& path) {
  TempFolder folder("suite-x-png");
  const std::string pnm = folder.file("in.pnm");
  {
    FILE* f = std::fopen(pnm.c_str(), "wb");
    if (!f) return false;
    // P5 is binary gray and P6 binary RGB, so a 640x480 RGB picture starts with "P6\n640
    // 480\n255\n".
    std::fprintf(f, "P%d\n%zu %zu\n255\n", image.components == 1 ? 5 : 6, image.width, image.height);
    std::fwrite(image.samples.data(), 1, image.samples.size(), f);
    std::fclose(f);
  }
  // Kept beside the target because rename cannot cross file systems; it swaps the finished file in
  // as one step, so a reader never meets half a PNG.
  const std::string tmp = path + ".tmp";
  int status;
  std::string png = stdoutOf({"pnmtopng", pnm}, &status);
  if (status != 0 || !(std::ofstream(tmp, std::ios::binary) << png)) {
    std::remove(tmp.c_str());
    return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

double screenVersusPicture(unsigned long id, const std::string& picture, std::string* why, double seconds) {
  // Starts at 1, so a window or picture that could never be read counts as fully different.
  double share = 1, deadline = now() + seconds;
  std::string what;
  do {
    Pnm shot, painted;
    std::string error;
    if (screenshot(id, shot, &error) && readPng(picture, painted, &error)) {
      share = differingShare(shot, painted, 8);
      // At 800x600 this allows fewer than 2400 of 480000 pixels to differ. why may still hold an
      // earlier attempt's text on this return, so it means something only when the share is 0.005
      // or more.
      if (share < 0.005) return share;
      what = "screenshot " + std::to_string(shot.width) + "x" + std::to_string(shot.height) + ", picture " +
             std::to_string(painted.width) + "x" + std::to_string(painted.height);
    } else {
      what = error;
    }
    if (why) *why = what;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (now() < deadline);
  return share;
}

}  // namespace testsupport
