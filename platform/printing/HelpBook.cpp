// Help books by bundle, registered and shown within the print dialog's process.
#include "printing/HelpBook.h"

#include <cstdio>

#include "core/bundle.h"

namespace printing {
namespace {

// Keeps two lists for the life of the process: the help books registered by bundle path and those
// shown. Registering opens the bundle and appends an entry; showing finds the first entry with
// exactly the same path, copies it to the shown list and prints its name on standard error.
std::vector<HelpBook>& books() {
  static std::vector<HelpBook> b;
  return b;
}

std::vector<HelpBook>& shown() {
  static std::vector<HelpBook> s;
  return s;
}

}  // namespace

Status AHRegisterHelpBook(const std::string& bundlePath) {
  std::shared_ptr<core::Bundle> bundle = core::Bundle::open(bundlePath);
  if (!bundle) return Status::failure("no bundle at " + bundlePath + " to register a help book of");
  std::string name = bundle->infoDictionary().find("CFBundleHelpBookName")
                         ? bundle->infoDictionary().find("CFBundleHelpBookName")->stringValue()
                         : std::string();
  // A bundle whose help book name is missing or empty is listed under its bundle identifier.
  books().push_back({bundlePath, name.empty() ? bundle->bundleIdentifier() : name});
  return {};
}

const std::vector<HelpBook>& registeredHelpBooks() { return books(); }

Status AHGotoHelpBook(const std::string& bundlePath) {
  for (const HelpBook& b : books())
    if (b.bundlePath == bundlePath) {
      shown().push_back(b);
      std::fprintf(stderr, "help: %s\n", b.name.c_str());
      return {};
    }
  return Status::failure("no help book registered for " + bundlePath);
}

const std::vector<HelpBook>& shownHelpBooks() { return shown(); }

}  // namespace printing
