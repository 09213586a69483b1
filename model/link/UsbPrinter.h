// The device link's USB transport: the printer-class interface that matches the queue, and its bulk pipes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "link/PrinterTransport.h"
#include "usb/Usb.h"

namespace model {

// The parts of a usb device URI: usb://Maker/Model%20Name?serial=A1B2C3.
struct UsbDeviceUri {
  std::string manufacturer;
  std::string model;
  std::optional<std::string> serial;  // none when the URI has no query
};

// Carries the protocol over the bulk pipes of the matching printer-class interface; logs every transfer.
class UsbPrinter : public PrinterTransport {
 public:
  explicit UsbPrinter(std::shared_ptr<usb::Backend> bus = usb::backend());
  ~UsbPrinter() override;

  bool openPrinter(const std::string& uri) override;
  void closePrinter() override;
  bool isPrinterOpen() const override { return intfPrinter != nullptr; }
  IOResult writeDataOfBuffer(const uint8_t* buffer, uint32_t length, const LogMask& mask) override;
  IOResult readDataToBuffer(uint8_t* buffer, uint32_t length, const LogMask& mask) override;
  // Aborts a read waiting on the IN pipe.
  void cancelWait() override;

  // Splits a usb URI; none when it is not one.
  static std::optional<UsbDeviceUri> parseDeviceURI(const std::string& uri);
  // The value of a device ID field (key found without case, up to ";", leading blanks gone).
  static std::optional<std::string> findStringFromDeviceID(const std::string& deviceId,
                                                           const std::string& prefix);

  uint8_t outPipe() const { return outPipeRef; }
  uint8_t inPipe() const { return inPipeRef; }

 private:
  bool openInterfaceWithDeviceId(const std::string& model, const std::string& vendor,
                                 const std::optional<std::string>& serial);
  std::unique_ptr<usb::USBInterface> openInterfaceInterface(usb::ServiceRef service);
  void closeInterfaceInterface(std::unique_ptr<usb::USBInterface>& intf);
  bool compareInterface(usb::USBInterface& intf, const std::string& vendor, const std::string& model);
  bool compareDevice(usb::USBDevice& device, const std::string& serial);
  bool dealWithPipes(usb::USBInterface& intf);
  void forgetPipes();

  std::shared_ptr<usb::Backend> m_bus;
  std::unique_ptr<usb::USBInterface> intfPrinter;
  uint8_t outPipeRef = 0;
  uint8_t inPipeRef = 0;
  uint32_t maxOutPacketSize = 0;
  uint32_t maxInPacketSize = 0;
};

}  // namespace model
