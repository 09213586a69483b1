// Fuzz target: the property lists a person can edit, read as a Preferences file, as a bundle's
// Info.plist and string table, and as a plain property list that must survive a write and re-read.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/bundle.h"
#include "core/defaults.h"
#include "core/plist.h"

namespace {

namespace fs = std::filesystem;

// A private folder for the files of every run, removed when the process ends.
struct Scratch {
  Scratch() {
    char tmpl[] = "/tmp/plist-fuzz-XXXXXX";
    root = ::mkdtemp(tmpl);
    fs::create_directories(root / "Preferences");
    fs::create_directories(root / "Bundle.app/Contents/Resources/English.lproj");
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
};

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Walks every value so that each node of what was decoded is read once.
std::size_t Touch(const core::Value& value, int depth = 0) {
  std::size_t n = value.stringValue().size() + static_cast<std::size_t>(value.intValue() & 1);
  if (depth > 64) return n;
  if (const core::Dict* dict = value.dict())
    for (const auto& item : *dict) n += item.first.size() + Touch(item.second, depth + 1);
  if (const auto* array = value.array())
    for (const core::Value& v : *array) n += Touch(v, depth + 1);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // A property list that decodes is written in a form that reads back and writes the same again.
  if (std::optional<core::Value> value = core::parsePropertyList(bytes)) {
    Touch(*value);
    const std::string xml = core::propertyListXml(*value);
    std::optional<core::Value> again = core::parsePropertyList(xml);
    if (!again || core::propertyListXml(*again) != xml) std::abort();
  }

  // A Preferences file edited by hand: the domain opens with whatever it could read.
  WriteFile(scratch.root / "Preferences/org.example.fuzz.plist", bytes);
  core::PreferencesDomain domain("org.example.fuzz", (scratch.root / "Preferences").string());
  Touch(core::Value(domain.dictionaryRepresentation()));
  domain.stringForKey("Name");
  domain.integerForKey("Count");
  domain.boolForKey("Enabled");

  // Info.plist and string table of a bundle, both taken from the input.
  WriteFile(scratch.root / "Bundle.app/Contents/Info.plist", bytes);
  WriteFile(scratch.root / "Bundle.app/Contents/Resources/English.lproj/Localizable.strings", bytes);
  if (std::shared_ptr<core::Bundle> bundle = core::Bundle::open((scratch.root / "Bundle.app").string())) {
    bundle->bundleIdentifier();
    Touch(core::Value(bundle->infoDictionary()));
    bundle->localized("key");
    bundle->localized("CFBundleName");
  }
  if (std::optional<core::Dict> table = core::parseStringTable(bytes)) Touch(core::Value(*table));
  return 0;
}
