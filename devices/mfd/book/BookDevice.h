// The simulated device's address book: four tables, panel password, lock, change stamp, faults,
// and the protocol engine that answers one connection's requests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "book/BookProtocol.h"
#include "book/BookRecords.h"

namespace mfd {

// Misbehaviour the device can be told to show on a coming request.
enum class Fault {
  CloseMidReply,    // sends part of the reply, then drops the connection
  Stall,            // answers nothing and keeps the connection (USB: the pipe stalls)
  BookInUse,        // answers status 0x10 with no data
  WrongEcho,        // echoes another command code
  OversizedLength,  // announces far more data than it sends
};

// What a connection must do after handing out its bytes.
enum class After { Continue, Close, Stall };

// The address-book side of the device; shared by all its connections (TCP and USB).
class BookDevice {
 public:
  BookDevice();

  // A copy of the table of catalog 1, 6, 8 or 16 (empty for any other value).
  std::vector<uint8_t> table(int catalog) const;
  // Replaces a table; the bytes are cut or padded with 0xFF to the table's size.
  void setTable(int catalog, std::vector<uint8_t> bytes);
  // Fills the tables from a device-book backup file; false with a message when it cannot be read.
  bool loadBackup(const std::string& path, std::string& error);

  // The panel password (four digits); none: the device asks for no password.
  void setPassword(std::optional<std::string> password);
  // Whether the panel is using the book (lock query answers "in use", writes are refused).
  void setLocked(bool locked);
  // The change stamp: date and time words; every accepted table write moves it.
  std::pair<uint32_t, uint32_t> stamp() const;
  // How many records go into one reply block of a table read (0: the whole table in one block).
  void setBlockRecords(int catalog, uint32_t records);
  // Makes the next request with this command (0: any command) misbehave.
  void injectFault(Fault fault, uint8_t command = 0);
  // The commands received so far, in order, across connections.
  std::vector<uint8_t> commandsSeen() const;
  // The requests received so far, in order, each cut after its first 4 payload bytes (a login's password).
  std::vector<std::vector<uint8_t>> requestsSeen() const;

  // Keeps the four tables as files in the folder (personal.bin, groups.bin, servers.bin, email.bin): now
  // and after every accepted write, each through a temporary name; false with a message when they
  // cannot be written now.
  bool setTableFolder(const std::string& folder, std::string& error);
  // Appends a line per request to the file: "command 0xNN token 0xNNNNNNNN length N".
  bool setRequestLog(const std::string& path, std::string& error);

  // The USB identity: IEEE 1284 device ID and serial number.
  static const char* deviceId();
  static const char* serialNumber();
  // The device URI of the simulated device on the USB layer's scripted bus.
  static std::string usbUri();

  // One connection's protocol state: feeds request bytes, hands back reply bytes.
  class Session {
   public:
    explicit Session(BookDevice& device) : m_device(device) {}
    // Takes bytes from the host; appends whatever the device answers to out.
    After feed(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

   private:
    BookDevice& m_device;
    std::vector<uint8_t> m_input;
    uint32_t m_token = 0;
  };

 private:
  struct PendingFault {
    Fault fault;
    uint8_t command;
  };
  After answer(const uint8_t* request, uint32_t length, uint32_t& sessionToken, std::vector<uint8_t>& out);
  std::optional<Fault> takeFault(uint8_t command);
  // Writes the table files (with the mutex held); false with a message.
  bool writeTables(std::string& error) const;

  mutable std::mutex m_mutex;
  BookTables m_tables;
  std::map<int, uint32_t> m_blockRecords = {{kPersonalTable, 50}};  // the personal table comes in two blocks
  std::optional<std::string> m_password;
  bool m_locked = false;
  uint32_t m_date = 20261218, m_time = 93000;
  uint32_t m_nextToken = 0x5EED0001;
  std::deque<PendingFault> m_faults;
  std::vector<uint8_t> m_commands;
  std::vector<std::vector<uint8_t>> m_requests;
  std::string m_tableFolder;
  struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, CloseFile> m_log;
};

}  // namespace mfd
