// Fuzz target: halvor7ICA as an Image Capture client drives it. The input is read as a sequence of
// requests: parameter dictionaries set and got for the selected unit and the scan, messages ('area',
// 'btn?', 'del1' and unknown codes) on the device, an image or a stale object, object indexes, and
// file reads at any offset and length; the device is a scripted USB scanner with the driver stand-in.
#include <sys/sem.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/bundle.h"
#include "halvor7ICA/ModuleMain.h"
#include "halvor7ICA/ScannerLLD.h"
#include "halvor7ICA/UsbManager.h"
#include "halvor7ICA/VirtualScanner.h"
#include "ica/ScriptedClient.h"
#include "usb/ScriptedBackend.h"

#if !defined(HALVOR7ICA_FUZZ_SOURCE_DIR) || !defined(HALVOR7ICA_FUZZ_LIBRARY_DIR)
#error "the fuzzer needs the module's resources and the library stand-ins"
#endif

namespace {

namespace fs = std::filesystem;
using namespace ica;

constexpr std::uint32_t kLocation = 0x14100000;
fs::path g_root;  // the scratch folder: the temporary folder and the only document folder of every run

// Reads the input front to back; past its end every read gives zeros.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool empty() const { return m_at >= m_size; }
  template <typename T>
  T take() {
    T v{};
    std::size_t have = std::min(sizeof v, m_size - std::min(m_at, m_size));
    if (have) std::memcpy(&v, m_data + m_at, have);
    m_at += sizeof v;
    return v;
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size, m_at = 0;
};

const char* const kKeys[] = {
    "device",
    "selectedFunctionalUnitType",
    "userScanArea",
    "functionalUnitProperties",
    "ICAP_XRESOLUTION",
    "ICAP_YRESOLUTION",
    "ICAP_PIXELTYPE",
    "ICAP_BITDEPTH",
    "width",
    "height",
    "offsetX",
    "offsetY",
    "value",
    "current",
    "min",
    "max",
    "feature",
    "vendor features",
    "document folder",
    "document name",
    "document extension",
    "document format",
    "ColorSyncMode",
    "scan mode",
    "progressNotificationWithData",
    "progressNotificationWithScanData",
    "progressNotificationNoData",
    "progressNotificationWithScanDataMaxBandSize",
    "Orientation",
    "oddPageOrientation",
    "evenPageOrientation",
    "unitNumber",
    "type",
    "DPIWidth",
    "DPIHeight",
    "metadata",
    "VF_Invert",
    "tiff",
    "com.apple.ica.raw",
    "ICABonjourServiceNameKey",
    "ICAUserAssignedDeviceNameKey",
};

std::string Text(Input& in) {
  std::uint8_t pick = in.take<std::uint8_t>();
  if (pick < 0xF0) return kKeys[pick % std::size(kKeys)];
  std::string s;
  for (int n = in.take<std::uint8_t>() % 40; n > 0; --n)
    s.push_back(static_cast<char>(in.take<std::uint8_t>()));
  return s;
}

core::Value AnyValue(Input& in, int depth);

core::Dict AnyDict(Input& in, int depth) {
  core::Dict d;
  for (int n = in.take<std::uint8_t>() % 7; n > 0; --n) d.set(Text(in), AnyValue(in, depth + 1));
  return d;
}

core::Value AnyValue(Input& in, int depth) {
  switch (in.take<std::uint8_t>() % (depth < 4 ? 7 : 5)) {
    case 0:
      return core::Value(static_cast<std::int64_t>(in.take<std::int32_t>()));
    case 1:
      return core::Value(static_cast<double>(in.take<std::int16_t>()) /
                         static_cast<double>(1 + in.take<std::uint8_t>()));
    case 2:
      return core::Value(Text(in));
    case 3:
      return core::Value(in.take<std::uint8_t>() % 2 == 1);
    case 4:
      return core::Value(static_cast<long long>(in.take<std::uint8_t>()));
    case 5:
      return core::Value(AnyDict(in, depth));
    default: {
      core::Array a;
      for (int n = in.take<std::uint8_t>() % 4; n > 0; --n) a.push_back(AnyValue(in, depth + 1));
      return core::Value(std::move(a));
    }
  }
}

// The client chooses the folder pages are written to: the fuzzer keeps it inside its scratch folder
// (the folder itself, a missing one, a file, or none), whatever text the input gave.
void KeepDocumentsInside(core::Dict& d, const fs::path& root, int depth = 0) {
  if (depth > 8) return;
  std::vector<std::string> keys;
  for (const auto& item : d) keys.push_back(item.first);
  for (const std::string& key : keys) {
    core::Value* v = d.find(key);
    if (key == "document folder") {
      const std::string choices[] = {root.string(), (root / "missing").string(), (root / "QV 4410").string(),
                                     ""};
      *v = core::Value(choices[v->stringValue().size() % 4]);
    } else if (core::Dict* inner = v->dict()) {
      KeepDocumentsInside(*inner, root, depth + 1);
    } else if (core::Array* array = v->array()) {
      for (core::Value& e : *array)
        if (core::Dict* inner = e.dict()) KeepDocumentsInside(*inner, root, depth + 1);
    }
  }
}

// The module bundle with its resources and the library stand-ins, and the token file.
struct Setup {
  Setup() {
    char tmpl[] = "/tmp/ica-fuzz-XXXXXX";
    root = ::mkdtemp(tmpl);
    const fs::path resources = root / "halvor7ICA.app/Contents/Resources";
    fs::create_directories(resources);
    const fs::path ours = fs::path(HALVOR7ICA_FUZZ_SOURCE_DIR) / "resources/halvor7ICA";
    fs::copy_file(ours / "Info.plist", root / "halvor7ICA.app/Contents/Info.plist");
    for (const auto& entry : fs::directory_iterator(ours / "Resources"))
      fs::create_symlink(entry.path(), resources / entry.path().filename());
    for (const char* library : {"DXLLD.dylib", "halvor7cl.dylib"})
      fs::create_symlink(fs::path(HALVOR7ICA_FUZZ_LIBRARY_DIR) / library, resources / library);
    g_root = root;
    ::setenv("TMPDIR", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    ::setenv("DXLLD_SIM", "adf=1;pages=2", 1);
    core::Bundle::setMain(core::Bundle::open((root / "halvor7ICA.app").string()));
    token = (root / "QV 4410").string();
    halvor7ica::UsbManager::setTockenPath(token);
    halvor7ica::UsbManager::setPause([](double) {});
  }
  ~Setup() {
    if (const int set = ::semget(::ftok(token.c_str(), 'a'), 0, 0); set != -1) ::semctl(set, 0, IPC_RMID);
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
  std::string token;
};

// With FUZZ_VERBOSE set, says what a request answered (to follow an input by hand).
void Trace(const char* what, ICAError rc) {
  static const bool verbose = std::getenv("FUZZ_VERBOSE") != nullptr;
  if (verbose) std::fprintf(stderr, "%s: %d\n", what, static_cast<int>(rc));
}

// Runs the requests of the input against the open device.
void Drive(Input& in, ScriptedClient& client, ScannerObjectInfo* device) {
  std::vector<ScannerObjectInfo> images;  // object infos the client was given (some may be stale)
  for (int sent = 0; !in.empty() && sent < 48; ++sent) {
    client.queueReply(in.take<std::uint8_t>() % 5 == 0 ? userCanceledErr : noErr);
    switch (in.take<std::uint8_t>() % 12) {
      case 0:
      case 1: {
        core::Dict parameters = AnyDict(in, 0);
        KeepDocumentsInside(parameters, g_root);
        client.setParameters(device, in.take<std::uint8_t>() == 0xFF ? nullptr : &parameters);
        break;
      }
      case 2: {
        core::Dict out;
        client.getParameters(device, out, in.take<std::uint8_t>() % 8 != 0);
        break;
      }
      case 3:
      case 4: {
        const OSType types[] = {kICAMessageScannerOverviewSelectedArea, kICAMessageGetLastButtonPressed,
                                kICAMessageDeleteObject, in.take<OSType>()};
        ICD_ScannerSendMessagePB block;
        block.message.messageType = types[in.take<std::uint8_t>() % 4];
        core::Dict area;
        std::vector<std::uint8_t> bytes;
        if (block.message.messageType == kICAMessageScannerOverviewSelectedArea) {
          area = AnyDict(in, 1);
          KeepDocumentsInside(area, g_root);
          block.message.dataPtr = &area;
        } else {
          bytes.resize(in.take<std::uint8_t>() % 16);
          block.message.dataPtr = bytes.empty() ? nullptr : bytes.data();
          block.message.dataSize = static_cast<std::uint32_t>(bytes.size());
        }
        block.message.startByte = in.take<std::uint8_t>();
        block.message.dataType = in.take<std::uint32_t>();
        std::uint8_t on = in.take<std::uint8_t>();
        const ScannerObjectInfo* object = device;
        if (on % 3 == 1 && !images.empty()) object = &images[on % images.size()];
        client.sendMessage(object, block);
        break;
      }
      case 5: {
        ScannerObjectInfo out;
        const std::uint32_t index =
            in.take<std::uint8_t>() < 0xF0 ? in.take<std::uint8_t>() % 4 : in.take<std::uint32_t>();
        const ICAError rc = client.getObjectInfo(device, index, out);
        Trace("object info", rc);
        if (rc == noErr) images.push_back(out);
        break;
      }
      case 6: {
        if (images.empty()) break;
        const ScannerObjectInfo& image = images[in.take<std::uint8_t>() % images.size()];
        std::uint32_t offset =
            in.take<std::uint8_t>() < 0xF0 ? in.take<std::uint16_t>() : in.take<std::uint32_t>();
        std::uint32_t length = in.take<std::uint16_t>() % 8192;
        std::vector<std::uint8_t> buffer(length);
        std::uint32_t asked = length;
        Trace("read", client.readFileData(&image, buffer.empty() ? nullptr : buffer.data(), offset, asked));
        if (asked > length) std::abort();  // a read never claims more than the buffer held
        break;
      }
      case 7:
        client.openSession(device);
        break;
      case 8:
        client.closeSession(device);
        break;
      case 9:
        client.status(device);
        client.periodic(device);
        break;
      case 10:
        Trace("start", client.start(device));  // a scan of what the parameters ask, with the driver stand-in
        break;
      default: {
        core::Dict properties;
        client.addProperties(device, properties);
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  Input in(data, size);
  auto bus = std::make_shared<usb::ScriptedBackend>();
  usb::ScriptedDevice scanner;
  scanner.vendor = halvor7ica::kScannerVendorID;
  scanner.product = halvor7ica::kScannerProductID;
  scanner.locationId = kLocation;
  scanner.interfaces.push_back(usb::ScriptedInterface{});
  bus->plug(std::move(scanner));
  usb::setBackend(bus);
  ica::SetClientScript([&] {
    ScriptedClient client;
    // The spacing between scans passes on a virtual clock, its time file in the scratch folder.
    if (halvor7ica::g_pScannerLLD) {
      auto clock = std::make_shared<double>(1e6);
      halvor7ica::g_pScannerLLD->m_timeFilePath = (setup.root / "ICAOldTime.dat").string();
      halvor7ica::g_pScannerLLD->m_now = [clock] { return *clock; };
      halvor7ica::g_pScannerLLD->m_sleep = [clock](double seconds) { *clock += seconds; };
    }
    ScannerObjectInfo* device = nullptr;
    if (client.openUSB(kLocation, &device) == noErr && device != nullptr) Drive(in, client, device);
    for (ScannerObjectInfo* open : client.devices()) client.close(open);
    return 0;
  });
  char name[] = "halvor7ICA";
  char* argv[] = {name, nullptr};
  halvor7ica::ModuleMain(1, argv);
  ica::SetClientScript(nullptr);
  usb::setBackend(nullptr);
  return 0;
}
