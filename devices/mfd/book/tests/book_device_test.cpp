// Checks the simulated device's protocol engine byte by byte, and its backup loading from a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "book/BookDevice.h"

using namespace mfd;

namespace {

using Bytes = std::vector<uint8_t>;

// The protocol's figures as a host sends and reads them, written out here and not taken from any header.
constexpr uint8_t kCmdPasswordQuery = 0x10, kCmdLogin = 0x11, kCmdReadPersonal = 0x21, kCmdReadServers = 0x23,
                  kCmdReadEmail = 0x24, kCmdWriteEmail = 0x44, kCmdTimestamp = 0xD0, kCmdLockState = 0xD1;
// The same value serves as the status of a refused write, of the lock query and of the injected
// book-in-use fault.
constexpr uint8_t kStatusBookInUse = 0x10;
constexpr int kCatalogEmail = 16, kCatalogPersonal = 1;

// Builds a 16-byte header and appends the payload. Bytes 8 to 11 hold the payload length and 12 to
// 15 the token, both with the lowest byte first: 256 bytes of payload give 00 01 00 00.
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
  // The top byte is widened before the shift; as a plain int, a value of 0x80 or more shifted by
  // 24 would not fit. The caller must make sure that at + 3 is inside b.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// One host session with the device. The session's initializer uses the device reference, so device
// has to stay the first member. Two of these on one device act as two separate hosts.
struct Exchange {
  BookDevice& device;
  BookDevice::Session session{device};
  Bytes send(const Bytes& r, After* after = nullptr) {
    // A fresh buffer per call, so the result holds just what this feed produced; it is empty while
    // a request is incomplete.
    Bytes out;
    After a = session.feed(r.data(), r.size(), out);
    if (after) *after = a;
    return out;
  }
  // Sends the first four characters, so pw must have at least four. Returns the token, or 0 when
  // the login is refused.
  uint32_t login(const char* pw) {
    Bytes out = send(request(kCmdLogin, 0, {uint8_t(pw[0]), uint8_t(pw[1]), uint8_t(pw[2]), uint8_t(pw[3])}));
    // A granted login is a 12-byte reply header with status 0 in byte 1, followed by the four
    // bytes of the token.
    return out.size() == 16 && out[1] == 0 ? u32(out, 12) : 0;
  }
};

TEST(BookDevice, PasswordQueryAndLogin) {
  BookDevice device;
  Exchange x{device};
  EXPECT_EQ(x.send(request(kCmdPasswordQuery, 0)),
            (Bytes{0, 0, 0x10, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  device.setPassword("1234");
  // Byte 12 is the first after the reply header; it goes from 0 to 1 once a password is set.
  EXPECT_EQ(x.send(request(kCmdPasswordQuery, 0))[12], 1);
  EXPECT_EQ(x.login("9999"), 0u);
  // The last four bytes, 01 00 ED 5E, are the token 0x5EED0001 with the lowest byte first, the
  // value that the next request sends.
  EXPECT_EQ(x.send(request(kCmdLogin, 0, {'1', '2', '3', '4'})),
            (Bytes{0, 0, 0x11, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0xED, 0x5E}));
  EXPECT_EQ(x.send(request(0x1F, 0x5EED0001)), (Bytes{0, 0, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(x.send(request(0x12, 0)), (Bytes{0, 0xFF, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0}));  // unknown command
}

TEST(BookDevice, TablesNeedTheSessionsTokenAndComeInBlocks) {
  BookDevice device;
  Exchange x{device};
  // Token 0 stands for a host that has not logged in. The refusal is a bare header with a status
  // other than zero.
  Bytes refused = x.send(request(kCmdReadPersonal, 0));
  ASSERT_EQ(refused.size(), 12u);
  EXPECT_NE(refused[1], 0);
  // No password is set on this device, and the login still hands out a token.
  uint32_t token = x.login("0000");
  Bytes reply = x.send(request(kCmdReadPersonal, token));
  // The personal table has 99 * 160 = 15840 bytes and comes as a block of 8000 and one of 7840,
  // each behind its own 12-byte header.
  ASSERT_EQ(reply.size(), 12u + 8000u + 12u + 7840u);
  EXPECT_EQ(reply[2], kCmdReadPersonal);
  EXPECT_EQ(reply[3], 1);  // more data
  EXPECT_EQ(u32(reply, 4), 8000u);
  // Byte 3 of the second header is 0: no further block follows.
  EXPECT_EQ(reply[12 + 8000 + 3], 0);
  EXPECT_EQ(u32(reply, 12 + 8000 + 4), 7840u);
  // The server table arrives behind a single header although it is longer than 8000 bytes, so a
  // reader must go by the length in the header and not assume a block size.
  EXPECT_EQ(x.send(request(kCmdReadServers, token)).size(), 12u + 11776u);
  Exchange other{device};
  EXPECT_NE(other.send(request(kCmdReadEmail, token))[1], 0);  // a token is one session's
}

TEST(BookDevice, WritesAreWholeTablesAndMoveTheStamp) {
  BookDevice device;
  Exchange x{device};
  uint32_t token = x.login("0000");
  auto before = device.stamp();
  // The e-mail table has 256 bytes, so 100 are refused with status 2, and the stamp must not move.
  EXPECT_EQ(x.send(request(kCmdWriteEmail, token, Bytes(100, 1)))[1], 0x02);
  EXPECT_EQ(device.stamp(), before);
  Bytes ok = x.send(request(kCmdWriteEmail, token, Bytes(256, 7)));
  EXPECT_EQ(ok, (Bytes{0, 0, kCmdWriteEmail, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(device.table(kCatalogEmail), Bytes(256, 7));
  EXPECT_NE(device.stamp(), before);
  // The query carries token 0: the stamp can be read without a login. Its two halves follow the
  // header as 32-bit values at bytes 12 and 16.
  Bytes stamp = x.send(request(kCmdTimestamp, 0));
  EXPECT_EQ(u32(stamp, 12), device.stamp().first);
  EXPECT_EQ(u32(stamp, 16), device.stamp().second);

  device.setLocked(true);
  // The token is still valid here; the lock alone turns the write away, and the table keeps the 7s
  // of the earlier write.
  EXPECT_EQ(x.send(request(kCmdWriteEmail, token, Bytes(256, 8)))[1], kStatusBookInUse);
  EXPECT_EQ(device.table(kCatalogEmail), Bytes(256, 7));
  // The lock shows in the status byte, with no payload, and this query needs no token either.
  EXPECT_EQ(x.send(request(kCmdLockState, 0)), (Bytes{0, 0x10, kCmdLockState, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(BookDevice, RequestsSplitAcrossFeedsAndForeignBytes) {
  BookDevice device;
  Exchange x{device};
  Bytes r = request(kCmdPasswordQuery, 0);
  // Seven bytes end inside the header. The session keeps them and answers when the other nine
  // arrive, with a 12-byte header and four bytes of payload.
  EXPECT_TRUE(x.send(Bytes(r.begin(), r.begin() + 7)).empty());
  EXPECT_EQ(x.send(Bytes(r.begin() + 7, r.end())).size(), 16u);
  After after = After::Continue;
  // Sixteen bytes, as long as a whole request header, but they do not open with 0x1b.
  x.send({'@', 'P', 'J', 'L', ' ', 'E', 'N', 'T', 'E', 'R', ' ', 'L', 'A', 'N', 'G', '='}, &after);
  EXPECT_EQ(after, After::Close);
  // A header with anything but zeros around its command byte is not the book protocol either.
  for (size_t at : {4, 5, 7}) {
    // A new session for each position, so that one already told to close does not decide the next
    // case.
    Exchange y{device};
    Bytes bad = request(kCmdPasswordQuery, 0);
    bad[at] = 1;
    EXPECT_TRUE(y.send(bad, &after).empty()) << at;
    EXPECT_EQ(after, After::Close) << at;
  }
}

TEST(BookDevice, FaultsPlayOutOnTheirCommand) {
  BookDevice device;
  Exchange x{device};
  // Bound to one command, the fault stays armed while the password query passes untouched and then
  // acts on the timestamp request.
  device.injectFault(Fault::WrongEcho, kCmdTimestamp);
  EXPECT_EQ(x.send(request(kCmdPasswordQuery, 0))[2], kCmdPasswordQuery);
  // The echoed command has its lowest bit flipped: 0xD0 comes back as 0xD1.
  EXPECT_EQ(x.send(request(kCmdTimestamp, 0))[2], kCmdTimestamp ^ 1);
  device.injectFault(Fault::OversizedLength);
  // Only the length field is checked: it claims 0x7FFFFFF0 bytes. A fault injected without a
  // command acts on the next request, whichever it is.
  EXPECT_EQ(u32(x.send(request(kCmdTimestamp, 0)), 4), 0x7FFFFFF0u);
  device.injectFault(Fault::BookInUse);
  EXPECT_EQ(x.send(request(kCmdTimestamp, 0)), (Bytes{0, 0x10, kCmdTimestamp, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  After after = After::Continue;
  device.injectFault(Fault::CloseMidReply);
  // A whole timestamp reply is 12 bytes of header and 8 of stamp; the fault stops at half of those
  // 20.
  EXPECT_EQ(x.send(request(kCmdTimestamp, 0), &after).size(), 10u);
  EXPECT_EQ(after, After::Close);
  device.injectFault(Fault::Stall);
  // No bytes come back at all, and After::Stall tells the transport to keep quiet, unlike
  // After::Close.
  EXPECT_TRUE(x.send(request(kCmdTimestamp, 0), &after).empty());
  EXPECT_EQ(after, After::Stall);
}

TEST(BookDevice, LoadsABackupFileIntoItsTables) {
  // Magic, then one personal record: ID 5, name Alice, fax 0123456, no e-mail address.
  const Bytes file = {'D', 'P', 'R', 'N', '0', '1', '0', '0', 22, 0,   0,   0,   1,   0,   0,   0,   5, 0, 6,
                      0,   'A', 'l', 'i', 'c', 'e', 0,   8,   0,  '0', '1', '2', '3', '4', '5', '6', 0, 0, 0};
  // A writable array, since mkstemp replaces the X characters in place.
  char path[] = "/tmp/mfdbackup-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The record's length of 22 counts its body: two bytes of ID, 2 + 6 for the name, 2 + 8 for the
  // fax number and 2 for the empty address. The text counts include the closing zero.
  ASSERT_EQ(write(fd, file.data(), file.size()), ssize_t(file.size()));
  close(fd);
  BookDevice device;
  std::string error;
  ASSERT_TRUE(device.loadBackup(path, error)) << error;
  Bytes personal = device.table(kCatalogPersonal);
  // ID 5 belongs in slot 4, which is bytes 640 to 799 of the table.
  Bytes slot(personal.begin() + 4 * 160, personal.begin() + 5 * 160);
  Bytes expected(160, 0xFF);
  std::memcpy(expected.data(), "Alice", 5);
  std::memcpy(expected.data() + 96, "0123456", 7);
  // Bytes 148 to 151 are the ID and the lengths of name, e-mail address and fax number. The
  // lengths leave out the closing zero that the backup counts, so "Alice" is 5 here and 6 in the
  // file.
  expected[148] = 5;
  expected[149] = 5;
  expected[150] = 0;
  expected[151] = 7;
  EXPECT_EQ(slot, expected);
  EXPECT_EQ(personal[0], 0xFF);

  // A record that claims more bytes than the file holds is refused, and the tables stay.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size() - 3));
  // The file was cut by three bytes, which leaves 19 of the 22 that the record claims. A second
  // device is used so that its tables are still in their initial state.
  BookDevice other;
  EXPECT_FALSE(other.loadBackup(path, error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_EQ(other.table(kCatalogPersonal), Bytes(15840, 0xFF));
  EXPECT_FALSE(other.loadBackup("/nonexistent/backup.dmb", error));
  unlink(path);
}

// Reads a whole file; empty when it cannot.
Bytes fileBytes(const std::string& path) {
  // A stream that failed to open compares equal to the end iterator at once, which gives the empty
  // result.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(BookDevice, TableFilesFollowAcceptedWritesAndTheLogHasALinePerRequest) {
  char folder[] = "/tmp/mfd-tables-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  const std::string dir = folder;
  BookDevice device;
  std::string error;
  ASSERT_TRUE(device.setTableFolder(dir, error)) << error;
  ASSERT_TRUE(device.setRequestLog(dir + "/requests.log", error)) << error;
  struct Table {
    const char* file;
    int catalog;
  } tables[] = {{"personal.bin", kCatalogPersonal},
                {"groups.bin", 6},
                {"servers.bin", 8},
                {"email.bin", kCatalogEmail}};
  // No write has happened yet: setting the folder alone must already have put all four tables on
  // disk.
  for (const Table& t : tables) EXPECT_EQ(fileBytes(dir + "/" + t.file), device.table(t.catalog)) << t.file;
  const Bytes personal = fileBytes(dir + "/personal.bin");
  EXPECT_EQ(personal.size(), 15840u);

  Exchange x{device};
  uint32_t token = x.login("0000");
  x.send(request(kCmdWriteEmail, token, Bytes(100, 1)));  // a bad length: refused, no file change
  EXPECT_EQ(fileBytes(dir + "/email.bin"), device.table(kCatalogEmail));
  // Makes sure that the file did not hold 7s beforehand; otherwise the check after the accepted
  // write would prove nothing.
  EXPECT_NE(fileBytes(dir + "/email.bin"), Bytes(256, 7));
  x.send(request(kCmdWriteEmail, token, Bytes(256, 7)));
  EXPECT_EQ(fileBytes(dir + "/email.bin"), Bytes(256, 7));
  // A write to one table leaves the file of another as it was.
  EXPECT_EQ(fileBytes(dir + "/personal.bin"), personal);
  EXPECT_FALSE(std::ifstream(dir + "/email.bin.tmp")) << "no temporary file is left";

  // Read while the device is still alive, so the lines have to reach the file as the requests are
  // handled, not when the device goes away.
  std::ifstream log(dir + "/requests.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  char token0[16];
  // The token is chosen by the device, so the expected text is built from the one just received.
  std::snprintf(token0, sizeof token0, "0x%08x", token);
  // The refused write of 100 bytes has its line too. The login shows token 0 because the host had
  // none yet, and length 4 for its password.
  EXPECT_EQ(lines, (std::vector<std::string>{"command 0x11 token 0x00000000 length 4",
                                             std::string("command 0x44 token ") + token0 + " length 100",
                                             std::string("command 0x44 token ") + token0 + " length 256"}));
  // A folder that does not exist is an error and is named in the message.
  EXPECT_FALSE(device.setTableFolder(dir + "/missing", error));
  EXPECT_NE(error.find("missing"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
