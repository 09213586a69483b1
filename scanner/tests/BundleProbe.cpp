// A loadable module placed inside a bundle, reporting the bundle its code finds through dladdr.
#include "scanner/BundleHelpers.h"

#include <string>

using namespace scanner;

extern "C" __attribute__((visibility("default"))) const char* ProbeBundlePath() {
  static std::string path;
  std::shared_ptr<core::Bundle> bundle = BundleOfLoadedCode();
  path = bundle ? bundle->bundlePath() : std::string();
  return path.c_str();
}
