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
      "                [--fault KIND[:COMMAND]]...\n"
      "  serves the device's address book on A (127.0.0.1) port P (9100) until SIGINT or SIGTERM;\n"
      "  with --jobs, print jobs on that port are stored in DIR/job-NNN/;\n"
      "  --fault (close-mid-reply, stall, book-in-use, wrong-echo, oversized; COMMAND a code such as 0x43,\n"
      "  none: any) makes the next such request misbehave once; several act in the order given\n");
  return 2;
}

// "KIND[:COMMAND]" as a fault; false when it names none.
bool parseFault(const std::string& text, mfd::Fault& fault, uint8_t& command) {
  const size_t colon = text.find(':');
  const std::string kind = text.substr(0, colon);
  static const std::pair<const char*, mfd::Fault> kKinds[] = {{"close-mid-reply", mfd::Fault::CloseMidReply},
                                                              {"stall", mfd::Fault::Stall},
                                                              {"book-in-use", mfd::Fault::BookInUse},
                                                              {"wrong-echo", mfd::Fault::WrongEcho},
                                                              {"oversized", mfd::Fault::OversizedLength}};
  bool known = false;
  for (const auto& [name, f] : kKinds)
    if (kind == name) {
      fault = f;
      known = true;
    }
  if (!known) return false;
  command = 0;
  if (colon == std::string::npos) return true;
  const std::string code = text.substr(colon + 1);
  char* end = nullptr;
  const long value = std::strtol(code.c_str(), &end, 0);
  if (code.empty() || *end != '\0' || value < 1 || value > 255) return false;
  command = static_cast<uint8_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string address = "127.0.0.1", backup, jobs;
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
    } else if (arg == "--fault" && hasValue) {
      mfd::Fault fault;
      uint8_t command = 0;
      if (!parseFault(argv[++i], fault, command)) return usage();
      device.injectFault(fault, command);
    } else {
      return usage();
    }
  }
  std::string error;
  if (!backup.empty() && !device.loadBackup(backup, error)) {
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
