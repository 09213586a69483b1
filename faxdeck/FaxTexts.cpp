// The plug-in's own bundle and texts.
#include "faxdeck/FaxTexts.h"

#include <mutex>

#include "faxdeck/PDEHelpers.h"

namespace faxdeck {

// Finds the plug-in's bundle from the recorded path and reads texts from it. The bundle is kept
// under a lock until the path changes, so callers on different threads share it; a failed opening
// is tried again at the next call.
std::shared_ptr<const core::Bundle> pluginBundle() {
  static std::mutex lock;
  static std::string openedPath;
  static std::shared_ptr<const core::Bundle> bundle;
  std::lock_guard<std::mutex> guard(lock);
  const std::string path = getBPath();
  if (path.empty()) return nullptr;
  if (path != openedPath || !bundle) {
    bundle = core::Bundle::open(path);
    openedPath = path;
  }
  return bundle;
}

std::string msg(std::string_view key) {
  std::shared_ptr<const core::Bundle> b = pluginBundle();
  return b ? b->localized(key, "msg") : std::string(key);
}

std::string hostText(std::string_view key) { return core::localized(key); }

}  // namespace faxdeck
