// The simulated device's address-book protocol: requests parsed, tables kept, faults played out.
#include "book/BookDevice.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "link/Protocol.h"
#include "model/BaseEntry.h"
#include "model/EMail.h"

namespace mfd {
namespace {

constexpr uint8_t kStatusFailed = 0x01;
constexpr uint8_t kStatusBadLength = 0x02;
constexpr uint8_t kStatusUnknown = 0xFF;
constexpr uint32_t kLargestPayload = kPersonalTableSize;
constexpr uint32_t kOversized = 0x7FFFFFF0u;

uint32_t getU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putReply(std::vector<uint8_t>& out, uint8_t status, uint8_t command, uint8_t more, const uint8_t* data,
              uint32_t length) {
  out.insert(out.end(), {0, status, command, more});
  putU32(out, length);
  putU32(out, 0);
  if (length) out.insert(out.end(), data, data + length);
}

int catalogOfTableCommand(uint8_t command) {
  switch (command & 0x0F) {
    case 1:
      return kCatalogPersonal;
    case 2:
      return kCatalogDeviceGroups;
    case 3:
      return kCatalogServer;
    case 4:
      return kCatalogEmail;
    default:
      return 0;
  }
}

int tableIndex(int catalog) {
  switch (catalog) {
    case kCatalogPersonal:
      return 0;
    case kCatalogDeviceGroups:
      return 1;
    case kCatalogServer:
      return 2;
    case kCatalogEmail:
      return 3;
    default:
      return -1;
  }
}

uint32_t recordSizeOf(int catalog) {
  switch (catalog) {
    case kCatalogPersonal:
      return 160;
    case kCatalogDeviceGroups:
      return 48;
    case kCatalogServer:
      return 368;
    default:
      return kEmailTableSize;
  }
}

}  // namespace

BookDevice::BookDevice()
    : m_personal(kPersonalTableSize, 0xFF),
      m_groups(kGroupTableSize, 0xFF),
      m_servers(kServerTableSize, 0xFF),
      m_email(kEmailTableSize, 0xFF) {}

std::vector<uint8_t>* BookDevice::tableOf(int catalog) {
  switch (catalog) {
    case kCatalogPersonal:
      return &m_personal;
    case kCatalogDeviceGroups:
      return &m_groups;
    case kCatalogServer:
      return &m_servers;
    case kCatalogEmail:
      return &m_email;
    default:
      return nullptr;
  }
}

std::vector<uint8_t> BookDevice::table(int catalog) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto* t = const_cast<BookDevice*>(this)->tableOf(catalog);
  return t ? *t : std::vector<uint8_t>{};
}

void BookDevice::setTable(int catalog, std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<uint8_t>* t = tableOf(catalog);
  if (!t) return;
  bytes.resize(tableSizeOfCatalog(catalog), 0xFF);
  *t = std::move(bytes);
}

void BookDevice::setPassword(std::optional<std::string> password) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_password = std::move(password);
}

void BookDevice::setLocked(bool locked) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_locked = locked;
}

std::pair<uint32_t, uint32_t> BookDevice::stamp() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return {m_date, m_time};
}

void BookDevice::setBlockRecords(int catalog, uint32_t records) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (int i = tableIndex(catalog); i >= 0) m_blockRecords[i] = records;
}

void BookDevice::injectFault(Fault fault, uint8_t command) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_faults.push_back({fault, command});
}

std::vector<uint8_t> BookDevice::commandsSeen() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_commands;
}

const char* BookDevice::deviceId() {
  return "MFG:Zenta;CMD:VGPL,PJL;MDL:Kestrelbox 2280;CLS:PRINTER;DES:Zenta Kestrelbox 2280 Fax;";
}

const char* BookDevice::serialNumber() { return "ZK2280SIM01"; }

std::string BookDevice::usbUri() {
  return std::string("usb://Zenta/Kestrelbox%202280?serial=") + serialNumber();
}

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
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 8 || std::memcmp(file.data(), "DPRN010", 7) != 0) {
    error = path + " is not a device-book backup file";
    return false;
  }
  std::vector<uint8_t> tables[4] = {
      std::vector<uint8_t>(kPersonalTableSize, 0xFF), std::vector<uint8_t>(kGroupTableSize, 0xFF),
      std::vector<uint8_t>(kServerTableSize, 0xFF), std::vector<uint8_t>(kEmailTableSize, 0xFF)};
  size_t at = 8;
  while (at < file.size()) {
    if (file.size() - at < 8) {
      error = "record header cut short at byte " + std::to_string(at);
      return false;
    }
    int32_t size = static_cast<int32_t>(getU32(&file[at]));
    int32_t type = static_cast<int32_t>(getU32(&file[at + 4]));
    at += 8;
    if (size < 0 || static_cast<size_t>(size) > file.size() - at) {
      error = "record of " + std::to_string(size) + " bytes runs past the end at byte " + std::to_string(at);
      return false;
    }
    const uint8_t* body = file.data() + at;
    at += static_cast<size_t>(size);
    if (type == kCatalogEmail) {
      EMail email;
      if (email.decodeRiffFmtData(body, size) == 0 ||
          !email.encodeDeviceFmtData(tables[3].data(), kEmailTableSize)) {
        error = "unreadable e-mail settings record";
        return false;
      }
      continue;
    }
    std::shared_ptr<BaseEntry> entry = BaseEntry::createEntryByType(type);
    int catalog = type == kCatalogFaxGroup || type == kCatalogEmailGroup ? kCatalogDeviceGroups : type;
    int index = tableIndex(catalog);
    if (!entry || index < 0 || index > 2 || entry->decodeRiffFmtData(body, size) == 0) {
      error = "unreadable record of type " + std::to_string(type);
      return false;
    }
    uint32_t record = recordSizeOf(catalog);
    uint32_t slots = tableSizeOfCatalog(catalog) / record;
    if (entry->identifier() < 1 || entry->identifier() > slots) {
      error = "entry ID " + std::to_string(entry->identifier()) + " outside the table of type " +
              std::to_string(type);
      return false;
    }
    uint8_t* slot = tables[index].data() + (entry->identifier() - 1) * record;
    std::memset(slot, 0xFF, record);
    entry->encodeDeviceFmtData(slot, static_cast<int>(record));
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_personal = std::move(tables[0]);
  m_groups = std::move(tables[1]);
  m_servers = std::move(tables[2]);
  m_email = std::move(tables[3]);
  return true;
}

After BookDevice::Session::feed(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  m_input.insert(m_input.end(), data, data + size);
  size_t used = 0;
  After after = After::Continue;
  while (after == After::Continue && m_input.size() - used >= kRequestHeaderSize) {
    const uint8_t* request = m_input.data() + used;
    if (std::memcmp(request, kRequestSignature, 4) != 0) return After::Close;  // not the book protocol
    uint32_t length = getU32(request + 8);
    if (length > kLargestPayload) return After::Close;
    if (m_input.size() - used < kRequestHeaderSize + length) break;
    after =
        m_device.answer(request[6], getU32(request + 12), request + kRequestHeaderSize, length, m_token, out);
    used += kRequestHeaderSize + length;
  }
  m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(used));
  return after;
}

After BookDevice::answer(uint8_t command, uint32_t token, const uint8_t* payload, uint32_t length,
                         uint32_t& sessionToken, std::vector<uint8_t>& out) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_commands.push_back(command);
  std::optional<Fault> fault = takeFault(command);
  if (fault == Fault::Stall) return After::Stall;
  if (fault == Fault::BookInUse) {
    putReply(out, kStatusBookInUse, command, 0, nullptr, 0);
    return After::Continue;
  }

  std::vector<uint8_t> reply;
  bool loggedIn = sessionToken != 0 && token == sessionToken;
  switch (command) {
    case kCmdPasswordQuery: {
      uint8_t needed[4] = {static_cast<uint8_t>(m_password ? 1 : 0), 0, 0, 0};
      putReply(reply, 0, command, 0, needed, 4);
      break;
    }
    case kCmdLogin: {
      uint8_t expected[4] = {};
      if (m_password) std::memcpy(expected, m_password->data(), std::min<size_t>(4, m_password->size()));
      if (length != 4 || (m_password && std::memcmp(payload, expected, 4) != 0)) {
        putReply(reply, kStatusFailed, command, 0, nullptr, 0);
        break;
      }
      sessionToken = m_nextToken++;
      uint8_t t[4] = {uint8_t(sessionToken), uint8_t(sessionToken >> 8), uint8_t(sessionToken >> 16),
                      uint8_t(sessionToken >> 24)};
      putReply(reply, 0, command, 0, t, 4);
      break;
    }
    case kCmdLogout:
      if (token == sessionToken) sessionToken = 0;
      putReply(reply, 0, command, 0, nullptr, 0);
      break;
    case kCmdReadPersonal:
    case kCmdReadGroups:
    case kCmdReadServers:
    case kCmdReadEmail: {
      int catalog = catalogOfTableCommand(command);
      if (!loggedIn) {
        putReply(reply, kStatusFailed, command, 0, nullptr, 0);
        break;
      }
      const std::vector<uint8_t>& t = *tableOf(catalog);
      uint32_t block = m_blockRecords[tableIndex(catalog)] * recordSizeOf(catalog);
      if (block == 0 || block > t.size()) block = static_cast<uint32_t>(t.size());
      for (uint32_t at = 0; at < t.size(); at += block) {
        uint32_t n = std::min<uint32_t>(block, static_cast<uint32_t>(t.size()) - at);
        putReply(reply, 0, command, at + n < t.size() ? 1 : 0, t.data() + at, n);
      }
      break;
    }
    case kCmdWritePersonal:
    case kCmdWriteGroups:
    case kCmdWriteServers:
    case kCmdWriteEmail: {
      int catalog = catalogOfTableCommand(command);
      uint8_t status = 0;
      if (!loggedIn)
        status = kStatusFailed;
      else if (m_locked)
        status = kStatusBookInUse;
      else if (length != tableSizeOfCatalog(catalog))
        status = kStatusBadLength;
      if (status == 0) {
        tableOf(catalog)->assign(payload, payload + length);
        ++m_time;  // every accepted write moves the change stamp
      }
      putReply(reply, status, command, 0, nullptr, 0);
      break;
    }
    case kCmdTimestamp: {
      std::vector<uint8_t> s;
      putU32(s, m_date);
      putU32(s, m_time);
      putReply(reply, 0, command, 0, s.data(), 8);
      break;
    }
    case kCmdLockState:
      if (m_locked) {
        putReply(reply, kStatusBookInUse, command, 0, nullptr, 0);
      } else {
        uint8_t state[4] = {0, 0, 0, 0};
        putReply(reply, 0, command, 0, state, 4);
      }
      break;
    default:
      putReply(reply, kStatusUnknown, command, 0, nullptr, 0);
      break;
  }

  if (fault == Fault::WrongEcho) {
    for (size_t at = 0; at + kReplyHeaderSize <= reply.size();
         at += kReplyHeaderSize + getU32(&reply[at + 4]))
      reply[at + 2] ^= 0x01;
  } else if (fault == Fault::OversizedLength) {
    reply[4] = uint8_t(kOversized);
    reply[5] = uint8_t(kOversized >> 8);
    reply[6] = uint8_t(kOversized >> 16);
    reply[7] = uint8_t(kOversized >> 24);
  } else if (fault == Fault::CloseMidReply) {
    reply.resize(std::max<size_t>(1, reply.size() / 2));
    out.insert(out.end(), reply.begin(), reply.end());
    return After::Close;
  }
  out.insert(out.end(), reply.begin(), reply.end());
  return After::Continue;
}

}  // namespace mfd
