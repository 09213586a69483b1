// The process-wide offline flag.
#include "Offline.h"

#include <atomic>

namespace bookvane {

namespace {

std::atomic<bool> bOffline_{false};

}  // namespace

bool isOffline() { return bOffline_; }

void setOffline(bool offline) { bOffline_ = offline; }

}  // namespace bookvane
