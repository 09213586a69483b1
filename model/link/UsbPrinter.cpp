// Finding the queue's printer interface by device ID and serial, and moving bytes on its bulk pipes.
#include "link/UsbPrinter.h"

#include "core/text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "link/DeviceUri.h"

namespace model {

using namespace usb;

namespace {

// Finds a printing-class interface whose device ID, and serial when the URI gives one, match the
// queue, then moves bytes on its bulk pipes. openPrinter splits the URI and walks the candidates
// on the bus; compareInterface and compareDevice check identity, and dealWithPipes records the
// pipe numbers. The first candidate to pass is moved into intfPrinter, which being non-null is
// what open means. A rejected one is closed and its pipe numbers are wiped before the next is
// tried. Reads and writes depend on those fields, so they answer no-device until an open has
// succeeded.
constexpr uint32_t kDeviceIdRoom = 1024;
constexpr uint32_t kSerialRoom = 256;

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 0x7F are where char is signed. The length never changes, so an offset found in the
// lowered text also fits the original.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// UTF-16LE code units to UTF-8; unpaired surrogates become U+FFFD.
std::string fromUtf16(const uint8_t* p, size_t units) {
  // A valid pair is joined into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600.
  std::string out;
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = p[2 * i] | (uint32_t{p[2 * i + 1]} << 8);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      uint32_t low = p[2 * i + 2] | (uint32_t{p[2 * i + 3]} << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        // Skips the low half just used. After an unpaired high surrogate there is no skip, so the
        // following unit is judged on its own.
        ++i;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    core::appendUtf8(out, c);
  }
  return out;
}

}  // namespace

UsbPrinter::UsbPrinter(std::shared_ptr<Backend> bus) : m_bus(std::move(bus)) {}

UsbPrinter::~UsbPrinter() { closePrinter(); }

std::optional<UsbDeviceUri> UsbPrinter::parseDeviceURI(const std::string& uri) {
  std::optional<DeviceUri> parts = parseDeviceUri(uri);
  if (!parts || !equalsIgnoringCase(parts->scheme, "usb")) return std::nullopt;
  UsbDeviceUri usbUri;
  usbUri.manufacturer = parts->host;
  // Drops the one slash that separates host and path, so the model can be compared directly with
  // the MDL field.
  usbUri.model = !parts->path.empty() && parts->path[0] == '/' ? parts->path.substr(1) : parts->path;
  if (parts->query) {
    const std::string& query = *parts->query;
    size_t at = lower(query).find("serial=");
    // The 7 is the length of "serial=", so "serial=ZK1" yields "ZK1". A query without that key is
    // taken whole as the serial.
    usbUri.serial = at == std::string::npos ? query : query.substr(at + 7);
  }
  return usbUri;
}

// Gives none when the field is missing but an empty string when it is there without a value. In
// "MFG:Zenta;MDL:Kestrelbox 2280;" the prefix "MDL:" is found at 10, the value starts at 14 and
// the semicolon at 29 ends it. A last field without a semicolon runs to the end of the text.
std::optional<std::string> UsbPrinter::findStringFromDeviceID(const std::string& deviceId,
                                                              const std::string& prefix) {
  if (prefix.empty()) return std::nullopt;
  size_t at = lower(deviceId).find(lower(prefix));
  if (at == std::string::npos) return std::nullopt;
  size_t start = at + prefix.size();
  size_t end = deviceId.find(';', start);
  std::string value = deviceId.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t first = value.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : value.substr(first);
}

bool UsbPrinter::openPrinter(const std::string& uri) {
  if (uri.empty()) return false;
  // Ends an earlier session before the new URI is examined, so a failed open leaves the link
  // closed. Only the empty URI, turned away above, leaves an existing session in place.
  closePrinter();
  std::optional<UsbDeviceUri> parts = parseDeviceURI(uri);
  if (!parts || !m_bus) return false;
  return openInterfaceWithDeviceId(parts->model, parts->manufacturer, parts->serial);
}

void UsbPrinter::closePrinter() {
  closeInterfaceInterface(intfPrinter);
  forgetPipes();
}

// Pipe number 0 stands for "none found", which dealWithPipes relies on when it picks the first
// pipe of each direction.
void UsbPrinter::forgetPipes() {
  outPipeRef = inPipeRef = 0;
  maxOutPacketSize = maxInPacketSize = 0;
}

bool UsbPrinter::openInterfaceWithDeviceId(const std::string& model, const std::string& vendor,
                                           const std::optional<std::string>& serial) {
  InterfaceMatching matching;
  matching.interfaceClass = kUSBPrintingClass;
  for (ServiceRef service : m_bus->matchingInterfaces(matching)) {
    std::unique_ptr<USBInterface> intf = openInterfaceInterface(service);
    if (!intf) continue;
    uint8_t interfaceClass = 0;
    // The class is asked of the opened interface again, so acceptance does not rest on the bus's
    // matching alone.
    if (intf->GetInterfaceClass(interfaceClass) != kIOReturnSuccess || interfaceClass != kUSBPrintingClass) {
      closeInterfaceInterface(intf);
      continue;
    }
    bool match = compareInterface(*intf, vendor, model);
    // The serial is looked at only after maker and model agree, and an absent or empty serial
    // leaves the decision to those two.
    if (match && serial && !serial->empty()) {
      if (std::unique_ptr<USBDevice> device = intf->GetDevice()) match = compareDevice(*device, *serial);
    }
    if (match && dealWithPipes(*intf)) {
      intfPrinter = std::move(intf);
      return true;
    }
    closeInterfaceInterface(intf);
    // dealWithPipes may have stored one direction before it failed. Left in place, that number
    // would be kept for the next candidate, because only a zero field is filled.
    forgetPipes();
  }
  return false;
}

std::unique_ptr<USBInterface> UsbPrinter::openInterfaceInterface(ServiceRef service) {
  std::unique_ptr<USBInterface> intf = m_bus->createInterface(service);
  if (!intf) return nullptr;
  IOReturn r = intf->USBInterfaceOpen();
  // An exclusive-access answer still returns the interface, so the candidate goes on to the
  // identity and pipe checks; other errors drop it.
  if (r != kIOReturnSuccess && r != kIOReturnExclusiveAccess) return nullptr;
  return intf;
}

void UsbPrinter::closeInterfaceInterface(std::unique_ptr<USBInterface>& intf) {
  if (!intf) return;
  intf->USBInterfaceClose();
  intf.reset();
}

// Reads the IEEE 1284 device ID with the printer class's control request and compares its MFG and
// MDL fields without regard to case. A failed request or a missing field counts as no match, so
// the search moves on.
bool UsbPrinter::compareInterface(USBInterface& intf, const std::string& vendor, const std::string& model) {
  uint8_t number = 0;
  if (intf.GetInterfaceNumber(number) != kIOReturnSuccess) return false;
  uint8_t buffer[kDeviceIdRoom] = {};
  IOUSBDevRequest request;
  // 0xA1 is a device-to-host class request addressed to an interface, and request 0 of the printer
  // class is GET_DEVICE_ID.
  request.bmRequestType = 0xA1;
  request.bRequest = 0;
  request.wValue = 0;
  // The interface number goes in the high byte and alternate setting 0 in the low one, so
  // interface 1 gives 0x0100.
  request.wIndex = static_cast<uint16_t>(number << 8);
  request.wLength = kDeviceIdRoom;
  request.pData = buffer;
  if (intf.ControlRequest(0, request) != kIOReturnSuccess) return false;
  // The text runs from after the two length bytes to the first zero, within what was received.
  uint32_t received = std::min(request.wLenDone, kDeviceIdRoom);
  if (received <= 2) return false;
  const char* text = reinterpret_cast<const char*>(buffer + 2);
  std::string deviceId(text, strnlen(text, received - 2));
  std::optional<std::string> mfg = findStringFromDeviceID(deviceId, "MFG:");
  std::optional<std::string> mdl = findStringFromDeviceID(deviceId, "MDL:");
  return mfg && mdl && equalsIgnoringCase(*mdl, model) && equalsIgnoringCase(*mfg, vendor);
}

bool UsbPrinter::compareDevice(USBDevice& device, const std::string& serial) {
  IOReturn r = device.USBDeviceOpen();
  if (r != kIOReturnSuccess && r != kIOReturnExclusiveAccess) return false;
  // Remembers whether the open was ours. With exclusive access reported the serial is still
  // requested, but the device must not be closed here.
  bool opened = r == kIOReturnSuccess;
  bool match = false;
  uint8_t index = 0;
  if (device.USBGetSerialNumberStringIndex(index) == kIOReturnSuccess) {
    uint8_t buffer[kSerialRoom] = {};
    IOUSBDevRequest request;
    // A standard GET_DESCRIPTOR request: type 3 (string) in the high byte of wValue, the string's
    // index in the low byte, and US English, 0x0409, as the language.
    request.bmRequestType = 0x80;
    request.bRequest = 6;
    request.wValue = static_cast<uint16_t>(0x0300 | index);
    request.wIndex = 0x0409;
    request.wLength = kSerialRoom;
    request.pData = buffer;
    if (device.DeviceRequest(request) == kIOReturnSuccess) {
      // The length byte counts only as far as the bytes that really arrived.
      uint32_t length = std::min({uint32_t{buffer[0]}, request.wLenDone, kSerialRoom});
      // The descriptor starts with a length and a type byte, followed by two bytes per unit: the
      // serial "ZK1" makes 8 bytes, and (8 - 2) / 2 = 3 units. Below 2 the subtraction would wrap,
      // hence the zero.
      size_t units = length >= 2 ? (length - 2) / 2 : 0;
      match = equalsIgnoringCase(fromUtf16(buffer + 2, units), serial);
    }
  }
  if (opened) device.USBDeviceClose();
  return match;
}

bool UsbPrinter::dealWithPipes(USBInterface& intf) {
  uint8_t count = 0;
  if (intf.GetNumEndpoints(count) != kIOReturnSuccess) return false;
  // An alternate setting may have no endpoints of its own. Setting 1 is then selected and the
  // count read again, as the old count says nothing about it.
  if (count == 0) {
    if (intf.SetAlternateInterface(1) != kIOReturnSuccess) return false;
    if (intf.GetNumEndpoints(count) != kIOReturnSuccess) return false;
  }
  // Pipes are numbered from 1, since 0 is the control pipe. The first bulk pipe in each direction
  // wins; later ones and other transfer types are passed over.
  for (uint8_t pipe = 1; pipe <= count; ++pipe) {
    PipeProperties p;
    if (intf.GetPipeProperties(pipe, p) != kIOReturnSuccess) return false;
    if (p.transferType != kUSBBulk) continue;
    if (p.direction == kUSBIn && inPipeRef == 0) {
      inPipeRef = pipe;
      maxInPacketSize = p.maxPacketSize;
    } else if (p.direction == kUSBOut && outPipeRef == 0) {
      outPipeRef = pipe;
      maxOutPacketSize = p.maxPacketSize;
    }
  }
  // Without both bulk pipes the interface cannot carry the protocol; the search goes on.
  return inPipeRef != 0 && outPipeRef != 0;
}

IOResult UsbPrinter::readDataToBuffer(uint8_t* buffer, uint32_t length, const LogMask& mask) {
  // An empty transfer succeeds with no bytes even on a closed link, because this test comes before
  // the open check.
  if (!buffer || length == 0) return MakeIOResult(0, 0);
  if (!intfPrinter) return MakeIOResult(kIOReturnNoDeviceResult, 0);
  uint32_t size = length;
  // size goes in as the room available and comes back as the bytes received. There is a single
  // pipe read, so the count may be less than length and the caller must check it.
  IOReturn r = intfPrinter->ReadPipe(inPipeRef, buffer, size);
  if (r != kIOReturnSuccess) return MakeIOResult(r, 0);
  // Keeps the log and the returned count within the caller's buffer whatever size the pipe read
  // reports.
  size = std::min(size, length);
  Log::writeTransferLog(true, buffer, size, mask);
  return MakeIOResult(0, static_cast<int32_t>(size));
}

IOResult UsbPrinter::writeDataOfBuffer(const uint8_t* buffer, uint32_t length, const LogMask& mask) {
  if (!buffer || length == 0) return MakeIOResult(0, 0);
  if (!intfPrinter) return MakeIOResult(kIOReturnNoDeviceResult, 0);
  IOReturn r = intfPrinter->WritePipe(outPipeRef, buffer, length);
  if (r != kIOReturnSuccess) return MakeIOResult(r, 0);
  Log::writeTransferLog(false, buffer, length, mask);
  return MakeIOResult(0, static_cast<int32_t>(length));
}

void UsbPrinter::cancelWait() {
  // The interface stays owned by the thread that transfers; only its pipe's wait is ended.
  if (usb::USBInterface* intf = intfPrinter.get()) intf->AbortPipe(inPipeRef);
}

}  // namespace model
