// Fuzz target: the interface-file loader of both façades, fed an interface file as a person may edit it.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "appkit/Nib.h"
#include "appkit/Window.h"
#include "carbon/CarbonWindows.h"
#include "core/bundle.h"
#include "core/plist.h"
#include "ui/Engine.h"

namespace {

namespace fs = std::filesystem;

// A flat bundle folder that holds the interface file of every run, removed when the process ends.
struct Scratch {
  Scratch() {
    char tmpl[] = "/tmp/interface-fuzz-XXXXXX";
    root = ::mkdtemp(tmpl);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::optional<core::Value> file = core::parsePropertyList(bytes);
  if (!file) return 0;

  // AppKit: an owner without outlets takes whatever the file builds, or a refusal with its reason.
  {
    appkit::NibOwner owner;
    appkit::LoadedObjects objects;
    std::string error;
    appkit::loadNibFromValue(*file, "Fuzz", owner, objects, &error);
  }

  // Carbon: every window the file names is made from it and disposed of.
  {
    std::ofstream(scratch.root / "fuzz.ui", std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::shared_ptr<core::Bundle> bundle = core::Bundle::open(scratch.root.string());
    IBNibRef nib = nullptr;
    if (bundle && CreateNibReferenceWithCFBundle(*bundle, "fuzz", &nib) == noErr) {
      const core::Value* windows = file->get("Windows");
      if (windows && windows->array())
        for (const core::Value& w : *windows->array()) {
          WindowRef window = nullptr;
          if (CreateWindowFromNib(nib, w.get("Name") ? w.get("Name")->stringValue() : "", &window) == noErr)
            DisposeWindow(window);
        }
      DisposeNibReference(nib);
    }
  }
  ui::engine().reset();
  return 0;
}
