// The server entry: keys, RiffFmt record, device record and info text.
#include "model/ServerEntry.h"

#include <cstring>

#include "core/bundle.h"
#include "core/format.h"
#include "core/text.h"
#include "model/ByteOrder.h"
#include "model/Variant.h"

namespace model {

namespace {

// One text field of the device record: its length byte, offset and width.
struct Field {
  // lengthByte is an index into the record, not the length itself; width is in bytes and caps the
  // text.
  int lengthByte, offset, width;
};
// The texts run to the record's end: path starts at 272, and 272 + 96 is 368, kDeviceRecordSize.
// Login covers 108 to 204, so bytes 205 to 207 before the password stay 0xFF. Bytes 0, 1 and 8 to
// 11 are written by encodeDeviceFmtData directly.
constexpr Field kName{2, 12, 32}, kHost{3, 44, 64}, kLogin{4, 108, 97}, kPassword{5, 208, 32},
    kShare{6, 240, 32}, kPath{7, 272, 96};

// Cuts the text at a whole character to fit the field and stores the byte count of what is left.
// No terminator is written, so readers depend on the length byte.
void putField(std::uint8_t* b, const Field& f, std::string_view text) {
  std::string_view cut = core::cutUtf8(text, static_cast<size_t>(f.width));
  b[f.lengthByte] = static_cast<std::uint8_t>(cut.size());
  std::memcpy(b + f.offset, cut.data(), cut.size());
}

std::string getField(const std::uint8_t* b, const Field& f) {
  int length = b[f.lengthByte];
  // Length 0, or one past the width such as the 0xFF of an unwritten field, reads as empty text;
  // the bound also keeps the read inside the field.
  if (length < 1 || length > f.width) return {};
  return DeviceTextWithBuffer(b + f.offset, static_cast<size_t>(length));
}

}  // namespace

std::uint16_t ServerEntry::defaltPortWithServerType(int type) {
  if (type == kFTPServer) return 21;
  if (type == kSMBComputer) return 139;
  return 0;
}

std::optional<std::string> ServerEntry::valueForKey(std::string_view key) const {
  if (key == "Type") return core::localized("Server", "Localizable");
  if (key == "Register" || key == "Server Name/IP Address") return m_address;
  // Any type but kFTPServer, the initial 0 included, is shown as a computer.
  if (key == "Server Type")
    return core::localized(m_typeOfServer == kFTPServer ? "Server (FTP)" : "Computer (SMB)", "Localizable");
  if (key == "Share Name") return m_shareName;
  if (key == "Path") return m_path;
  if (key == "Login Name") return m_userName;
  if (key == "Password") return isFaxdeckVariant() ? std::string() : m_password;  // faxdeck: the base's
  if (key == "Port Number") return core::format("%d", {m_portNumber});
  if (key == "Updated On" && !isFaxdeckVariant()) return std::nullopt;  // faxdeck: the base's
  return BaseEntry::valueForKey(key);
}

// Numbers are narrowed by cast, keeping the low 8 bits of a type and the low 16 of a port. A new
// type leaves the port as it was; defaltPortWithServerType isn't consulted.
void ServerEntry::setObject(const core::Value& value, std::string_view key) {
  if (key == "Server Type")
    m_typeOfServer = static_cast<std::uint8_t>(value.intValue());
  else if (key == "Server Name/IP Address")
    m_address = value.stringValue();
  else if (key == "Share Name")
    m_shareName = value.stringValue();
  else if (key == "Path")
    m_path = value.stringValue();
  else if (key == "Login Name")
    m_userName = value.stringValue();
  else if (key == "Password")
    m_password = value.stringValue();
  else if (key == "Port Number")
    m_portNumber = static_cast<std::uint16_t>(value.intValue());
  else
    BaseEntry::setObject(value, key);
}

int ServerEntry::intValueForKey(std::string_view key) const {
  if (key == "Server Type") return m_typeOfServer;
  if (key == "Port Number") return m_portNumber;
  return BaseEntry::intValueForKey(key);
}

void ServerEntry::setIntValue(int value, std::string_view key) {
  if (key == "Server Type")
    m_typeOfServer = static_cast<std::uint8_t>(value);
  else if (key == "Port Number")
    m_portNumber = static_cast<std::uint16_t>(value);
  else
    BaseEntry::setIntValue(value, key);
}

// Besides the strings there are three 2-byte numbers: ID, server type and port. The string order
// differs from the device record: here share name and path come before login name and password.
int ServerEntry::sizeOfRiffFmtData() const {
  return 2 + RiffFmtStringSize(m_name) + 2 + RiffFmtStringSize(m_address) + RiffFmtStringSize(m_shareName) +
         RiffFmtStringSize(m_path) + RiffFmtStringSize(m_userName) + RiffFmtStringSize(m_password) + 2;
}

int ServerEntry::encodeRiffFmtData(std::uint8_t* b, int n) {
  if (!b || sizeOfRiffFmtData() > n) return 0;
  PutLE16(b, m_identifier);
  int w = encodeString(m_name, b + 2, n - 2);
  if (w <= 0) return 0;
  int p = 2 + w;
  // The 8-bit type takes 16 bits and sits between the name and the address, so the name is written
  // outside the loop.
  PutLE16(b + p, m_typeOfServer);
  p += 2;
  for (const std::string* text : {&m_address, &m_shareName, &m_path, &m_userName, &m_password}) {
    w = encodeString(*text, b + p, n - p);
    if (w <= 0) return 0;
    p += w;
  }
  PutLE16(b + p, m_portNumber);
  return p + 2;
}

int ServerEntry::decodeRiffFmtData(const std::uint8_t* b, int n) {
  if (!b || sizeOfRiffFmtData() > n) return 0;
  m_identifier = GetLE16(b);
  int r = decodeString(&m_name, b + 2, n - 2);
  if (r <= 0) return 0;
  int p = 2 + r;
  // Where the name ends depends on the record, so the room for each number is checked just before
  // it is read.
  if (n - p < 2) return 0;
  m_typeOfServer = static_cast<std::uint8_t>(GetLE16(b + p));
  p += 2;
  for (std::string* text : {&m_address, &m_shareName, &m_path, &m_userName, &m_password}) {
    std::optional<std::string> t;
    r = decodeString(&t, b + p, n - p);
    if (r <= 0) return 0;
    *text = t.value_or(std::string());
    p += r;
  }
  if (n - p < 2) return 0;
  m_portNumber = GetLE16(b + p);
  return p + 2;
}

bool ServerEntry::encodeDeviceFmtData(std::uint8_t* b, int n) const {
  if (!b || n < kDeviceRecordSize) return false;
  std::memset(b, 0xFF, kDeviceRecordSize);
  b[0] = m_typeOfServer;
  // This is 1 for a port below 256 such as 21, and 2 for one such as 445. The port itself takes
  // four bytes at offset 8 either way, and decoding reads only those.
  b[1] = m_portNumber < 256 ? 1 : 2;
  PutLE32(b + 8, m_portNumber);
  putField(b, kName, m_name.value_or(std::string()));
  putField(b, kHost, m_address);
  putField(b, kLogin, m_userName);
  putField(b, kPassword, m_password);
  putField(b, kShare, m_shareName);
  putField(b, kPath, m_path);
  return true;
}

bool ServerEntry::decodeDeviceFmtData(const std::uint8_t* b, int n, std::uint16_t entryIndex) {
  if (!b || n < kDeviceRecordSize) return false;
  traceDeviceRecord(true, b, n);
  // The ID comes from the slot, index 0 giving ID 1, so entryIndex must count across the whole
  // table and not restart within a block.
  m_identifier = static_cast<std::uint16_t>(entryIndex + 1);
  m_typeOfServer = b[0];
  m_portNumber = static_cast<std::uint16_t>(GetLE32(b + 8));
  int nameLength = b[kName.lengthByte];
  // A slot still filled with 0xFF has name length 255 and is refused here.
  if (nameLength < 1 || nameLength > kName.width) return false;
  m_name = getField(b, kName);
  m_address = getField(b, kHost);
  m_userName = getField(b, kLogin);
  m_password = getField(b, kPassword);
  m_shareName = getField(b, kShare);
  m_path = getField(b, kPath);
  return true;
}

// Unlike PersonalEntry, this writes the ID and name lines itself instead of calling BaseEntry's
// version. Both branches show the same eight items in the same order; they differ in labels and
// string tables.
bool ServerEntry::fillEntryInfoToTextView(InfoTextView* view) const {
  if (!view) return false;
  std::string t;
  if (isFaxdeckVariant()) {
    t += infoLine("Address ID", "Localizable", valueForKey("ID"));
    t += infoLine("Name", "Localizable", valueForKey("Name")) + "\n";
    t += infoLine("Server Name / IP Address", "Localizable", valueForKey("Server Name/IP Address"));
    t += infoLine("Server Type", "Localizable", valueForKey("Server Type"));
    t += infoLine("Share Name", "Localizable", valueForKey("Share Name"));
    t += infoLine("Path", "Localizable", valueForKey("Path"));
    t += infoLine("Login Name", "Localizable", valueForKey("Login Name"));
    t += infoLine("Port Number", "Localizable", valueForKey("Port Number"));
    view->insertText(t);
    return true;
  }
  t += infoLine("No.", "CustomizeView", valueForKey("ID"));
  t += infoLine("Name", "CustomizeView", valueForKey("Name")) + "\n";
  t += infoLine("Host Address", "CustomizeView", valueForKey("Server Name/IP Address"));
  t += infoLine("Network Type", "CustomizeView", valueForKey("Server Type"));
  t += infoLine("Name of Shared Directory", "CustomizeView", valueForKey("Share Name"));
  t += infoLine("Subdirectory Path", "CustomizeView", valueForKey("Path"));
  t += infoLine("Login Name", "Localizable", valueForKey("Login Name"));
  t += infoLine("Port Number", "Localizable", valueForKey("Port Number"));
  view->insertText(t);
  return true;
}

}  // namespace model
