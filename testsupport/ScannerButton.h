// The simulated scanner with its scan button on a scripted USB bus, for hosts and the main job.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace usb {
class ScriptedBackend;
}
namespace dxlld {
class SimUsbFunction;
}

namespace testsupport {

// A scripted bus made the process's USB backend, holding the simulated scanner and its button.
struct ScannerButtonBus {
  std::shared_ptr<usb::ScriptedBackend> bus;
  std::shared_ptr<dxlld::SimUsbFunction> button;
  std::uint32_t location = 0;
};

// Plugs the scanner at `location` (DXLLD_SIM's location when it names one) with the press scripts
// ("after=1;event=48 44 ...") and USB knobs ("alt=1;stall=1;busy=1"); null with a message when a
// script cannot be read.
std::unique_ptr<ScannerButtonBus> PlugScannerButton(const std::vector<std::string>& presses,
                                                    const std::string& knobs, std::uint32_t location,
                                                    std::string* error);

}  // namespace testsupport
