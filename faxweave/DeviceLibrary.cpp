// Loading of the device's libraries by file name.
#include "DeviceLibrary.h"

#include <dlfcn.h>

namespace faxweave {

// Owns one dlopen handle: the constructor opens it with all symbols bound at once, a move hands it
// over and leaves null behind, and the destructor closes whatever is still held.
DeviceLibrary::DeviceLibrary(const std::string& path)
    : m_handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}

DeviceLibrary::~DeviceLibrary() {
  if (m_handle) dlclose(m_handle);
}

DeviceLibrary& DeviceLibrary::operator=(DeviceLibrary&& other) noexcept {
  if (this != &other) {
    if (m_handle) dlclose(m_handle);
    m_handle = other.m_handle;
    other.m_handle = nullptr;
  }
  return *this;
}

void* DeviceLibrary::symbol(const char* name) const { return m_handle ? dlsym(m_handle, name) : nullptr; }

}  // namespace faxweave
