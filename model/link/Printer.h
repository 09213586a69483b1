// The device link: the address-book protocol client over a USB or network transport.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/DeviceTableCodec.h"
#include "link/PrinterTransport.h"
#include "model/Variant.h"

namespace model {

// The four printable characters sent as the password when the device asks for none.
constexpr char kPlaceholderPassword[] = "0000";

// The device book's change stamp; compared only for equality.
struct DeviceTimestamp {
  uint32_t dwDate = 0;
  uint32_t dwTime = 0;
  bool operator==(const DeviceTimestamp&) const = default;
};

// One transfer's link to the device: open, password query, login, table moves, stamp, lock, logout.
class Printer {
 public:
  Printer();
  // A link over a given transport, already made (tests, other transports).
  explicit Printer(std::unique_ptr<PrinterTransport> transport);
  virtual ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // "USB" for a usb URI, else the URI's host: the port shown in the window title.
  static std::string getPrinterPortDesc(const std::string& uri);

  // Makes the transport for the URI's scheme and opens it.
  virtual bool openPrinter(const std::string& uri);
  // Logs out (always), then closes the transport.
  virtual void closePrinter();
  virtual bool isPrinterOpen() const;

  // Asks whether a panel password is needed; notNeeded is set only on success.
  virtual bool isPasswordNotNeeded(bool& notNeeded);
  // Logs in: 0 logged in, 1 request not written, 2 reply short, failed or refused, 3 no transport.
  virtual int login(const std::string& password);
  // Clears the token, then sends the logout with the token it had.
  virtual void logout();
  // Reads the change stamp; both outputs are 0 unless it succeeds.
  virtual bool getTimestampDate(uint32_t& dwDate, uint32_t& dwTime);
  // Reads whether the device is using its book.
  virtual bool readAddressBookLocked(bool& locked);
  // Reads one whole table (catalog 1, 6, 8 or 16) into the book.
  virtual bool readAddressBookFromPrinter(int catalog, DeviceTableCodec& manager);
  // Writes one whole table (catalog 1, 6, 8 or 16) from the book.
  virtual bool writeAddressBookToPrinter(int catalog, DeviceTableCodec& manager);

  // The login token in force (0 when logged out).
  uint32_t token() const { return m_nToken; }
  bool isLoggedIn() const { return m_bLogin; }
  // The transport, for callers that must reach it (cancelling a network wait).
  PrinterTransport* transport() const { return device.get(); }

 private:
  struct Reply;
  bool sendRequest(uint8_t command, uint32_t token, const uint8_t* payload, uint32_t payloadLength,
                   const LogMask& mask = {});
  bool readReply(Reply& reply);
  bool readData(uint8_t* data, uint32_t length, const LogMask& mask = {});

  std::unique_ptr<PrinterTransport> device;
  uint32_t m_nToken = 0;
  bool m_bLogin = false;
};

// A null device with the link's operations: everything succeeds without I/O; it is never open.
class LocalPrinter : public Printer {
 public:
  // Any URI but the empty one opens; in faxdeck's form the empty one too.
  bool openPrinter(const std::string& uri) override { return !uri.empty() || isFaxdeckVariant(); }
  void closePrinter() override {}
  bool isPrinterOpen() const override { return false; }
  bool isPasswordNotNeeded(bool& notNeeded) override {
    notNeeded = true;
    return true;
  }
  int login(const std::string&) override { return 0; }
  void logout() override {}
  bool getTimestampDate(uint32_t& dwDate, uint32_t& dwTime) override {
    dwDate = dwTime = 0;
    return true;
  }
  bool readAddressBookLocked(bool& locked) override {
    locked = false;
    return true;
  }
  bool readAddressBookFromPrinter(int, DeviceTableCodec&) override { return true; }
  bool writeAddressBookToPrinter(int, DeviceTableCodec&) override { return true; }
};

}  // namespace model
