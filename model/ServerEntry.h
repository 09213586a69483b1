// The device book's server entry: an FTP server or SMB computer that scans are sent to.
#pragma once

#include "model/BaseEntry.h"

namespace model {

// Server entry (catalog 8), IDs 1-32, with its RiffFmt record and 368-byte device record.
class ServerEntry : public BaseEntry {
 public:
  static constexpr int kDeviceRecordSize = 368;
  enum : std::uint8_t { kFTPServer = 1, kSMBComputer = 2 };

  // The default port of a server type: 21 FTP, 139 SMB, 0 otherwise.
  static std::uint16_t defaltPortWithServerType(int type);

  std::uint8_t typeOfServer() const { return m_typeOfServer; }
  void setTypeOfServer(std::uint8_t type) { m_typeOfServer = type; }
  const std::string& address() const { return m_address; }
  void setAddress(std::string v) { m_address = std::move(v); }
  const std::string& shareName() const { return m_shareName; }
  void setShareName(std::string v) { m_shareName = std::move(v); }
  const std::string& path() const { return m_path; }
  void setPath(std::string v) { m_path = std::move(v); }
  const std::string& userName() const { return m_userName; }
  void setUserName(std::string v) { m_userName = std::move(v); }
  const std::string& password() const { return m_password; }
  void setPassword(std::string v) { m_password = std::move(v); }
  std::uint16_t portNumber() const { return m_portNumber; }
  void setPortNumber(std::uint16_t port) { m_portNumber = port; }

  std::optional<std::string> valueForKey(std::string_view key) const override;
  void setObject(const core::Value& value, std::string_view key) override;
  int intValueForKey(std::string_view key) const override;
  void setIntValue(int value, std::string_view key) override;
  int sizeOfRiffFmtData() const override;
  int encodeRiffFmtData(std::uint8_t* buffer, int size) override;
  int decodeRiffFmtData(const std::uint8_t* buffer, int size) override;
  bool encodeDeviceFmtData(std::uint8_t* buffer, int size) const override;
  bool decodeDeviceFmtData(const std::uint8_t* buffer, int size, std::uint16_t entryIndex) override;
  int typeOfCatalog() const override { return kCatalogServer; }
  int parentCatalogType() const override { return kCatalogServer; }
  // The server's own info lines; the password is never shown.
  bool fillEntryInfoToTextView(InfoTextView* view) const override;

 private:
  std::uint8_t m_typeOfServer = 0;
  std::string m_address, m_shareName, m_path, m_userName, m_password;
  std::uint16_t m_portNumber = 0;
};

}  // namespace model
