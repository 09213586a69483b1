// The simulated scanner's button on a scripted bus, configured from press scripts and DXLLD_SIM.
#include "testsupport/ScannerButton.h"

#include <SimConfig.h>
#include <SimUsbFunction.h>
#include <usb/ScriptedBackend.h>

#include <cstdlib>

namespace testsupport {

std::unique_ptr<ScannerButtonBus> PlugScannerButton(const std::vector<std::string>& presses,
                                                    const std::string& knobs, std::uint32_t location,
                                                    std::string* error) {
  std::string why;
  std::vector<dxlld::SimPress> scripted;
  // Scripts and knobs are all parsed before the bus is made, so a bad one leaves the process's USB
  // backend as it was.
  for (const std::string& p : presses)
    if (!dxlld::ParsePress(p, scripted, why)) {
      if (error) *error = why;
      return nullptr;
    }
  dxlld::SimUsbKnobs k;
  if (!dxlld::ParseUsbKnobs(knobs, k, why)) {
    if (error) *error = why;
    return nullptr;
  }
  // The button sits where the simulated driver finds its scanner.
  dxlld::SimConfig config;
  // The variable overrides the argument only when it parses and names a location other than 0;
  // otherwise the caller's location stands and no error is reported.
  if (const char* text = std::getenv(dxlld::kConfigVariable);
      text && dxlld::ParseSimConfig(text, config, why) && config.locationID != 0)
    location = config.locationID;
  auto made = std::make_unique<ScannerButtonBus>();
  made->bus = std::make_shared<usb::ScriptedBackend>();
  made->button = std::make_shared<dxlld::SimUsbFunction>(k);
  made->button->addPresses(scripted);
  made->location = location;
  // The bus and the returned struct share one button object, so the caller can still reach it
  // after plugging. The scanner is plugged before the bus becomes the backend, so it is there from
  // the first look.
  made->bus->plug(dxlld::SimUsbScanner(location, made->button, k));
  usb::setBackend(made->bus);
  return made;
}

}  // namespace testsupport
