// The device book's server entry: an FTP server or SMB computer that scans are sent to.
#pragma once

#include "model/BaseEntry.h"

// Server entry (catalog 8), IDs 1-32, with its RiffFmt record and 368-byte device record.
class ServerEntry : public BaseEntry {
 public:
  static constexpr int kDeviceRecordSize = 368;
  enum : std::uint8_t { kFTPServer = 1, kSMBComputer = 2 };

  // The default port of a server type: 21 FTP, 139 SMB, 0 otherwise.
  static std::uint16_t defaltPortWithServerType(int type);

  std::uint8_t typeOfServer() const { return typeOfServer_; }
  void setTypeOfServer(std::uint8_t type) { typeOfServer_ = type; }
  const std::string& address() const { return address_; }
  void setAddress(std::string v) { address_ = std::move(v); }
  const std::string& shareName() const { return shareName_; }
  void setShareName(std::string v) { shareName_ = std::move(v); }
  const std::string& path() const { return path_; }
  void setPath(std::string v) { path_ = std::move(v); }
  const std::string& userName() const { return userName_; }
  void setUserName(std::string v) { userName_ = std::move(v); }
  const std::string& password() const { return password_; }
  void setPassword(std::string v) { password_ = std::move(v); }
  std::uint16_t portNumber() const { return portNumber_; }
  void setPortNumber(std::uint16_t port) { portNumber_ = port; }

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
  std::uint8_t typeOfServer_ = 0;
  std::string address_, shareName_, path_, userName_, password_;
  std::uint16_t portNumber_ = 0;
};
