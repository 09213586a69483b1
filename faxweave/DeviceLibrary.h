// A device library loaded by file name, closed when the object goes.
#pragma once

#include <string>

namespace faxweave {

// One dlopen'd library with local symbol scope; null when it could not be loaded.
class DeviceLibrary {
 public:
  DeviceLibrary() = default;
  explicit DeviceLibrary(const std::string& path);
  ~DeviceLibrary();
  DeviceLibrary(DeviceLibrary&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
  DeviceLibrary& operator=(DeviceLibrary&& other) noexcept;
  DeviceLibrary(const DeviceLibrary&) = delete;
  DeviceLibrary& operator=(const DeviceLibrary&) = delete;

  bool loaded() const { return m_handle != nullptr; }
  // Resolves one entry point into `proc`; false when the library does not export it.
  template <typename Proc>
  bool resolve(const char* name, Proc& proc) const {
    void* address = symbol(name);
    proc = reinterpret_cast<Proc>(address);
    return address != nullptr;
  }

 private:
  void* symbol(const char* name) const;
  void* m_handle = nullptr;
};

}  // namespace faxweave
