// mfd-book: runs the simulated device's address book on a TCP port until it is told to stop.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "book/BookDevice.h"
#include "book/BookProtocol.h"
#include "book/BookRecords.h"
#include "book/BookServer.h"

namespace {

// The text up to the first ":" of `rest`, which keeps what follows it; false without a ":".
bool field(std::string& rest, std::string& out) {
  // Cuts at the first colon, so calls in a row walk through an argument from the left: "7:Ann:012"
  // gives "7", then "Ann", and leaves "012" in rest. Without a colon both strings stay as they
  // were.
  size_t colon = rest.find(':');
  if (colon == std::string::npos) return false;
  out = rest.substr(0, colon);
  rest.erase(0, colon + 1);
  return true;
}

// Puts a record into its slot of a table; false when it does not encode or lies outside the table.
template <typename Record, typename Encode>
bool putRecord(mfd::BookDevice& device, int catalog, size_t slot, const Record& r, Encode encode) {
  // The change is made on a local copy of the whole table and handed back with setTable once the
  // record has encoded, so a refused record leaves the device's table as it was.
  const mfd::TableShape* shape = mfd::shapeOfTable(catalog);
  std::vector<uint8_t> table = device.table(catalog);
  // The null check has to come first because the other two read the shape. The slot and size
  // checks keep the pointer arithmetic below inside the copy.
  if (!shape || slot >= shape->slots || table.size() < shape->size()) return false;
  if (!encode(r, table.data() + slot * shape->recordSize, shape->recordSize)) return false;
  device.setTable(catalog, std::move(table));
  return true;
}

// "ID:NAME:FAX" as a personal entry in the slot of its ID.
bool addPerson(mfd::BookDevice& device, std::string arg) {
  // Two calls of field leave the fax number in arg. It is whatever follows the second colon, so it
  // may contain colons itself.
  std::string id, name;
  if (!field(arg, id) || !field(arg, name)) return false;
  char* end = nullptr;
  long n = std::strtol(id.c_str(), &end, 10);
  // An empty ID makes strtol return 0 with end at the terminator, so the lower bound is what
  // refuses it; trailing letters are caught by the test of *end.
  if (*end != '\0' || n < 1 || n > 99) return false;
  // The empty braces are the e-mail address, which the option has no part for.
  mfd::PersonalRecord r{static_cast<uint8_t>(n), name, {}, arg};
  // IDs count from 1 and slots from 0, so ID 42 goes to slot 41. Giving an ID twice leaves the
  // later entry in the slot.
  return putRecord(device, mfd::kPersonalTable, static_cast<size_t>(n - 1), r, mfd::encodePersonal);
}

// "NAME:ID,ID..." as the fax group of the slot.
bool addFaxGroup(mfd::BookDevice& device, size_t slot, std::string arg) {
  std::string name;
  if (!field(arg, name)) return false;
  mfd::GroupRecord r{1, name, {}};
  // For "2,5" the first pass takes "2" and moves at to 2; the second finds no comma, takes "5" and
  // sets at to the size, which ends the loop. Nothing after the colon means no pass at all and a
  // group without members. A comma at the very end is accepted, an empty item before a comma is
  // not.
  for (size_t at = 0; at < arg.size();) {
    size_t comma = arg.find(',', at);
    std::string member = arg.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    char* end = nullptr;
    long id = std::strtol(member.c_str(), &end, 10);
    // The group record marks its members in 14 bytes of bits, hence the limit of 14 * 8 = 112.
    if (member.empty() || *end != '\0' || id < 1 || id > 112) return false;
    r.members.push_back(static_cast<uint16_t>(id));
    at = comma == std::string::npos ? arg.size() : comma + 1;
  }
  std::sort(r.members.begin(), r.members.end());
  // A slot past the end of the group table is refused inside putRecord, so this also returns false
  // when there are more groups than slots.
  return putRecord(device, mfd::kGroupTable, slot, r, mfd::encodeGroup);
}

int usage() {
  std::fprintf(
      stderr,
      "usage: mfd-book [--address A] [--port P] [--password NNNN] [--locked] [--backup FILE] [--jobs DIR]\n"
      "                [--fault KIND[:COMMAND]]... [--person ID:NAME:FAX]... [--fax-group NAME:ID,ID...]...\n"
      "                [--tables DIR] [--log FILE]\n"
      "  serves the device's address book on A (127.0.0.1) port P (9100) until SIGINT or SIGTERM;\n"
      "  with --jobs, print jobs on that port are stored in DIR/job-NNN/;\n"
      "  --fault (close-mid-reply, stall, book-in-use, wrong-echo, oversized; COMMAND a code such as 0x43,\n"
      "  none: any) makes the next such request misbehave once; several act in the order given;\n"
      "  --person and --fax-group add entries to the book (after the backup), groups in the order given;\n"
      "  with --tables, the four tables are kept in DIR (at start and after each accepted write);\n"
      "  with --log, a line per request (command, token, length) is appended to FILE\n");
  // Returned as the exit status, so main can write "return usage()". Status 2 stands for a bad
  // command line, 1 for a backup, folder, log or server that failed.
  return 2;
}

// "KIND[:COMMAND]" as a fault; false when it names none.
bool parseFault(const std::string& text, mfd::Fault& fault, uint8_t& command) {
  const size_t colon = text.find(':');
  // Without a colon the count is npos, and substr then takes the whole text as the kind.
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
  // Zero means that the fault fits any command, which is why an explicit code of 0 is refused
  // further down.
  command = 0;
  if (colon == std::string::npos) return true;
  const std::string code = text.substr(colon + 1);
  char* end = nullptr;
  // Base 0 lets strtol read the prefix: "0x43" and "67" both give command 67.
  const long value = std::strtol(code.c_str(), &end, 0);
  if (code.empty() || *end != '\0' || value < 1 || value > 255) return false;
  command = static_cast<uint8_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string address = "127.0.0.1", backup, jobs, tables, log;
  // Collected here and added after the loop, so that the backup is loaded first wherever its
  // option stands on the command line.
  std::vector<std::string> people, groups;
  long port = 9100;
  // Declared before the server, so it is destroyed after it.
  mfd::BookDevice device;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An option that lacks its value fails its own test and falls through to the usage text at the
    // end of the chain.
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
    } else if (arg == "--person" && hasValue) {
      people.push_back(argv[++i]);
    } else if (arg == "--fax-group" && hasValue) {
      groups.push_back(argv[++i]);
    } else if (arg == "--fault" && hasValue) {
      mfd::Fault fault{};
      uint8_t command = 0;
      if (!parseFault(argv[++i], fault, command)) return usage();
      device.injectFault(fault, command);
    } else if (arg == "--tables" && hasValue) {
      tables = argv[++i];
    } else if (arg == "--log" && hasValue) {
      log = argv[++i];
    } else {
      return usage();
    }
  }
  std::string error;
  // Has to run before the people and groups are added, since they are meant to go on top of the
  // backup's entries.
  if (!backup.empty() && !device.loadBackup(backup, error)) {
    std::fprintf(stderr, "mfd-book: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& p : people)
    if (!addPerson(device, p)) {
      std::fprintf(stderr, "mfd-book: --person %s is not ID:NAME:FAX\n", p.c_str());
      return 2;
    }
  // The position on the command line is the slot: the first group takes slot 0 and replaces what
  // the backup put there.
  for (size_t g = 0; g < groups.size(); ++g)
    if (!addFaxGroup(device, g, groups[g])) {
      std::fprintf(stderr, "mfd-book: --fax-group %s is not NAME:ID,ID...\n", groups[g].c_str());
      return 2;
    }
  // The table folder starts with the book as built above.
  if ((!tables.empty() && !device.setTableFolder(tables, error)) ||
      (!log.empty() && !device.setRequestLog(log, error))) {
    std::fprintf(stderr, "mfd-book: %s\n", error.c_str());
    return 1;
  }

  // Wait for the stop signals synchronously, so no handler runs inside the server's threads.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Must come before the server starts. New threads inherit the mask of the thread that creates
  // them, and a thread with these signals unblocked could receive one and end the process by its
  // default action.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  mfd::BookServer server(device, address, static_cast<uint16_t>(port));
  server.setJobFolder(jobs);
  if (!server.start(error)) {
    std::fprintf(stderr, "mfd-book: %s\n", error.c_str());
    return 1;
  }
  std::printf("mfd-book: address book on %s port %ld\n", address.c_str(), port);
  // Standard output is buffered when it goes to a pipe or file; without the flush a program
  // waiting for this line would not see it while main sleeps below.
  std::fflush(stdout);
  int signal = 0;
  // A blocked signal stays pending, so one that arrived during the start is still picked up here.
  sigwait(&stopSignals, &signal);
  server.stop();
  return 0;
}
