// What the scanner object's tests share: dictionaries written inline and a bundle in a temporary folder.
#pragma once

#include <core/bundle.h>
#include <core/value.h>
#include <testsupport/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <utility>

namespace halvor7ica {

// A dictionary from its entries, in order.
inline core::Dict D(std::initializer_list<std::pair<const char*, core::Value>> items) {
  core::Dict d;
  for (const auto& [k, v] : items) d.set(k, v);
  return d;
}

// A bundle folder in a temporary place: "Contents" is the module's resources, or a folder of its own.
class TemporaryBundle {
 public:
  ~TemporaryBundle() { core::Bundle::setMain(nullptr); }  // before the folder goes
  // The module's own resources, as the built bundle holds them.
  void useModuleResources() {
    const char* source = std::getenv("SUITE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::filesystem::create_symlink(std::filesystem::path(source) / "resources/halvor7ICA",
                                    m_root / "Contents");
    install();
  }
  // A bundle holding only the named resource files, copied from the module's resources.
  void useOnly(std::initializer_list<const char*> files) {
    const char* source = std::getenv("SUITE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::filesystem::create_directories(m_root / "Contents/Resources");
    for (const char* file : files)
      std::filesystem::copy_file(std::filesystem::path(source) / "resources/halvor7ICA/Resources" / file,
                                 m_root / "Contents/Resources" / file);
    install();
  }
  std::filesystem::path resources() const { return m_root / "Contents/Resources"; }
  void install() { core::Bundle::setMain(core::Bundle::open(m_root.string())); }

 private:
  testsupport::TempFolder m_folder{"vscanner"};
  std::filesystem::path m_root = m_folder.path;
};

}  // namespace halvor7ica
