// Fuzz target: faxweave's whole page flow, fed the job's option string and its CUPS raster stream
// (input: options, a zero byte, then the raster), with the colour and JBIG stand-ins.
#include <dlfcn.h>
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FaxFilter.h"

#if !defined(FAXWEAVE_FUZZ_LIBRARY_DIR) || !defined(FAXWEAVE_FUZZ_PPD)
#error "the fuzzer needs the stand-ins' folder and the fax PPD"
#endif

namespace {

int g_stderr = -1;     // the fuzzer's own standard error, where sanitizer reports still go
int g_devNull = -1;    // the filter's status lines and fax stream go here
bool g_quiet = false;  // FUZZ_VERBOSE=1 keeps the filter's status lines

// Sends the filter's status lines (standard error) away for one run; reports keep the real one.
class QuietStatus {
 public:
  QuietStatus() {
    if (g_quiet) ::dup2(g_devNull, 2);
  }
  ~QuietStatus() {
    if (g_quiet) ::dup2(g_stderr, 2);
  }
};

}  // namespace

// libcups 2.4's cupsMarkOptions loses the option array it builds for a "media" option; libcups has
// no frame pointers, so its leaks show as cupsAddOption alone (the filter's own options are freed
// by JobOptions).
extern "C" const char* __lsan_default_suppressions() { return "leak:cupsAddOption\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // libcups sizes its line buffer from the header before the filter can check it (up to 4 GiB,
  // never touched): such an allocation is libcups's, not a fault of the filter. Flags given on the
  // command line come later and win.
  static std::vector<char*> args;
  static char limit[] = "-malloc_limit_mb=4500";
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, limit);
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
  ::setenv("PPD", FAXWEAVE_FUZZ_PPD, 1);
  // The filter loads and unloads its libraries in every run; the fuzzer keeps their coverage
  // counters, so they stay mapped for the whole process.
  for (const char* library : {"/dorvelacl.dylib", "/dorveljbf.dylib"})
    if (!::dlopen((std::string(FAXWEAVE_FUZZ_LIBRARY_DIR) + library).c_str(), RTLD_NOW | RTLD_NODELETE))
      std::abort();
  g_devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ::dup2(g_devNull, 1);  // the fax stream
  g_stderr = ::dup(2);
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(g_stderr)));
  const char* verbose = std::getenv("FUZZ_VERBOSE");
  g_quiet = !(verbose && *verbose == '1');
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  if (end == nullptr) return 0;
  std::string options(reinterpret_cast<const char*>(data), end - data);
  const std::size_t rasterSize = size - (end - data) - 1;

  int raster = ::memfd_create("raster", MFD_CLOEXEC);
  if (raster < 0) std::abort();
  if (rasterSize != 0 && ::write(raster, end + 1, rasterSize) != static_cast<ssize_t>(rasterSize))
    std::abort();
  std::string path = "/proc/self/fd/" + std::to_string(raster);

  std::vector<std::string> args = {"faxweave", "17", "alice", "Report", "1", options, path};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  faxweave::FilterSetup setup;
  setup.libraryFolder = FAXWEAVE_FUZZ_LIBRARY_DIR;
  {
    QuietStatus quiet;
    faxweave::runFilter(static_cast<int>(args.size()), argv.data(), setup);
  }
  std::fflush(stdout);
  ::close(raster);
  return 0;
}
