// Plug-in bundles: <name>.plugin/Contents/{Info.plist,MacOS/<exe>,Resources}, loaded privately.
#include "printing/PlugInLoader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "core/bundle.h"

namespace printing {

// Loads a plug-in bundle in steps: check the names, read Info.plist, open the library, have its
// factory make the principal object, then hand that object its bundle. A LoadedPlugIn owns the
// results, and its reset is the single way they are released, from the destructor, a move or a
// failed load.
LoadedPlugIn::~LoadedPlugIn() { reset(); }

LoadedPlugIn::LoadedPlugIn(LoadedPlugIn&& other) noexcept { *this = std::move(other); }

LoadedPlugIn& LoadedPlugIn::operator=(LoadedPlugIn&& other) noexcept {
  if (this != &other) {
    reset();
    // Nulling the source's handle leaves one owner, so the library is not closed a second time
    // when the source is destroyed.
    m_library = std::exchange(other.m_library, nullptr);
    m_bundle = std::move(other.m_bundle);
    m_plugIn = std::move(other.m_plugIn);
  }
  return *this;
}

void LoadedPlugIn::reset() {
  // The object's code lives in the library: it goes first.
  m_plugIn.reset();
  if (m_library) dlclose(m_library);
  m_library = nullptr;
  m_bundle.reset();
}

// Applied to the bundle name and to its executable, so that neither "../x" nor ".." can lead out
// of the folder it is joined to.
bool isBarePlugInName(const std::string& name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos;
}

namespace {

// A missing key and a value that is not a string both give an empty text, which loadPlugIn then
// reports as a failure.
std::string infoText(const core::Bundle& bundle, const char* key) {
  const core::Value* value = bundle.objectForInfoDictionaryKey(key);
  const std::string* text = value ? value->string() : nullptr;
  return text ? *text : std::string();
}

}  // namespace

Status loadPlugIn(const std::string& folder, const std::string& name, LoadedPlugIn& out) {
  // Whatever out held is unloaded first, so after any failure it is empty.
  out.reset();
  if (!isBarePlugInName(name)) return Status::failure("plug-in name \"" + name + "\" is not a bare name");
  const std::string path = folder + "/" + name;
  struct stat info {};
  if (stat((path + "/Contents/Info.plist").c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return Status::failure("plug-in " + path + " has no Contents/Info.plist");
  std::shared_ptr<core::Bundle> bundle = core::Bundle::open(path);
  if (!bundle) return Status::failure("plug-in " + path + " is not a bundle");
  const std::string exe = infoText(*bundle, "CFBundleExecutable");
  const std::string principal = infoText(*bundle, "NSPrincipalClass");
  if (!isBarePlugInName(exe))
    return Status::failure("plug-in " + path + " names no usable CFBundleExecutable");
  if (principal.empty()) return Status::failure("plug-in " + path + " names no NSPrincipalClass");

  const std::string library = path + "/Contents/MacOS/" + exe;
  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps one
  // plug-in's symbols from resolving another's.
  out.m_library = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!out.m_library) {
    const char* why = dlerror();
    return Status::failure("cannot load " + library + ": " + (why ? why : "unknown error"));
  }
  auto factory = reinterpret_cast<PDEPlugInFactoryProc>(dlsym(out.m_library, PDE_PLUGIN_FACTORY_SYMBOL));
  if (!factory) {
    out.reset();
    return Status::failure(library + " exports no " PDE_PLUGIN_FACTORY_SYMBOL);
  }
  out.m_plugIn.reset(factory(principal.c_str()));
  if (!out.m_plugIn) {
    out.reset();
    return Status::failure(library + " has no class \"" + principal + "\"");
  }
  out.m_bundle = bundle;
  if (!out.m_plugIn->initWithBundle(bundle)) {
    out.reset();
    return Status::failure(principal + " refused its bundle " + path);
  }
  return {};
}

}  // namespace printing
