// A private X server (Xvfb) for one test, and what the display checks do on it: xdotool and screenshots.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "testsupport/TestSupport.h"

namespace testsupport {

// An Xvfb on a display number it picks itself among the free ones, running while the object lives;
// it also ends when the test process dies, so no server outlives its test.
class Xvfb {
 public:
  explicit Xvfb(int width = 1280, int height = 1024);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // Whether the server took connections.
  bool running() const { return !m_display.empty(); }
  // Its name for clients, ":N".
  const std::string& display() const { return m_display; }
  // The environment entry that sends a client to it.
  std::string env() const { return "DISPLAY=" + m_display; }
  // Why it did not start.
  const std::string& error() const { return m_error; }

 private:
  pid_t m_pid = -1;
  std::string m_display, m_error;
};

// A program started in the background with extra environment entries (in place of the process's
// own of those names), its standard output and error into files; ended with SIGTERM at the end if it
// still runs.
class Started {
 public:
  Started(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
          const std::string& outPath, const std::string& errPath);
  ~Started();
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  pid_t pid() const { return m_pid; }
  bool running();
  // Waits up to `seconds` for the end: its exit status (128 + signal when killed), or -1 while it runs.
  int wait(double seconds);

 private:
  pid_t m_pid = -1;
  int m_status = -1;
};

// The environment entries under which GTK paints with cairo and probes neither GL nor the
// accessibility bus: the software GL driver it would load under Xvfb is slow, and it leaks, then is
// unloaded where the leak check cannot name it.
std::vector<std::string> GtkTestEnvironment();
// `env` with those entries added, for a program started under Xvfb.
std::vector<std::string> WithGtkTestEnvironment(std::vector<std::string> env);
// Sets those entries in this process, for a GTK host started in it.
void UseGtkTestEnvironment();

// Runs xdotool with the arguments on the process's DISPLAY: its standard output, and its exit
// status in *status when asked.
std::string xdotool(const std::vector<std::string>& args, int* status = nullptr);

// The id of the first window whose name is the title, waiting up to `seconds` for it; 0 when none.
unsigned long waitForWindow(const std::string& title, double seconds = 20);
// True when no window of that name is mapped within `seconds`.
bool waitUntilGone(const std::string& title, double seconds = 20);

// Sends the window what a window manager's close button sends (WM_DELETE_WINDOW); false when the
// server could not be reached.
bool askToClose(unsigned long id);

// A window's place on the screen and its size (its content, without decorations).
struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};
bool windowGeometry(unsigned long id, WindowGeometry& out);

// A screenshot of one window taken from the X server (xwd read by netpbm's xwdtopnm), as RGB PNM.
bool screenshot(unsigned long id, Pnm& out, std::string* error);
// A PNG file as RGB PNM (netpbm's pngtopnm), alpha dropped.
bool readPng(const std::string& path, Pnm& out, std::string* error);
// The share of pixels whose channels differ by more than `tolerance`; 1 when the sizes differ.
double differingShare(const Pnm& a, const Pnm& b, int tolerance);
// Writes a PNM as PNG (netpbm's pnmtopng) through a temporary name.
bool writePng(const Pnm& image, const std::string& path);
// Holds the X server's screenshot of a window against the renderer's picture of it until they agree
// (the host paints once the window's state settles) or `seconds` passed: the share of pixels that
// differ, under 0.005 once they agree. A click before a window's first paint can be lost, so tests
// wait on this before their first input. `why`, when given, says what differed last.
double screenVersusPicture(unsigned long id, const std::string& picture, std::string* why = nullptr,
                           double seconds = 10);

}  // namespace testsupport
