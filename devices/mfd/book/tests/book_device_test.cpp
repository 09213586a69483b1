// Checks the simulated device's protocol engine byte by byte, and its backup loading.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "book/BookDevice.h"
#include "link/Protocol.h"
#include "model/EMail.h"
#include "model/PersonalEntry.h"
#include "model/ServerEntry.h"

using namespace mfd;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes request(uint8_t command, uint32_t token, const Bytes& payload = {}) {
  uint32_t n = static_cast<uint32_t>(payload.size());
  Bytes r = {0x1b,
             0x41,
             0x44,
             0x42,
             0,
             0,
             command,
             0,
             uint8_t(n),
             uint8_t(n >> 8),
             uint8_t(n >> 16),
             uint8_t(n >> 24),
             uint8_t(token),
             uint8_t(token >> 8),
             uint8_t(token >> 16),
             uint8_t(token >> 24)};
  r.insert(r.end(), payload.begin(), payload.end());
  return r;
}

uint32_t u32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

struct Exchange {
  BookDevice& device;
  BookDevice::Session session{device};
  Bytes send(const Bytes& r, After* after = nullptr) {
    Bytes out;
    After a = session.feed(r.data(), r.size(), out);
    if (after) *after = a;
    return out;
  }
  uint32_t login(const char* pw) {
    Bytes out = send(request(kCmdLogin, 0, {uint8_t(pw[0]), uint8_t(pw[1]), uint8_t(pw[2]), uint8_t(pw[3])}));
    return out.size() == 16 && out[1] == 0 ? u32(out, 12) : 0;
  }
};

TEST(BookDevice, PasswordQueryAndLogin) {
  BookDevice device;
  Exchange x{device};
  EXPECT_EQ(x.send(request(kCmdPasswordQuery, 0)),
            (Bytes{0, 0, 0x10, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  device.setPassword("1234");
  EXPECT_EQ(x.send(request(kCmdPasswordQuery, 0))[12], 1);
  EXPECT_EQ(x.login("9999"), 0u);
  EXPECT_NE(x.login("1234"), 0u);
}

TEST(BookDevice, TablesNeedTheSessionsTokenAndComeInBlocks) {
  BookDevice device;
  Exchange x{device};
  Bytes refused = x.send(request(kCmdReadPersonal, 0));
  ASSERT_EQ(refused.size(), 12u);
  EXPECT_NE(refused[1], 0);
  uint32_t token = x.login("0000");
  Bytes reply = x.send(request(kCmdReadPersonal, token));
  ASSERT_EQ(reply.size(), 12u + 8000u + 12u + 7840u);
  EXPECT_EQ(reply[2], kCmdReadPersonal);
  EXPECT_EQ(reply[3], 1);  // more data
  EXPECT_EQ(u32(reply, 4), 8000u);
  EXPECT_EQ(reply[12 + 8000 + 3], 0);
  EXPECT_EQ(u32(reply, 12 + 8000 + 4), 7840u);
  EXPECT_EQ(x.send(request(kCmdReadServers, token)).size(), 12u + kServerTableSize);
  Exchange other{device};
  EXPECT_NE(other.send(request(kCmdReadEmail, token))[1], 0);  // a token is one session's
}

TEST(BookDevice, WritesAreWholeTablesAndMoveTheStamp) {
  BookDevice device;
  Exchange x{device};
  uint32_t token = x.login("0000");
  auto before = device.stamp();
  EXPECT_EQ(x.send(request(kCmdWriteEmail, token, Bytes(100, 1)))[1], 0x02);
  EXPECT_EQ(device.stamp(), before);
  Bytes ok = x.send(request(kCmdWriteEmail, token, Bytes(256, 7)));
  EXPECT_EQ(ok, (Bytes{0, 0, kCmdWriteEmail, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(device.table(kCatalogEmail), Bytes(256, 7));
  EXPECT_NE(device.stamp(), before);
  Bytes stamp = x.send(request(kCmdTimestamp, 0));
  EXPECT_EQ(u32(stamp, 12), device.stamp().first);
  EXPECT_EQ(u32(stamp, 16), device.stamp().second);

  device.setLocked(true);
  EXPECT_EQ(x.send(request(kCmdWriteEmail, token, Bytes(256, 8)))[1], kStatusBookInUse);
  EXPECT_EQ(device.table(kCatalogEmail), Bytes(256, 7));
  EXPECT_EQ(x.send(request(kCmdLockState, 0)), (Bytes{0, 0x10, kCmdLockState, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(BookDevice, RequestsSplitAcrossFeedsAndForeignBytes) {
  BookDevice device;
  Exchange x{device};
  Bytes r = request(kCmdPasswordQuery, 0);
  EXPECT_TRUE(x.send(Bytes(r.begin(), r.begin() + 7)).empty());
  EXPECT_EQ(x.send(Bytes(r.begin() + 7, r.end())).size(), 16u);
  After after = After::Continue;
  x.send({'@', 'P', 'J', 'L', ' ', 'E', 'N', 'T', 'E', 'R', ' ', 'L', 'A', 'N', 'G', '='}, &after);
  EXPECT_EQ(after, After::Close);
}

TEST(BookDevice, FaultsPlayOutOnTheirCommand) {
  BookDevice device;
  Exchange x{device};
  device.injectFault(Fault::WrongEcho, kCmdTimestamp);
  EXPECT_EQ(x.send(request(kCmdPasswordQuery, 0))[2], kCmdPasswordQuery);
  EXPECT_EQ(x.send(request(kCmdTimestamp, 0))[2], kCmdTimestamp ^ 1);
  device.injectFault(Fault::OversizedLength);
  EXPECT_EQ(u32(x.send(request(kCmdTimestamp, 0)), 4), 0x7FFFFFF0u);
  device.injectFault(Fault::BookInUse);
  EXPECT_EQ(x.send(request(kCmdTimestamp, 0)), (Bytes{0, 0x10, kCmdTimestamp, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  After after = After::Continue;
  device.injectFault(Fault::CloseMidReply);
  EXPECT_EQ(x.send(request(kCmdTimestamp, 0), &after).size(), 10u);
  EXPECT_EQ(after, After::Close);
  device.injectFault(Fault::Stall);
  EXPECT_TRUE(x.send(request(kCmdTimestamp, 0), &after).empty());
  EXPECT_EQ(after, After::Stall);
}

void putU32(Bytes& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

template <typename Entry>
void appendRecord(Bytes& file, Entry& entry, int type) {
  Bytes body(entry.sizeOfRiffFmtData());
  ASSERT_EQ(entry.encodeRiffFmtData(body.data(), int(body.size())), int(body.size()));
  putU32(file, int32_t(body.size()));
  putU32(file, type);
  file.insert(file.end(), body.begin(), body.end());
}

TEST(BookDevice, LoadsABackupFileIntoItsTables) {
  Bytes file = {'D', 'P', 'R', 'N', '0', '1', '0', '0'};
  PersonalEntry alice;
  alice.setIdentifier(5);
  alice.setName(std::string("Alice"));
  alice.setFaxNumber("0123456");
  appendRecord(file, alice, kCatalogPersonal);
  ServerEntry server;
  server.setIdentifier(2);
  server.setName(std::string("Archive"));
  server.setTypeOfServer(1);
  server.setAddress(std::string("10.0.0.8"));
  server.setPassword(std::string("s3cret"));
  appendRecord(file, server, kCatalogServer);
  EMail email;
  email.setSubject(std::string("Scan"));
  appendRecord(file, email, kCatalogEmail);

  char path[] = "/tmp/mfdbackup-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, file.data(), file.size()), ssize_t(file.size()));
  close(fd);
  BookDevice device;
  std::string error;
  ASSERT_TRUE(device.loadBackup(path, error)) << error;

  Bytes personal = device.table(kCatalogPersonal);
  PersonalEntry back;
  ASSERT_TRUE(back.decodeDeviceFmtData(personal.data() + 4 * 160, 160, 4));
  EXPECT_EQ(back.identifier(), 5);
  EXPECT_EQ(back.name(), std::string("Alice"));
  EXPECT_EQ(personal[0], 0xFF);
  Bytes servers = device.table(kCatalogServer);
  ServerEntry serverBack;
  ASSERT_TRUE(serverBack.decodeDeviceFmtData(servers.data() + 368, 368, 1));
  EXPECT_EQ(serverBack.password(), std::string("s3cret"));
  EMail emailBack;
  Bytes mail = device.table(kCatalogEmail);
  ASSERT_TRUE(emailBack.decodeDeviceFmtData(mail.data(), 256));
  EXPECT_EQ(emailBack.subject(), std::string("Scan"));

  // A record that claims more bytes than the file holds is refused, and the tables stay.
  file.resize(file.size() - 3);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<char*>(file.data()), std::streamsize(file.size()));
  BookDevice other;
  EXPECT_FALSE(other.loadBackup(path, error));
  EXPECT_EQ(other.table(kCatalogPersonal), Bytes(kPersonalTableSize, 0xFF));
  EXPECT_FALSE(other.loadBackup("/nonexistent/backup.dmb", error));
  unlink(path);
}

}  // namespace
