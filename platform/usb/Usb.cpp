// The process's USB backend.
#include <mutex>

#include "LibusbBackend.h"
#include "usb/Usb.h"

namespace usb {
namespace {
std::mutex g_backendMutex;
std::shared_ptr<Backend> g_backend;
}  // namespace

std::shared_ptr<Backend> backend() {
  std::lock_guard<std::mutex> lock(g_backendMutex);
  if (!g_backend) g_backend = makeLibusbBackend();
  return g_backend;
}

void setBackend(std::shared_ptr<Backend> newBackend) {
  std::lock_guard<std::mutex> lock(g_backendMutex);
  g_backend = std::move(newBackend);
}

}  // namespace usb
