// mfd-book: runs the simulated device's address book on a TCP port until it is told to stop.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "book/BookDevice.h"
#include "book/BookServer.h"

namespace {

int usage() {
  std::fprintf(
      stderr,
      "usage: mfd-book [--address A] [--port P] [--password NNNN] [--locked] [--backup FILE] [--jobs DIR]\n"
      "                [--tables DIR] [--log FILE]\n"
      "  serves the device's address book on A (127.0.0.1) port P (9100) until SIGINT or SIGTERM;\n"
      "  with --jobs, print jobs on that port are stored in DIR/job-NNN/;\n"
      "  with --tables, the four tables are kept in DIR (at start and after each accepted write);\n"
      "  with --log, a line per request (command, token, length) is appended to FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string address = "127.0.0.1", backup, jobs, tables, log;
  long port = 9100;
  mfd::BookDevice device;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--address" && hasValue) {
      address = argv[++i];
    } else if (arg == "--port" && hasValue) {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 1 || port > 65535) return usage();
    } else if (arg == "--password" && hasValue) {
      device.setPassword(std::string(argv[++i]));
    } else if (arg == "--locked") {
      device.setLocked(true);
    } else if (arg == "--backup" && hasValue) {
      backup = argv[++i];
    } else if (arg == "--jobs" && hasValue) {
      jobs = argv[++i];
    } else if (arg == "--tables" && hasValue) {
      tables = argv[++i];
    } else if (arg == "--log" && hasValue) {
      log = argv[++i];
    } else {
      return usage();
    }
  }
  std::string error;
  if ((!backup.empty() && !device.loadBackup(backup, error)) ||
      (!tables.empty() && !device.setTableFolder(tables, error)) ||
      (!log.empty() && !device.setRequestLog(log, error))) {
    std::fprintf(stderr, "mfd-book: %s\n", error.c_str());
    return 1;
  }

  // Wait for the stop signals synchronously, so no handler runs inside the server's threads.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  mfd::BookServer server(device, address, static_cast<uint16_t>(port));
  server.setJobFolder(jobs);
  if (!server.start(error)) {
    std::fprintf(stderr, "mfd-book: %s\n", error.c_str());
    return 1;
  }
  std::printf("mfd-book: address book on %s port %ld\n", address.c_str(), port);
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.stop();
  return 0;
}
