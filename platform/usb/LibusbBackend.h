// The backend over libusb-1.0, for the machine's real bus.
#pragma once

#include <memory>

#include "usb/Usb.h"

namespace usb {

// Makes the machine's bus backend; one that finds nothing when libusb cannot start.
std::shared_ptr<Backend> makeLibusbBackend();

}  // namespace usb
