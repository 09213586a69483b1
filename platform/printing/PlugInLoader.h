// Loading of print-dialog extension bundles from the host's plug-in folder.
#pragma once

#include <memory>
#include <string>

#include "printing/PDE.h"

namespace printing {

// A loaded plug-in: its bundle, its library and its principal object, unloaded in that order's reverse.
class LoadedPlugIn {
 public:
  LoadedPlugIn() = default;
  ~LoadedPlugIn();
  LoadedPlugIn(LoadedPlugIn&& other) noexcept;
  LoadedPlugIn& operator=(LoadedPlugIn&& other) noexcept;
  LoadedPlugIn(const LoadedPlugIn&) = delete;
  LoadedPlugIn& operator=(const LoadedPlugIn&) = delete;

  bool loaded() const { return m_plugIn != nullptr; }
  PDEPlugIn& plugIn() const { return *m_plugIn; }
  const std::shared_ptr<core::Bundle>& bundle() const { return m_bundle; }

 private:
  friend Status loadPlugIn(const std::string&, const std::string&, LoadedPlugIn&);
  void reset();

  void* m_library = nullptr;
  std::shared_ptr<core::Bundle> m_bundle;
  std::unique_ptr<PDEPlugIn> m_plugIn;
};

// Whether a PPD's extension name is a bare bundle name ("faxdeck.plugin"): no "/", no leading ".".
bool isBarePlugInName(const std::string& name);

// Loads the bundle `name` from `folder`: Info.plist, its executable with dlopen(RTLD_NOW | RTLD_LOCAL),
// the factory, the principal class (NSPrincipalClass), initWithBundle.
Status loadPlugIn(const std::string& folder, const std::string& name, LoadedPlugIn& out);

}  // namespace printing
