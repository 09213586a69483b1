// The fax filter's job flow: arguments, PPD and options, the page loop, and the end of the job.
#pragma once

#include <csignal>
#include <string>

namespace faxweave {

// Set by the SIGTERM handler; the line and page loops stop on it.
extern volatile sig_atomic_t Canceled;

// Where the filter finds its libraries and writes its output.
struct FilterSetup {
  std::string libraryFolder;  // holds dorvelacl.dylib and dorveljbf.dylib
};

// Runs one fax job as CUPS runs the filter; returns the exit status.
int runFilter(int argc, char** argv, const FilterSetup& setup);

}  // namespace faxweave
