// The simulated device's address-book protocol: requests parsed, tables kept, faults played out.
#include "book/BookDevice.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "book/BookBackup.h"

namespace mfd {
namespace {

// Answers address-book requests from tables held in memory. Session::feed collects the bytes of a
// connection, cuts out complete requests and passes each to answer, which records it, applies a
// queued fault and appends the reply. Tables, password, lock flag, change stamp and faults belong
// to the device and are used under its mutex, while input bytes and login token belong to the
// session. A client has to log in before it can read or write tables. If a table folder is set,
// accepted writes are also mirrored to files there.
constexpr uint32_t kOversized = 0x7FFFFFF0u;
// Recorded requests keep the header and at most four payload bytes, so whole-table writes do not
// pile up in memory.
constexpr size_t kRequestKept = kBookRequestHeader + 4;

// Reads little-endian byte by byte, whatever the host order or alignment: 10 27 00 00 gives
// 0x2710, or 10000.
uint32_t getU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One reply: byte 0 unused, status, echoed command, more-data flag, data length, 4 unused bytes, data.
void putReply(std::vector<uint8_t>& out, uint8_t status, uint8_t command, uint8_t more, const uint8_t* data,
              uint32_t length) {
  // answer() patches the echo at offset 2 and the length at offset 4 when it plays faults, so
  // these positions must stay in step with it.
  out.insert(out.end(), {0, status, command, more});
  putU32(out, length);
  putU32(out, 0);
  if (length) out.insert(out.end(), data, data + length);
}

}  // namespace

BookDevice::BookDevice() = default;

namespace {
// Writes a file through a temporary name in its folder, renamed over it.
bool writeAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  const std::string temp = path + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes before ok in the condition so that the file is closed even after a short write;
  // an error while flushing also counts as failure.
  ok = f && std::fclose(f) == 0 && ok;
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  std::remove(temp.c_str());
  error = "cannot write " + path;
  return false;
}
}  // namespace

// The caller must hold m_mutex. Writing stops at the first failure, so files earlier in the list
// may already be new while later ones are old.
bool BookDevice::writeTables(std::string& error) const {
  if (m_tableFolder.empty()) return true;
  static const std::pair<int, const char*> kFiles[] = {{kPersonalTable, "personal.bin"},
                                                       {kGroupTable, "groups.bin"},
                                                       {kServerTable, "servers.bin"},
                                                       {kEmailTable, "email.bin"}};
  for (const auto& [catalog, name] : kFiles)
    if (!writeAtomically(m_tableFolder + "/" + name, *m_tables.of(catalog), error)) return false;
  return true;
}

// Writes all current tables at once, so the folder is complete before the first client write. A
// failure switches mirroring off, even if another folder was set before.
bool BookDevice::setTableFolder(const std::string& folder, std::string& error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tableFolder = folder;
  if (writeTables(error)) return true;
  m_tableFolder.clear();
  return false;
}

bool BookDevice::setRequestLog(const std::string& path, std::string& error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_log.reset(std::fopen(path.c_str(), "a"));
  if (!m_log) error = "cannot open " + path;
  return m_log != nullptr;
}

// Returns a copy, which stays valid after the lock is released; an unknown catalog gives an empty
// vector.
std::vector<uint8_t> BookDevice::table(int catalog) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::vector<uint8_t>* t = m_tables.of(catalog);
  return t ? *t : std::vector<uint8_t>{};
}

void BookDevice::setTable(int catalog, std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<uint8_t>* t = m_tables.of(catalog);
  if (!t) return;
  // The table keeps its fixed size: shorter input is padded with 0xFF, the filler of empty slots,
  // and longer input is cut. Neither the change stamp nor the mirrored files are touched.
  bytes.resize(t->size(), 0xFF);
  *t = std::move(bytes);
}

void BookDevice::setPassword(std::optional<std::string> password) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_password = std::move(password);
}

// The lock turns away table writes and changes the lock-state reply; table reads still work.
void BookDevice::setLocked(bool locked) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_locked = locked;
}

std::pair<uint32_t, uint32_t> BookDevice::stamp() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return {m_date, m_time};
}

// Limits how many records one read reply carries; 0 sends the whole table in a single reply.
// Unknown catalogs are ignored.
void BookDevice::setBlockRecords(int catalog, uint32_t records) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (shapeOfTable(catalog)) m_blockRecords[catalog] = records;
}

// A fault is used once. Command 0 stands for whichever command arrives next.
void BookDevice::injectFault(Fault fault, uint8_t command) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_faults.push_back({fault, command});
}

std::vector<uint8_t> BookDevice::commandsSeen() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_commands;
}

std::vector<std::vector<uint8_t>> BookDevice::requestsSeen() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

const char* BookDevice::deviceId() {
  return "MFG:Zenta;CMD:VGPL,PJL;MDL:Kestrelbox 2280;CLS:PRINTER;DES:Zenta Kestrelbox 2280 Fax;";
}

const char* BookDevice::serialNumber() { return "ZK2280SIM01"; }

std::string BookDevice::usbUri() {
  return std::string("usb://Zenta/Kestrelbox%202280?serial=") + serialNumber();
}

// Takes the oldest fault that fits and removes it; the caller holds m_mutex. A fault for another
// command stays queued and does not block later ones.
std::optional<Fault> BookDevice::takeFault(uint8_t command) {
  for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
    if (it->command == 0 || it->command == command) {
      Fault f = it->fault;
      m_faults.erase(it);
      return f;
    }
  }
  return std::nullopt;
}

bool BookDevice::loadBackup(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::optional<BookTables> tables = readBackup(file.data(), file.size(), error);
  if (!tables) {
    error = path + ": " + error;
    return false;
  }
  // The file is read and checked before the lock is taken, so other sessions do not wait for the
  // disk, and a bad file leaves the current tables unchanged.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tables = std::move(*tables);
  return true;
}

// Input may arrive in pieces or with several requests at once: complete ones are answered in
// order, and an unfinished one waits in m_input for the next call. Any result other than Continue
// ends the loop, leaving later requests unanswered.
After BookDevice::Session::feed(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  m_input.insert(m_input.end(), data, data + size);
  size_t used = 0;
  After after = After::Continue;
  while (after == After::Continue && m_input.size() - used >= kBookRequestHeader) {
    const uint8_t* request = m_input.data() + used;
    // Signature, then zeros around the command byte: anything else is not the book protocol.
    if (std::memcmp(request, kBookSignature, 4) != 0 || request[4] || request[5] || request[7])
      return After::Close;
    uint32_t length = getU32(request + 8);
    // Checked before waiting for the payload, so a huge announced length closes the connection
    // instead of making the buffer grow.
    if (length > kLargestBookPayload) return After::Close;
    if (m_input.size() - used < kBookRequestHeader + length) break;
    after = m_device.answer(request, length, m_token, out);
    used += kBookRequestHeader + length;
  }
  // Removed only after the loop, because request points into m_input while it is being answered.
  m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(used));
  return after;
}

// Expects the header and all length payload bytes to be present, which feed has checked. Login and
// logout change the caller's token through the reference.
After BookDevice::answer(const uint8_t* request, uint32_t length, uint32_t& sessionToken,
                         std::vector<uint8_t>& out) {
  const uint8_t command = request[6];
  const uint32_t token = getU32(request + 12);
  const uint8_t* payload = request + kBookRequestHeader;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_commands.push_back(command);
  m_requests.emplace_back(request, request + std::min<size_t>(kRequestKept, kBookRequestHeader + length));
  if (m_log) {
    std::fprintf(m_log.get(), "command 0x%02x token 0x%08x length %u\n", command, token, length);
    std::fflush(m_log.get());
  }
  // Taken after the request was recorded, so faulted requests also show up in commandsSeen. Stall
  // and BookInUse return before the switch and change no tables or login.
  std::optional<Fault> fault = takeFault(command);
  if (fault == Fault::Stall) return After::Stall;
  if (fault == Fault::BookInUse) {
    putReply(out, status::kBookInUse, command, 0, nullptr, 0);
    return After::Continue;
  }

  std::vector<uint8_t> reply;
  // Token 0 means no login, so a request carrying 0 is not accepted on a fresh session.
  bool loggedIn = sessionToken != 0 && token == sessionToken;
  const TableShape* shape = shapeOfCommand(command);
  switch (command) {
    case cmd::kPasswordQuery: {
      uint8_t needed[4] = {static_cast<uint8_t>(m_password ? 1 : 0), 0, 0, 0};
      putReply(reply, status::kOk, command, 0, needed, 4);
      break;
    }
    case cmd::kLogin: {
      // Only the first four password bytes count, and shorter ones are padded with zeros: "ab" is
      // compared as 61 62 00 00. Without a password any four-byte payload logs in.
      uint8_t expected[4] = {};
      if (m_password) std::memcpy(expected, m_password->data(), std::min<size_t>(4, m_password->size()));
      if (length != 4 || (m_password && std::memcmp(payload, expected, 4) != 0)) {
        putReply(reply, status::kRefused, command, 0, nullptr, 0);
        break;
      }
      // A second login on the same session replaces the token, so the earlier one stops working.
      sessionToken = m_nextToken++;
      std::vector<uint8_t> t;
      putU32(t, sessionToken);
      putReply(reply, status::kOk, command, 0, t.data(), 4);
      break;
    }
    case cmd::kLogout:
      // A foreign token leaves the login in place, yet the reply is still kOk.
      if (token == sessionToken) sessionToken = 0;
      putReply(reply, status::kOk, command, 0, nullptr, 0);
      break;
    case cmd::kReadPersonal:
    case cmd::kReadGroups:
    case cmd::kReadServers:
    case cmd::kReadEmail: {
      if (!loggedIn) {
        putReply(reply, status::kRefused, command, 0, nullptr, 0);
        break;
      }
      const std::vector<uint8_t>& t = *m_tables.of(shape->catalog);
      auto records = m_blockRecords.find(shape->catalog);
      uint32_t block = records == m_blockRecords.end() ? 0 : records->second * shape->recordSize;
      // Turns a block of 0 into the whole table, which also keeps the step of the loop below from
      // being zero.
      if (block == 0 || block > t.size()) block = static_cast<uint32_t>(t.size());
      // A table of 1000 bytes in blocks of 400 gives replies of 400, 400 and 200 bytes, with the
      // more-data flag 1, 1 and 0.
      for (uint32_t at = 0; at < t.size(); at += block) {
        uint32_t n = std::min<uint32_t>(block, static_cast<uint32_t>(t.size()) - at);
        putReply(reply, status::kOk, command, at + n < t.size() ? 1 : 0, t.data() + at, n);
      }
      break;
    }
    case cmd::kWritePersonal:
    case cmd::kWriteGroups:
    case cmd::kWriteServers:
    case cmd::kWriteEmail: {
      uint8_t answer = status::kOk;
      // The order decides the status: without a login the answer is kRefused, even if the book is
      // locked or the length is wrong.
      if (!loggedIn)
        answer = status::kRefused;
      else if (m_locked)
        answer = status::kBookInUse;
      else if (length != shape->size())
        answer = status::kBadLength;
      if (answer == status::kOk) {
        m_tables.of(shape->catalog)->assign(payload, payload + length);
        ++m_time;  // every accepted write moves the change stamp
        std::string error;
        // A failed mirror write is only reported on stderr; the client still gets kOk because the
        // table in memory has changed.
        if (!writeTables(error)) std::fprintf(stderr, "mfd-book: %s\n", error.c_str());
      }
      putReply(reply, answer, command, 0, nullptr, 0);
      break;
    }
    case cmd::kStamp: {
      std::vector<uint8_t> s;
      putU32(s, m_date);
      putU32(s, m_time);
      putReply(reply, status::kOk, command, 0, s.data(), 8);
      break;
    }
    case cmd::kLockState:
      if (m_locked) {
        putReply(reply, status::kBookInUse, command, 0, nullptr, 0);
      } else {
        uint8_t state[4] = {0, 0, 0, 0};
        putReply(reply, status::kOk, command, 0, state, 4);
      }
      break;
    default:
      putReply(reply, status::kUnknownCommand, command, 0, nullptr, 0);
      break;
  }

  // The remaining faults spoil a finished reply, so the command has already taken effect, such as
  // a stored table or a new token.
  if (fault == Fault::WrongEcho) {
    // A table read can hold several replies, so this steps from header to header using each data
    // length and alters every echo.
    for (size_t at = 0; at + kBookReplyHeader <= reply.size();
         at += kBookReplyHeader + getU32(&reply[at + 4]))
      reply[at + 2] ^= 0x01;
  } else if (fault == Fault::OversizedLength) {
    // Only the first length field changes, to F0 FF FF 7F; the data behind it keeps its real size.
    reply[4] = uint8_t(kOversized);
    reply[5] = uint8_t(kOversized >> 8);
    reply[6] = uint8_t(kOversized >> 16);
    reply[7] = uint8_t(kOversized >> 24);
  } else if (fault == Fault::CloseMidReply) {
    // Half the reply goes out, but at least one byte: a 16-byte login reply is cut to 8, inside
    // its header.
    reply.resize(std::max<size_t>(1, reply.size() / 2));
    out.insert(out.end(), reply.begin(), reply.end());
    return After::Close;
  }
  out.insert(out.end(), reply.begin(), reply.end());
  return After::Continue;
}

}  // namespace mfd
