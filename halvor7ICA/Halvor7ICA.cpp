// The halvor7ICA program: finds its bundle from its own path and runs the module.
#include "halvor7ICA/ModuleMain.h"

#include <core/bundle.h>

#include <climits>
#include <string>

#include <unistd.h>

namespace halvor7ica {
namespace {

// The bundle of a program in <bundle>/Contents/MacOS: its path, or empty.
std::string BundleOfProgram(std::string path) {
  for (int up = 0; up < 3; ++up) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return {};
    path.erase(slash);
  }
  return path;
}

}  // namespace
}  // namespace halvor7ica

int main(int argc, char** argv) {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    const std::string bundle = halvor7ica::BundleOfProgram(std::string(self, static_cast<std::size_t>(n)));
    if (!bundle.empty()) core::Bundle::setMain(core::Bundle::open(bundle));
  }
  return halvor7ica::ModuleMain(argc, argv);
}
