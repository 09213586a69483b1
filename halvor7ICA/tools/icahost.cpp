// A scripted Image Capture host: runs halvor7ICA's module from its bundle and scans one flatbed page.
//   icahost BUNDLE FOLDER [--type rgb|gray|bw] [--dpi N] [--format png|tiff|jpeg|bmp] [--location ID]
// The page goes to FOLDER as "scan.<extension>"; one line per page and a summary go to standard output.
// Button mode, with one or more --press SCRIPT ("after=1;event=48 44 01 01 04 02 00 00 00 01 00 01"):
// the simulated scanner's USB function is plugged into a scripted bus at DXLLD_SIM's location with the
// presses (and --usb KNOBS), the module opens it and runs one periodic task per press, and the files
// the button scans left in the agent's folder (FOLDER is not used) are listed with their pixel sizes.
#include "halvor7ICA/ModuleMain.h"
#include "halvor7ICA/PushScanEvent.h"

#include <SimConfig.h>
#include <SimUsbFunction.h>
#include <core/defaults.h>
#include <core/folders.h>
#include <usb/ScriptedBackend.h>

#include <filesystem>
#include <set>

#include <core/bundle.h>
#include <ica/ScriptedClient.h>
#include <imageio/ImageIO.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace ica;

namespace {

struct Options {
  std::string bundle, folder;
  int pixelType = 2;
  double dpi = 150;
  std::string format = std::string(imageio::kUTTypePNG);
  std::uint32_t location = 0x14100000;   // where the simulated scanner sits on the bus
  std::vector<dxlld::SimPress> presses;  // button mode when any
  dxlld::SimUsbKnobs knobs;
};

bool Parse(int argc, char** argv, Options& o) {
  if (argc < 3) return false;
  o.bundle = argv[1];
  o.folder = argv[2];
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--type") {
      o.pixelType = value == "bw" ? 0 : value == "gray" ? 1 : value == "rgb" ? 2 : -1;
      if (o.pixelType < 0) return false;
    } else if (key == "--dpi") {
      o.dpi = std::atof(value.c_str());
    } else if (key == "--format") {
      const std::string types[] = {std::string(imageio::kUTTypePNG), std::string(imageio::kUTTypeTIFF),
                                   std::string(imageio::kUTTypeJPEG), std::string(imageio::kUTTypeBMP)};
      o.format.clear();
      for (const std::string& t : types)
        if (imageio::PreferredFilenameExtension(t) == value || (value == "tif" && t == imageio::kUTTypeTIFF))
          o.format = t;
      if (o.format.empty()) return false;
    } else if (key == "--location") {
      o.location = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 0));
    } else if (key == "--press" || key == "--usb") {
      std::string error;
      const bool ok = key == "--press" ? dxlld::ParsePress(value, o.presses, error)
                                       : dxlld::ParseUsbKnobs(value, o.knobs, error);
      if (!ok) {
        std::fprintf(stderr, "icahost: %s\n", error.c_str());
        return false;
      }
    } else {
      return false;
    }
  }
  return (argc - 3) % 2 == 0 && o.dpi > 0;
}

core::Dict Capability(double value) {
  core::Dict d;
  d.set("value", value);
  return d;
}

std::string Text(const core::Dict& d, std::string_view key) {
  const core::Value* v = d.find(key);
  return v && v->string() ? *v->string() : std::string();
}

// The client's road: open the scanner, a session, the parameters, one scan; 0 when a page file came.
int Run(const Options& o, ica::ScriptedClient& client) {
  ScannerObjectInfo* device = nullptr;
  if (ICAError e = client.openUSB(o.location, &device); e != noErr) {
    std::printf("open failed: %d\n", e);
    return 1;
  }
  client.openSession(device);
  core::Dict area;
  area.set("ICAP_PIXELTYPE", Capability(o.pixelType));
  area.set("ICAP_XRESOLUTION", Capability(o.dpi));
  area.set("ICAP_YRESOLUTION", Capability(o.dpi));
  area.set("progressNotificationNoData", true);
  area.set("document folder", o.folder);
  area.set("document name", "scan");
  area.set("document format", o.format);
  area.set("document extension", imageio::PreferredFilenameExtension(o.format));
  core::Dict parameters;
  parameters.set("userScanArea", area);
  client.setParameters(device, &parameters);
  const ICAError result = client.start(device);

  int bands = 0, pages = 0, failures = 0;
  for (const core::Dict& n : client.notifications()) {
    const std::string type = Text(n, kICANotificationTypeKey);
    if (type == kICANotificationTypeScanProgressStatus) ++bands;
    if (type == kICANotificationTypeDeviceStatusError) {
      ++failures;
      std::printf("error %s\n", Text(n, kICANotificationSubTypeKey).c_str());
    }
    if (type != kICANotificationTypeScannerPageDone) continue;
    const std::string path = Text(n, kICANotificationScannerDocumentNameKey);
    std::unique_ptr<imageio::ImageSource> source = imageio::ImageSource::createWithURL(path);
    std::optional<core::Dict> properties = source ? source->copyPropertiesAtIndex(0) : std::nullopt;
    if (!properties) continue;
    ++pages;
    std::printf("page %d: %s, %lld x %lld\n", pages, path.c_str(),
                static_cast<long long>(properties->find("PixelWidth")->intValue()),
                static_cast<long long>(properties->find("PixelHeight")->intValue()));
  }
  client.closeSession(device);
  client.close(device);
  std::printf("%d page(s) in %d band notifications, scan result %d\n", pages, bands, result);
  return result == noErr && pages == 1 && failures == 0 ? 0 : 1;
}

// The folder the button scan writes to, as the module chooses it.
std::string ButtonFolder() {
  core::PreferencesDomain agent(halvor7ica::kScanButtonAgentDomain, core::preferencesFolder());
  const std::string dest = agent.stringForKey(halvor7ica::kDestPathKey);
  std::error_code ec;
  return std::filesystem::is_directory(dest, ec) ? dest : core::joinPath(core::homeFolder(), "Desktop");
}

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file()) files.insert(entry.path().string());
  return files;
}

// Button mode: one periodic task per press; 0 when every press left a file.
int RunButton(const Options& o, ica::ScriptedClient& client) {
  ScannerObjectInfo* device = nullptr;
  if (ICAError e = client.openUSB(o.location, &device); e != noErr) {
    std::printf("open failed: %d\n", e);
    return 1;
  }
  const std::string folder = ButtonFolder();
  const std::set<std::string> before = FilesIn(folder);
  for (std::size_t i = 0; i < o.presses.size(); ++i) client.periodic(device);
  client.close(device);
  int files = 0;
  for (const std::string& path : FilesIn(folder)) {
    if (before.count(path)) continue;
    ++files;
    std::unique_ptr<imageio::ImageSource> source = imageio::ImageSource::createWithURL(path);
    std::optional<core::Dict> properties = source ? source->copyPropertiesAtIndex(0) : std::nullopt;
    if (properties)
      std::printf("file: %s %lld x %lld\n", path.c_str(),
                  static_cast<long long>(properties->find("PixelWidth")->intValue()),
                  static_cast<long long>(properties->find("PixelHeight")->intValue()));
    else
      std::printf("file: %s\n", path.c_str());
  }
  std::printf("%d file(s) from %zu press(es) in %s\n", files, o.presses.size(), folder.c_str());
  return files > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: icahost BUNDLE FOLDER [--type rgb|gray|bw] [--dpi N] "
                 "[--format png|tiff|jpeg|bmp] [--location ID] [--press SCRIPT ...] [--usb KNOBS]\n");
    return 2;
  }
  std::shared_ptr<core::Bundle> bundle = core::Bundle::open(o.bundle);
  if (!bundle) {
    std::fprintf(stderr, "icahost: no bundle at %s\n", o.bundle.c_str());
    return 2;
  }
  core::Bundle::setMain(bundle);
  ica::ScriptedClient client;
  int status = 1;
  std::shared_ptr<dxlld::SimUsbFunction> button;
  if (!o.presses.empty()) {
    // The scanner on a scripted bus at the simulated driver's own location.
    dxlld::SimConfig config;
    std::string error;
    if (const char* text = std::getenv(dxlld::kConfigVariable)) dxlld::ParseSimConfig(text, config, error);
    if (config.locationID != 0) o.location = config.locationID;
    auto bus = std::make_shared<usb::ScriptedBackend>();
    button = std::make_shared<dxlld::SimUsbFunction>(o.knobs);
    button->addPresses(o.presses);
    bus->plug(dxlld::SimUsbScanner(o.location, button, o.knobs));
    usb::setBackend(bus);
  }
  ica::SetClientScript([&] {
    status = o.presses.empty() ? Run(o, client) : RunButton(o, client);
    return status;
  });
  char name[] = "halvor7ICA";
  char* moduleArgv[] = {name, nullptr};
  const int result = halvor7ica::ModuleMain(1, moduleArgv);
  if (result != 0 && status == 0) status = 1;
  if (result == kICAInvalidSessionErr)
    std::fprintf(stderr, "icahost: the module could not load its libraries\n");
  return status;
}
