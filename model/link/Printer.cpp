// The device book protocol: every request and reply, checked in the order the device link promises.
#include "link/Printer.h"

#include <cstring>
#include <new>
#include <vector>

#include "link/DeviceUri.h"
#include "link/NetPrinter.h"
#include "link/Protocol.h"
#include "link/UsbPrinter.h"

namespace model {

namespace {

// Writes the lowest byte first whatever the machine's own byte order: 0x12345678 becomes 78 56 34
// 12.
void putU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t getU32(const uint8_t* p) {
  // Each byte is widened to uint32_t before the shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Fills the request header: signature in bytes 0 to 3, command in byte 6, payload length in bytes
// 8 to 11, token in bytes 12 to 15. The bytes between stay 0 from the memset, which must therefore
// come first.
void putHeader(uint8_t* header, uint8_t command, uint32_t payloadLength, uint32_t token) {
  std::memset(header, 0, kRequestHeaderSize);
  std::memcpy(header, kRequestSignature, 4);
  header[6] = command;
  putU32(header + 8, payloadLength);
  putU32(header + 12, token);
}

// The password fields of the server records in a block that starts at first.
LogMask serverPasswords(uint32_t first) {
  return {first, kServerRecordSize, kServerPasswordOffset, kServerPasswordWidth};
}

bool isUsb(const std::string& uri) {
  std::optional<DeviceUri> parts = parseDeviceUri(uri);
  if (parts) return equalsIgnoringCase(parts->scheme, "usb");
  size_t colon = uri.find(':');
  return colon != std::string::npos && equalsIgnoringCase(uri.substr(0, colon), "usb");
}

}  // namespace

struct Printer::Reply {
  uint8_t status = 0;
  uint8_t command = 0;
  uint8_t moreData = 0;
  uint32_t length = 0;
};

Printer::Printer() = default;

Printer::Printer(std::unique_ptr<PrinterTransport> transport) : device(std::move(transport)) {}

Printer::~Printer() {
  // Releasing logs out and closes the transport, whether or not a login took place.
  if (device) Printer::closePrinter();
}

std::string Printer::getPrinterPortDesc(const std::string& uri) {
  if (isUsb(uri)) return "USB";
  std::optional<DeviceUri> parts = parseDeviceUri(uri);
  return parts ? parts->host : std::string();
}

bool Printer::openPrinter(const std::string& uri) {
  // Returns before the reset, so an empty URI leaves the current transport in place. Otherwise the
  // old transport is destroyed before the new one is made, and the new one is kept even if its
  // open fails.
  if (uri.empty()) return false;
  device.reset();
  if (isUsb(uri))
    device = std::make_unique<UsbPrinter>();
  else
    device = std::make_unique<NetPrinter>();
  return device->openPrinter(uri);
}

// The logout comes first because its request travels over the connection that is closed next.
void Printer::closePrinter() {
  logout();
  if (device) device->closePrinter();
}

bool Printer::isPrinterOpen() const { return device && device->isPrinterOpen(); }

// Sends header and payload as one write. Callers check device beforehand; payload may be null when
// payloadLength is 0, as the copy is then skipped.
bool Printer::sendRequest(uint8_t command, uint32_t token, const uint8_t* payload, uint32_t payloadLength,
                          const LogMask& mask) {
  std::vector<uint8_t> request(std::size_t{kRequestHeaderSize} + payloadLength);  // no 32-bit wrap
  putHeader(request.data(), command, payloadLength, token);
  if (payloadLength) std::memcpy(request.data() + kRequestHeaderSize, payload, payloadLength);
  IOResult r = device->writeDataOfBuffer(request.data(), static_cast<uint32_t>(request.size()), mask);
  return r.error == 0 && r.count != 0;
}

// Takes status, command and more-data flag from bytes 1 to 3 and the data length from bytes 4 to
// 7. A short header fails and leaves reply untouched. The data stays on the connection for
// readData.
bool Printer::readReply(Reply& reply) {
  uint8_t header[kReplyHeaderSize] = {};
  IOResult r = device->readDataToBuffer(header, kReplyHeaderSize, {});
  if (r.error != 0 || r.count != static_cast<int32_t>(kReplyHeaderSize)) return false;
  reply.status = header[1];
  reply.command = header[2];
  reply.moreData = header[3];
  reply.length = getU32(header + 4);
  return true;
}

bool Printer::readData(uint8_t* data, uint32_t length, const LogMask& mask) {
  IOResult r = device->readDataToBuffer(data, length, mask);
  // The sign is tested before the cast, which would turn a negative count into a large length.
  return r.error == 0 && r.count >= 0 && static_cast<uint32_t>(r.count) == length;
}

// Sent with token 0, as it can be asked before a login. notNeeded is set only when the result is
// true.
bool Printer::isPasswordNotNeeded(bool& notNeeded) {
  if (!device || !sendRequest(kCmdPasswordQuery, 0, nullptr, 0)) return false;
  Reply reply;
  if (!readReply(reply) || reply.status != kStatusSuccess || reply.length != 4) return false;
  uint8_t data[4];
  if (!readData(data, 4)) return false;
  notNeeded = data[0] == 0;
  return true;
}

// Answers 0 when logged in, 1 when the request could not be sent, 2 when the reply failed or
// refused, 3 without a transport. The token and login flag change only on success.
int Printer::login(const std::string& password) {
  if (!device) return 3;
  uint8_t field[4] = {};
  // The field is four bytes: a longer password is cut to its first four, and a shorter one is
  // filled up with zeros, so "12" goes out as 31 32 00 00.
  std::memcpy(field, password.data(), std::min<size_t>(password.size(), sizeof field));
  if (!sendRequest(kCmdLogin, 0, field, sizeof field)) return 1;
  Reply reply;
  if (!readReply(reply) || reply.status != kStatusSuccess) return 2;
  uint8_t token[4];
  if (!readData(token, 4)) return 2;  // a short token is never kept
  m_nToken = getU32(token);
  m_bLogin = true;
  return 0;
}

void Printer::logout() {
  // The token is saved for the request, then the state is cleared, so this object counts as logged
  // out even when the request cannot be sent.
  uint32_t token = m_nToken;
  m_nToken = 0;
  m_bLogin = false;
  if (!device || !sendRequest(kCmdLogout, token, nullptr, 0)) return;
  Reply ignored;
  // The answer does not matter, but its header has to be taken off the connection or the next
  // request would read it as its own reply.
  readReply(ignored);
}

bool Printer::getTimestampDate(uint32_t& dwDate, uint32_t& dwTime) {
  // Cleared first, so a failed call leaves both at 0.
  dwDate = dwTime = 0;
  if (!device || !sendRequest(kCmdTimestamp, m_nToken, nullptr, 0)) return false;
  Reply reply;
  if (!readReply(reply) || reply.status != kStatusSuccess || reply.length != 8) return false;
  uint8_t data[8];
  if (!readData(data, 8)) return false;
  dwDate = getU32(data);
  dwTime = getU32(data + 4);
  return true;
}

bool Printer::readAddressBookLocked(bool& locked) {
  if (!device || !sendRequest(kCmdLockState, m_nToken, nullptr, 0)) return false;
  Reply reply;
  if (!readReply(reply)) return false;
  // This status is itself the answer, so no data is read for it. On a false result locked keeps
  // its old value.
  if (reply.status == kStatusBookInUse) {
    locked = true;
    return true;
  }
  if (reply.status != kStatusSuccess || reply.length != 4) return false;
  uint8_t data[4];
  if (!readData(data, 4)) return false;
  locked = data[0] == 1;
  return true;
}

// Sends one request and decodes blocks as they arrive until one has no more-data flag. Since each
// block goes to manager at once, a false result can follow blocks already decoded, and the table
// is then incomplete.
bool Printer::readAddressBookFromPrinter(int catalog, DeviceTableCodec& manager) {
  uint8_t command = readCommandOfCatalog(catalog);
  uint32_t tableSize = tableSizeOfCatalog(catalog);
  if (command == 0 || !device || !sendRequest(command, m_nToken, nullptr, 0)) return false;
  LogMask mask = catalog == kCatalogServer ? serverPasswords(0) : LogMask{};
  manager.beginTable(catalog);
  for (;;) {
    Reply reply;
    if (!readReply(reply) || reply.command != command || reply.length == 0) return false;
    // A block larger than the whole table is a broken reply: refuse it before allocating.
    if (reply.length > tableSize) return false;
    std::vector<uint8_t> block;
    try {
      block.resize(reply.length);
    } catch (const std::bad_alloc&) {
      return false;
    }
    // The block is read before the status is judged, so the data of a refused reply is taken off
    // the connection as well.
    if (!readData(block.data(), reply.length, mask) || reply.status != kStatusSuccess) return false;
    if (!manager.decodeDeviceFmtData(block.data(), reply.length, catalog)) return false;
    if (reply.moreData == 0) return true;
  }
}

bool Printer::writeAddressBookToPrinter(int catalog, DeviceTableCodec& manager) {
  uint8_t command = writeCommandOfCatalog(catalog);
  uint32_t tableSize = tableSizeOfCatalog(catalog);
  if (command == 0 || !device) return false;
  std::vector<uint8_t> request;
  try {
    // Prefilled with 0xFF, so bytes the encoder leaves alone go out as 0xFF. The request has the
    // full table size however many records are in use.
    request.assign(kRequestHeaderSize + tableSize, 0xFF);
  } catch (const std::bad_alloc&) {
    return false;
  }
  putHeader(request.data(), command, tableSize, m_nToken);
  // Encoding finishes before anything is sent, so a failure here leaves the device without a
  // partial request.
  if (!manager.encodeDeviceFmtData(request.data() + kRequestHeaderSize, tableSize, catalog)) return false;
  // The dump of this request includes the header, so the records, and with them the masked fields,
  // start after it; in the read above each block starts at 0.
  LogMask mask = catalog == kCatalogServer ? serverPasswords(kRequestHeaderSize) : LogMask{};
  IOResult w = device->writeDataOfBuffer(request.data(), static_cast<uint32_t>(request.size()), mask);
  if (w.error != 0 || w.count == 0) return false;
  Reply reply;
  return readReply(reply) && reply.command == command && reply.status == kStatusSuccess;
}

}  // namespace model
