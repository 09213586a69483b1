// libFuzzer target over what the device sends the link: replies to every command, device IDs,
// serial descriptors and device URIs.
#include <cstdint>
#include <cstring>
#include <vector>

#include "link/DeviceUri.h"
#include "link/Printer.h"
#include "link/Protocol.h"
#include "link/RawTableCodec.h"
#include "link/UsbPrinter.h"
#include "usb/ScriptedBackend.h"

using namespace model;

namespace {

// Serves the fuzz input as the device's reply stream; writes always succeed.
class InputTransport : public PrinterTransport {
 public:
  InputTransport(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool openPrinter(const std::string&) override { return true; }
  void closePrinter() override {}
  bool isPrinterOpen() const override { return true; }
  IOResult writeDataOfBuffer(const uint8_t*, uint32_t length, const LogMask&) override {
    return MakeIOResult(0, static_cast<int32_t>(length));
  }
  IOResult readDataToBuffer(uint8_t* buffer, uint32_t length, const LogMask&) override {
    size_t n = std::min<size_t>(length, m_size - m_at);
    if (n) std::memcpy(buffer, m_data + m_at, n);
    m_at += n;
    return MakeIOResult(n == length ? 0 : 32, static_cast<int32_t>(n));
  }

 private:
  const uint8_t* m_data;
  size_t m_size, m_at = 0;
};

// A device with nothing on its pipes; only its descriptors matter here.
class Silent : public usb::ScriptedFunction {
 public:
  usb::IOReturn bulkOut(uint8_t, const uint8_t*, uint32_t) override { return usb::kIOReturnSuccess; }
  usb::IOReturn bulkIn(uint8_t, uint8_t*, uint32_t& size) override {
    size = 0;
    return usb::kIOUSBPipeStalled;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::vector<uint8_t> input(data + 1, data + size);  // exact size: reads past it are caught
  switch (data[0] % 3) {
    case 0: {
      Printer printer(std::make_unique<InputTransport>(input.data(), input.size()));
      bool flag = false;
      uint32_t date = 0, time = 0;
      RawTableCodec book;
      printer.isPasswordNotNeeded(flag);
      printer.login("1234");
      for (int catalog : {kCatalogPersonal, kCatalogDeviceGroups, kCatalogServer, kCatalogEmail})
        printer.readAddressBookFromPrinter(catalog, book);
      printer.getTimestampDate(date, time);
      printer.readAddressBookLocked(flag);
      printer.writeAddressBookToPrinter(kCatalogServer, book);
      break;
    }
    case 1: {
      // The first half is the device ID answer, the rest the serial descriptor.
      auto bus = std::make_shared<usb::ScriptedBackend>();
      usb::ScriptedDevice d;
      size_t half = input.size() / 2;
      d.serialDescriptor.assign(input.begin() + static_cast<std::ptrdiff_t>(half), input.end());
      usb::ScriptedInterface i;
      i.altSettings = {{{0x01}, {0x82}}};
      i.deviceId.assign(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(half));
      i.function = std::make_shared<Silent>();
      d.interfaces = {i};
      bus->plug(d);
      UsbPrinter printer(bus);
      printer.openPrinter("usb://Zenta/Kestrelbox%202280?serial=ZK1");
      break;
    }
    default: {
      std::string text(input.begin(), input.end());
      parseDeviceUri(text);
      UsbPrinter::parseDeviceURI(text);
      UsbPrinter::findStringFromDeviceID(text, "MDL:");
      Printer::getPrinterPortDesc(text);
      break;
    }
  }
  return 0;
}
