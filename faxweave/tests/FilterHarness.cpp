// Test harness for the fax filter.
#include "FilterHarness.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// Makes CUPS raster jobs and runs a program on them as a child process, handing back its exit
// status and both outputs. Page headers are filled in first and may be altered by a test, then
// libcups writes them with their pixels to a temporary file that is read back as bytes. The run
// feeds those bytes through a pipe while it drains the child's outputs, and can send SIGTERM at a
// chosen point. It also leaves SIGPIPE ignored for the rest of the test process.
extern char** environ;

namespace faxtest {

RasterPage rasterPage(unsigned widthPoints, unsigned heightPoints, unsigned xdpi, unsigned ydpi, bool colour,
                      unsigned lines) {
  RasterPage page;
  cups_page_header2_t& h = page.header;
  h.PageSize[0] = widthPoints;
  h.PageSize[1] = heightPoints;
  h.HWResolution[0] = xdpi;
  h.HWResolution[1] = ydpi;
  // A point is 1/72 inch and the division rounds down: 612 points at 203 dpi give 1725 pixels, 595
  // give 1677.
  h.cupsWidth = widthPoints * xdpi / 72;
  // Zero lines means the full page height: 792 points at 196 dpi give 2156 lines.
  h.cupsHeight = lines ? lines : heightPoints * ydpi / 72;
  h.cupsBitsPerColor = 8;
  h.cupsBitsPerPixel = colour ? 24 : 8;
  h.cupsBytesPerLine = h.cupsWidth * (colour ? 3 : 1);
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.cupsColorSpace = colour ? CUPS_CSPACE_SRGB : CUPS_CSPACE_SW;
  h.NumCopies = 1;
  return page;
}

std::string rasterStream(const std::vector<RasterPage>& pages) {
  char path[] = "/tmp/faxraster.XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp");
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
  for (const RasterPage& page : pages) {
    cups_page_header2_t h = page.header;
    cupsRasterWriteHeader2(raster, &h);
    const unsigned px = h.cupsBitsPerPixel / 8;
    std::vector<uint8_t> line(h.cupsBytesPerLine, 255);
    for (uint32_t y = 0; y < h.cupsHeight; ++y) {
      // Back to white for each line, or a painter that sets only some pixels would carry the last
      // line's ink over.
      std::fill(line.begin(), line.end(), 255);
      // Tests may alter the header, so width and line size need not agree; the bound keeps the
      // painter inside the buffer.
      if (page.paint && px)
        for (uint32_t x = 0; x < h.cupsWidth && (x + 1) * px <= line.size(); ++x)
          page.paint(x, y, line.data() + size_t(x) * px);
      cupsRasterWritePixels(raster, line.data(), unsigned(line.size()));
    }
  }
  cupsRasterClose(raster);
  std::string bytes;
  // Closing the raster does not close the descriptor, whose offset is still at the end of what was
  // written.
  lseek(fd, 0, SEEK_SET);
  char chunk[65536];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, size_t(n));
  close(fd);
  unlink(path);
  return bytes;
}

RunResult runProgram(const RunSpec& run) {
  // A program that stops reading early must not take the test down with it.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // Close-on-exec leaves the child only the ends copied to 0, 1 and 2. If it inherited the write
  // end of its own input, it would never see end of file.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (run.stdoutPath.empty())
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, run.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  // The child does not inherit the test's environment; only sanitizer options are passed on, then
  // the run's own entries.
  std::vector<std::string> envText = {"PATH=/usr/bin:/bin"};
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = getenv(keep)) envText.push_back(std::string(keep) + "=" + v);
  envText.insert(envText.end(), run.env.begin(), run.env.end());
  std::vector<char*> argv, envp;
  // These pointers refer into the strings, so run.args and envText must stay unchanged until the
  // spawn.
  for (const auto& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // While the parent holds a write end, reading the outputs would never reach end of file. With a
  // stdout file, this pipe ends at once.
  close(out[1]);
  close(err[1]);
  if (rc != 0) throw std::runtime_error("spawn " + run.args[0] + ": " + strerror(rc));

  RunResult result;
  // A blocking write could stall on a full pipe while the child waits for its own output to be
  // read.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  bool inOpen = true, outOpen = true, errOpen = true, cancelled = false;
  const size_t pause = std::min(run.cancelAfter, run.input.size());
  if (run.input.empty()) {
    close(in[1]);
    inOpen = false;
  }
  const bool cancelling = run.cancelAfter != std::string::npos;
  while (outOpen || errOpen) {
    // Both conditions must hold: enough input is written and the awaited text has been seen on
    // standard error.
    if (cancelling && !cancelled && written >= pause &&
        result.err.find(run.cancelWhen) != std::string::npos) {
      kill(pid, SIGTERM);
      cancelled = true;
    }
    // Input stops at the pause point until the signal is sent; afterwards the rest may follow.
    const size_t limit = (cancelling && !cancelled) ? pause : run.input.size();
    pollfd fds[3] = {{out[0], short(outOpen ? POLLIN : 0), 0},
                     {err[0], short(errOpen ? POLLIN : 0), 0},
                     {inOpen ? in[1] : -1, short(written < limit ? POLLOUT : 0), 0}};
    if (poll(fds, 3, 20) < 0 && errno != EINTR) break;
    char chunk[65536];
    if (fds[0].revents) {
      ssize_t n = read(out[0], chunk, sizeof chunk);
      if (n > 0)
        result.out.append(chunk, size_t(n));
      else
        outOpen = false;
    }
    if (fds[1].revents) {
      ssize_t n = read(err[0], chunk, sizeof chunk);
      if (n > 0)
        result.err.append(chunk, size_t(n));
      else
        errOpen = false;
    }
    if (inOpen && fds[2].revents) {
      ssize_t n = written < limit ? write(in[1], run.input.data() + written, limit - written) : 0;
      if (n > 0) written += size_t(n);
      // Closing the pipe gives the child its end of file. EAGAIN only means the pipe is full, so
      // the loop tries again.
      if ((n < 0 && errno != EAGAIN) || written >= run.input.size()) {
        close(in[1]);
        inOpen = false;
      }
    }
  }
  if (inOpen) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by SIGTERM, signal 15, reports 143.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string buildPath(const std::string& relative) {
  const char* dir = getenv("SUITE_BUILD_DIR");
  return std::string(dir ? dir : ".") + "/" + relative;
}

std::string sourcePath(const std::string& relative) {
  const char* dir = getenv("SUITE_SOURCE_DIR");
  return std::string(dir ? dir : ".") + "/" + relative;
}

std::vector<std::string> filterArgs(const std::string& program, const std::string& options,
                                    const std::string& title, const std::string& user) {
  // The order CUPS uses: job id, user, title, copies, options. A file name may be appended as the
  // last argument.
  return {program, "42", user, title, "1", options};
}

std::string base64(const std::string& text) {
  // One byte extra for the NUL that EVP_EncodeBlock writes but does not count: "Ann" needs 5 bytes
  // and is then cut to 4.
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  out.resize(size_t(n));
  return out;
}

std::string completeFaxOptions() {
  // Without SenderName the job is a settings error, as SettingsErrorMarksEveryPage in the flow
  // tests shows.
  return "SenderPhoneNumber=0123 RecipientName=" + base64("Ann") + " SenderName=" + base64("Dora");
}

}  // namespace faxtest
