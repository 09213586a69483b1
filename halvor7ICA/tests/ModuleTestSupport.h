// What the module's callback tests share: a module bundle in a temporary folder with its token,
// USB bus and the start run with a client script.
#pragma once

#include "halvor7ICA/ModuleMain.h"
#include "halvor7ICA/UsbManager.h"
#include "halvor7ICA/VirtualScanner.h"

#include <core/bundle.h>
#include <ica/ScriptedClient.h>
#include <testsupport/TestSupport.h>
#include <usb/ScriptedBackend.h>

#include <gtest/gtest.h>

#include <sys/sem.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace halvor7ica {

inline constexpr std::uint32_t kLocation = 0x14100000;

// The device access token's value: 1 free, 0 held.
inline int TokenCount(int semid) { return ::semctl(semid, 0, GETVAL); }

// A module bundle in a temporary folder: the resources of halvor7ICA and the library stand-ins.
class Module : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("SUITE_SOURCE_DIR");
    const char* libraries = std::getenv("DXLLD_LIBRARY_DIR");
    ASSERT_TRUE(source && libraries);
    const std::filesystem::path resources = m_root / "halvor7ICA.app/Contents/Resources";
    std::filesystem::create_directories(resources);
    const std::filesystem::path ours = std::filesystem::path(source) / "resources/halvor7ICA";
    std::filesystem::copy_file(ours / "Info.plist", m_root / "halvor7ICA.app/Contents/Info.plist");
    for (const auto& entry : std::filesystem::directory_iterator(ours / "Resources"))
      std::filesystem::create_symlink(entry.path(), resources / entry.path().filename());
    for (const char* library : {"DXLLD.dylib", "halvor7cl.dylib"})
      std::filesystem::create_symlink(std::filesystem::path(libraries) / library, resources / library);
    core::Bundle::setMain(core::Bundle::open((m_root / "halvor7ICA.app").string()));

    m_tokenFile = (m_root / "QV 4410").string();
    UsbManager::setTockenPath(m_tokenFile);
    UsbManager::setPause([this](double seconds) { m_paused += seconds; });
    m_bus = std::make_shared<usb::ScriptedBackend>();
    usb::setBackend(m_bus);
  }

  void TearDown() override {
    g_buttonListenPeriod = nullptr;
    ica::SetClientScript(nullptr);
    usb::setBackend(nullptr);
    UsbManager::setPause(nullptr);
    UsbManager::setTockenPath("");
    core::Bundle::setMain(nullptr);
    // The set outlives the test; a later file on the same inode would find it.
    if (const int set = ::semget(::ftok(m_tokenFile.c_str(), 'a'), 0, 0); set != -1)
      ::semctl(set, 0, IPC_RMID);
  }

  // Runs the module's start with a client script; the start's result.
  int Run(const std::function<void(ica::ScriptedClient&)>& script,
          std::vector<std::string> args = {"halvor7ICA"}) {
    ica::SetClientScript([&] {
      ica::ScriptedClient client;
      script(client);
      for (ica::ScannerObjectInfo* device : client.devices()) client.close(device);
      return 0;
    });
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return ModuleMain(static_cast<int>(args.size()), argv.data());
  }

  int PlugScanner(std::uint32_t location, std::uint16_t vendor = kScannerVendorID,
                  std::uint16_t product = kScannerProductID) {
    usb::ScriptedDevice device;
    device.vendor = vendor;
    device.product = product;
    device.locationId = location;
    device.interfaces.push_back(usb::ScriptedInterface{});
    device.interfaces.push_back(usb::ScriptedInterface{});  // a device shows once, whatever its interfaces
    return m_bus->plug(std::move(device));
  }

  // A page file of `size` bytes 0, 1, 2 ... announced as an image of the scanner.
  ica::ICAObject AddImage(VirtualScanner& scanner, const std::string& name, std::size_t size) {
    const std::string path = (m_root / name).string();
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i));
    out.close();
    return scanner.addScannedImage(path, 40, 30);
  }

  testsupport::TempFolder m_folder{"ica-module"};
  std::filesystem::path m_root = m_folder.path;
  std::string m_tokenFile;
  double m_paused = 0;
  std::shared_ptr<usb::ScriptedBackend> m_bus;
};

}  // namespace halvor7ica
