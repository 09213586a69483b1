// The scanner's interface as the button listener opens it: device match, interrupt pipe, stall clear.
#include "halvor7ICA/ButtonListen.h"
#include "halvor7ICA/UsbManager.h"

namespace halvor7ica {

namespace {

// Upper bound for the pipe search once Open has switched to alternate setting 1, where it does not
// ask for the endpoint count again.
constexpr std::uint8_t kMaxAlternatePipes = 13;
// Pipe numbers start at 1 and stay far below this value, so it can mark an interface without an
// interrupt IN pipe.
constexpr std::uint8_t kNoPipe = 255;

// The first interrupt IN pipe among 1..count.
std::uint8_t FindInterruptPipe(usb::USBInterface& interface, std::uint8_t count) {
  // Pipe 0 is the default control pipe, so the search starts at 1. A pipe whose properties cannot
  // be read is passed over, which lets count exceed the pipes that exist.
  for (std::uint8_t pipe = 1; pipe <= count; ++pipe) {
    usb::PipeProperties p;
    if (interface.GetPipeProperties(pipe, p) == usb::kIOReturnSuccess && p.direction == usb::kUSBIn &&
        p.transferType == usb::kUSBInterrupt)
      return pipe;
  }
  return kNoPipe;
}

}  // namespace

CUsbDevice::~CUsbDevice() { Close(); }

bool CUsbDevice::Open(std::uint32_t& locationID, const std::atomic<bool>* terminate) {
  Close();
  std::shared_ptr<usb::Backend> bus = usb::backend();
  if (!bus) return false;
  for (usb::ServiceRef service : bus->matchingDevices()) {
    // The flag is looked at once per device, before that device is opened; stopping here leaves
    // m_interface null, so Open returns false.
    if (terminate && terminate->load()) break;
    std::unique_ptr<usb::USBDevice> device = bus->createDevice(service);
    // Only an exclusive open counts: a device another client holds is skipped.
    if (!device || device->USBDeviceOpen() != usb::kIOReturnSuccess) continue;
    std::uint32_t found = 0;
    std::uint16_t vendor = 0, product = 0;
    // With kAnyScannerLocation the vendor and product decide; with a given location only the
    // location is compared, not the identity.
    bool match = device->GetLocationID(found) == usb::kIOReturnSuccess;
    if (match && locationID == kAnyScannerLocation)
      match = device->GetDeviceVendor(vendor) == usb::kIOReturnSuccess &&
              device->GetDeviceProduct(product) == usb::kIOReturnSuccess && vendor == kScannerVendorID &&
              product == kScannerProductID;
    else
      match = match && found == locationID;
    if (!match) {
      device->USBDeviceClose();
      continue;
    }
    for (usb::ServiceRef ref : bus->interfacesOfDevice(service)) {
      std::unique_ptr<usb::USBInterface> interface = bus->createInterface(ref);
      std::uint8_t number = 0xFF;
      if (!interface || interface->GetInterfaceNumber(number) != usb::kIOReturnSuccess || number != 0)
        continue;
      // Another client's exclusive access still leaves the interface usable for reading.
      const usb::IOReturn opened = interface->USBInterfaceOpen();
      if (opened != usb::kIOReturnSuccess && opened != usb::kIOReturnExclusiveAccess) continue;
      std::uint8_t endpoints = 0;
      interface->GetNumEndpoints(endpoints);
      std::uint8_t pipe = kNoPipe;
      // A current setting without endpoints has no pipe to read, so alternate setting 1 is
      // selected and its pipes are searched instead.
      if (endpoints > 0)
        pipe = FindInterruptPipe(*interface, endpoints);
      else if (interface->SetAlternateInterface(1) == usb::kIOReturnSuccess)
        pipe = FindInterruptPipe(*interface, kMaxAlternatePipes);
      std::shared_ptr<usb::EventLoop> loop = usb::EventLoop::current();
      if (interface->CreateInterfaceAsyncEventSource(loop) != usb::kIOReturnSuccess) {
        interface->USBInterfaceClose();
        continue;
      }
      // The interface is kept even when pipe is kNoPipe: Open then succeeds, but ReadPushButton
      // answers kIOReturnNoDevice.
      m_interface = std::move(interface);
      m_pipe = pipe;
      m_source = std::move(loop);
      break;
    }
    device->USBDeviceClose();  // the interface stays open
    if (m_interface) {
      if (locationID == kAnyScannerLocation) locationID = found;
      break;
    }
  }
  return m_interface != nullptr;
}

// The read is asynchronous, so the buffer must stay valid until the completion has run.
usb::IOReturn CUsbDevice::ReadPushButton(std::uint8_t* buffer, std::uint32_t size,
                                         usb::AsyncCompletion completion) {
  if (!buffer || size == 0) return usb::kIOReturnBadArgument;
  if (!m_interface || m_pipe == kNoPipe) return usb::kIOReturnNoDevice;
  return m_interface->ReadPipeAsync(m_pipe, buffer, size, std::move(completion));
}

void CUsbDevice::ClearEndpointStall() {
  if (!m_interface || m_pipe == kNoPipe) return;
  usb::PipeProperties p;
  if (m_interface->GetPipeProperties(m_pipe, p) != usb::kIOReturnSuccess) return;
  // CLEAR_FEATURE(ENDPOINT_HALT) to the endpoint on the default pipe, then the host's side.
  usb::IOUSBDevRequest request;
  request.bmRequestType = 0x02;
  request.bRequest = 1;
  request.wValue = 0;
  // The endpoint address has the direction in bit 7: endpoint 1 IN gives 0x81, endpoint 1 OUT
  // gives 0x01.
  request.wIndex = static_cast<std::uint16_t>(p.number | (p.direction == usb::kUSBIn ? 0x80 : 0));
  if (m_interface->ControlRequest(0, request) == usb::kIOReturnSuccess) m_interface->ClearPipeStall(m_pipe);
}

// The interface is closed before the event loop is let go. Repeated calls do no harm, which Open
// and the destructor rely on.
void CUsbDevice::Close() {
  if (m_interface) m_interface->USBInterfaceClose();
  m_interface.reset();
  m_source.reset();
  m_pipe = kNoPipe;
}

}  // namespace halvor7ica
