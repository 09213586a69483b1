// Checks every request the link sends and how it judges every reply, over a scripted transport.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "link/Printer.h"
#include "link/Protocol.h"
#include "link/RawTableCodec.h"

using namespace model;

namespace {

using Bytes = std::vector<uint8_t>;

// Records each write and serves reads from a byte queue; an empty queue reads as a closed peer.
// `events` logs every write, read and close in order, and outlives the transport.
class ScriptedTransport : public PrinterTransport {
 public:
  // Returns the value of the assignment, so opening succeeds for any URI, the empty one included.
  bool openPrinter(const std::string&) override { return open = true; }
  // Logs a close on every call, even when already closed, so a repeated close shows up in the
  // event list. Queued replies and recorded writes are left alone.
  void closePrinter() override {
    events->push_back("close");
    open = false;
  }
  bool isPrinterOpen() const override { return open; }
  // Logs the attempt before deciding its fate, so a refused request leaves a trace too. It reads
  // bytes 6, 12 and 13, so a request must hold at least 14 bytes. Only the low 16 bits of the
  // token are logged: bytes 77 and 0 give "token 77", while a token above 65535 would appear
  // truncated.
  IOResult writeDataOfBuffer(const uint8_t* buffer, uint32_t length, const LogMask&) override {
    events->push_back((failWrites ? "refused " : "write ") + std::to_string(buffer[6]) + " token " +
                      std::to_string(buffer[12] | buffer[13] << 8));
    // A refused write returns before the bytes are stored, so `writes` holds accepted requests
    // only and its size can be used to count them.
    if (failWrites) return MakeIOResult(32, 0);
    writes.emplace_back(buffer, buffer + length);
    return MakeIOResult(0, static_cast<int32_t>(length));
  }
  // Hands out what is queued, up to `length`. Running dry gives error 32 together with the partial
  // count: asking for 4 bytes with 2 queued returns count 2. The event holds the length asked for,
  // not the length delivered.
  IOResult readDataToBuffer(uint8_t* buffer, uint32_t length, const LogMask&) override {
    events->push_back("read " + std::to_string(length));
    ++reads;
    uint32_t n = 0;
    while (n < length && !incoming.empty()) {
      buffer[n++] = incoming.front();
      incoming.pop_front();
    }
    return MakeIOResult(n == length ? 0 : 32, static_cast<int32_t>(n));
  }
  // Queues one reply: a 12-byte header with status, echoed command, a flag for further blocks and
  // a little-endian length, then the data. `announced` lets the header lie about the length. Its
  // default ~0u means "use the data's size", so that one value cannot itself be announced.
  void reply(uint8_t status, uint8_t command, uint8_t more, const Bytes& data, uint32_t announced = ~0u) {
    uint32_t length = announced == ~0u ? static_cast<uint32_t>(data.size()) : announced;
    Bytes h = {0,
               status,
               command,
               more,
               uint8_t(length),
               uint8_t(length >> 8),
               uint8_t(length >> 16),
               uint8_t(length >> 24),
               0,
               0,
               0,
               0};
    // The header must be queued before the data, because reads take bytes strictly from the front.
    incoming.insert(incoming.end(), h.begin(), h.end());
    incoming.insert(incoming.end(), data.begin(), data.end());
  }

  bool open = false;
  bool failWrites = false;
  int reads = 0;
  std::vector<Bytes> writes;
  // Shared so that a test can hold a second reference and still read the log after the Printer has
  // destroyed this transport.
  std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();
  std::deque<uint8_t> incoming;
};

// `t` is a plain pointer into the transport that `printer` owns. It dangles as soon as `printer`
// is reset.
struct Link {
  ScriptedTransport* t;
  std::unique_ptr<Printer> printer;
};

Link makeLink() {
  auto transport = std::make_unique<ScriptedTransport>();
  // The pointer has to be taken before the move, which leaves `transport` empty.
  ScriptedTransport* raw = transport.get();
  return {raw, std::make_unique<Printer>(std::move(transport))};
}

// Reads the little-endian token at offsets 12 to 15, so 0D 0C 0B 0A gives 0x0A0B0C0D. The top byte
// is widened to unsigned first, since shifting a value of 0x80 or more by 24 would not fit a
// signed int. The request must be at least 16 bytes long.
uint32_t tokenOf(const Bytes& request) {
  return request[12] | request[13] << 8 | request[14] << 16 | uint32_t(request[15]) << 24;
}

// Gives a link whose Printer already holds `token`, obtained through a real login exchange and not
// by setting a field.
Link loggedIn(uint32_t token) {
  Link l = makeLink();
  l.t->reply(0, kCmdLogin, 0,
             {uint8_t(token), uint8_t(token >> 8), uint8_t(token >> 16), uint8_t(token >> 24)});
  EXPECT_EQ(l.printer->login("1234"), 0);
  // Drops the login request so that `writes[0]` is the first request of the test itself. `events`
  // and `reads` keep their login entries.
  l.t->writes.clear();
  return l;
}

TEST(PrinterRequests, PasswordQueryIsSixteenBytesWithTokenZeroEvenAfterLogin) {
  Link l = loggedIn(0xA1B2C3D4);
  // Four zero bytes mean that no password is needed. The second half of the test answers with a
  // first byte of 1, which means the opposite.
  l.t->reply(0, kCmdPasswordQuery, 0, {0, 0, 0, 0});
  bool notNeeded = false;
  ASSERT_TRUE(l.printer->isPasswordNotNeeded(notNeeded));
  EXPECT_TRUE(notNeeded);
  // All four bytes of the login token are nonzero, so a token leaking into this request would
  // change the last four bytes here.
  EXPECT_EQ(l.t->writes.at(0), (Bytes{0x1b, 0x41, 0x44, 0x42, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  l.t->reply(0, kCmdPasswordQuery, 0, {1, 0, 0, 0});
  ASSERT_TRUE(l.printer->isPasswordNotNeeded(notNeeded));
  EXPECT_FALSE(notNeeded);
}

TEST(PrinterRequests, LoginCarriesFourPasswordBytesAndTheTokenGoesIntoLaterRequests) {
  Link l = makeLink();
  l.t->reply(0, kCmdLogin, 0, {0x78, 0x56, 0x34, 0x12});
  ASSERT_EQ(l.printer->login("1234"), 0);
  // The password length 4 sits at offset 8 and the characters follow the 16-byte header as plain
  // ASCII. The token field is still zero because no login has succeeded yet.
  EXPECT_EQ(l.t->writes.at(0),
            (Bytes{0x1b, 0x41, 0x44, 0x42, 0, 0, 0x11, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0x31, 0x32, 0x33, 0x34}));
  EXPECT_EQ(l.printer->token(), 0x12345678u);
  EXPECT_TRUE(l.printer->isLoggedIn());

  l.t->reply(0, kCmdTimestamp, 0, {1, 0, 0, 0, 2, 0, 0, 0});
  // Both start at 9, a value the reply does not contain, so the checks below prove they were
  // written.
  uint32_t date = 9, time = 9;
  ASSERT_TRUE(l.printer->getTimestampDate(date, time));
  EXPECT_EQ(date, 1u);
  EXPECT_EQ(time, 2u);
  // Index 1, because this test starts from makeLink() and the login request is still at index 0.
  EXPECT_EQ(tokenOf(l.t->writes.at(1)), 0x12345678u);
}

TEST(PrinterRequests, LoginNeverCopiesMoreThanFourBytesAndPadsShortPasswords) {
  Link l = makeLink();
  l.t->reply(0, kCmdLogin, 0, {1, 0, 0, 0});
  ASSERT_EQ(l.printer->login("123456789"), 0);
  // 16 header bytes plus 4 password bytes, although nine characters were passed.
  EXPECT_EQ(l.t->writes.at(0).size(), 20u);
  EXPECT_EQ(Bytes(l.t->writes[0].begin() + 16, l.t->writes[0].end()), (Bytes{'1', '2', '3', '4'}));
  l.t->reply(0, kCmdLogin, 0, {1, 0, 0, 0});
  ASSERT_EQ(l.printer->login("12"), 0);
  // Two characters still fill a field of four, the rest being zero bytes, so the request length
  // does not depend on the password.
  EXPECT_EQ(Bytes(l.t->writes[1].begin() + 16, l.t->writes[1].end()), (Bytes{'1', '2', 0, 0}));
}

// Covers the nonzero results of login(): 1 when the write fails, 2 when the reply is a refusal or
// too short, 3 when there is no transport. In the first two refusals the token of the earlier
// login, 77, must survive.
TEST(PrinterRequests, RefusedOrShortLoginKeepsTheOldToken) {
  Link l = loggedIn(77);
  l.t->reply(1, kCmdLogin, 0, {});
  EXPECT_EQ(l.printer->login("9999"), 2);
  EXPECT_EQ(l.printer->token(), 77u);
  l.t->reply(0, kCmdLogin, 0, {0xEE, 0xEE});  // the peer goes away after two token bytes
  EXPECT_EQ(l.printer->login("9999"), 2);
  EXPECT_EQ(l.printer->token(), 77u);
  l.t->failWrites = true;
  EXPECT_EQ(l.printer->login("9999"), 1);
  Printer bare;
  EXPECT_EQ(bare.login("1234"), 3);
}

TEST(PrinterRequests, ReleaseLogsOutWithTheTokenThenASecondCloseSendsTokenZero) {
  Link l = loggedIn(0x01020304);
  l.t->reply(0, kCmdLogout, 0, {});
  l.printer->closePrinter();
  ASSERT_EQ(l.t->writes.size(), 1u);
  EXPECT_EQ(l.t->writes[0][6], kCmdLogout);
  EXPECT_EQ(tokenOf(l.t->writes[0]), 0x01020304u);
  EXPECT_EQ(l.printer->token(), 0u);
  EXPECT_FALSE(l.printer->isLoggedIn());

  // The first close reset the token but kept the transport object, and the scripted one accepts
  // writes while closed. That is why a second logout can be recorded, now with token 0.
  l.t->reply(0, kCmdLogout, 0, {});
  l.printer->closePrinter();
  ASSERT_EQ(l.t->writes.size(), 2u);
  EXPECT_EQ(tokenOf(l.t->writes[1]), 0u);
}

// Releasing the link sends the logout (with the token in force) and reads its reply, then closes the
// transport: also without a login, and when the transport no longer takes writes.
TEST(PrinterRelease, LogsOutThenCloses) {
  // Built with to_string() like the transport's own entries, so the command appears in decimal:
  // 0x1F becomes "write 31 token ".
  const std::string logout = "write " + std::to_string(kCmdLogout) + " token ";
  struct Case {
    const char* what;
    uint32_t token;  // 0: never logged in
    bool failWrites;
    std::vector<std::string> events;
  } cases[] = {
      {"never logged in", 0, false, {logout + "0", "read 12", "close"}},
      {"logged in", 77, false, {logout + "77", "read 12", "close"}},
      {"dead transport", 77, true, {"refused " + std::to_string(kCmdLogout) + " token 77", "close"}},
  };
  for (const Case& c : cases) {
    // A token of 0 doubles as the marker for a link without login, so no case can ask for a login
    // that returns token 0.
    Link l = c.token ? loggedIn(c.token) : makeLink();
    // Takes its own reference before the reset below, after which `l.t` must not be touched.
    // Clearing then removes the entries left by the login.
    std::shared_ptr<std::vector<std::string>> seen = l.t->events;
    seen->clear();
    l.t->failWrites = c.failWrites;
    // Queued even for the dead transport. An attempted read would be logged either way, so the
    // missing "read 12" in that case shows that the link gave up after the refused write.
    l.t->reply(0, kCmdLogout, 0, {});
    // Destroys the Printer without an explicit close, so the events come from its release alone.
    l.printer.reset();
    EXPECT_EQ(*seen, c.events) << c.what;
  }
  // The request itself: header only, command 0x1F, token 0 when there was no login.
  Link l = makeLink();
  l.printer->closePrinter();
  EXPECT_EQ(l.t->writes.at(0), (Bytes{0x1b, 0x41, 0x44, 0x42, 0, 0, 0x1f, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(PrinterTables, ReadOverTwoBlocksDecodesEachBlock) {
  Link l = loggedIn(5);
  // The flag 1 announces another block and the 0 in the next header ends the read. The blocks hold
  // 50 and 49 records of 160 bytes, 15840 bytes together.
  l.t->reply(0, kCmdReadPersonal, 1, Bytes(160 * 50, 0x41));
  l.t->reply(0, kCmdReadPersonal, 0, Bytes(160 * 49, 0x42));
  RawTableCodec codec;
  ASSERT_TRUE(l.printer->readAddressBookFromPrinter(kCatalogPersonal, codec));
  EXPECT_EQ(codec.blocks(kCatalogPersonal), 2);
  EXPECT_EQ(codec.table(kCatalogPersonal).size(), kPersonalTableSize);
  EXPECT_EQ(l.t->writes.at(0), (Bytes{0x1b, 0x41, 0x44, 0x42, 0, 0, 0x21, 0, 0, 0, 0, 0, 5, 0, 0, 0}));
}

// One faulty second block. `announced` is the length in its header and `sent` the bytes really
// queued; `decodedBlocks` is how many blocks must have reached the codec by the time the read
// fails.
struct BadBlock {
  const char* what;
  uint8_t status, command;
  uint32_t announced;
  size_t sent;
  int decodedBlocks;
};

class PrinterBadBlocks : public testing::TestWithParam<BadBlock> {};

TEST_P(PrinterBadBlocks, EndTheReadWithNo) {
  const BadBlock& c = GetParam();
  Link l = loggedIn(5);
  // A good 48-byte block comes first, so each fault strikes in the middle of a read. An expected
  // count of 1 then means that this block was decoded and the faulty one was not.
  l.t->reply(0, kCmdReadGroups, 1, Bytes(48, 1));
  l.t->reply(c.status, c.command, 0, Bytes(c.sent, 2), c.announced);
  RawTableCodec codec;
  EXPECT_FALSE(l.printer->readAddressBookFromPrinter(kCatalogDeviceGroups, codec)) << c.what;
  EXPECT_EQ(codec.blocks(kCatalogDeviceGroups), c.decodedBlocks) << c.what;
}

// The huge length guards against wrapping: 48 bytes already taken plus 0xFFFFFFF0 is 32 in 32-bit
// arithmetic, which would look like a fit. In the last case the queue runs dry after 50 of the 96
// announced bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterBadBlocks,
    testing::Values(BadBlock{"a block of 0 bytes", 0, kCmdReadGroups, 0, 0, 1},
                    BadBlock{"a wrong echoed command", 0, kCmdReadPersonal, 48, 48, 1},
                    BadBlock{"a length beyond the table", 0, kCmdReadGroups, kGroupTableSize + 1, 0, 1},
                    BadBlock{"a huge length", 0, kCmdReadGroups, 0xFFFFFFF0u, 0, 1},
                    BadBlock{"a failure status after the data", 2, kCmdReadGroups, 48, 48, 1},
                    BadBlock{"data cut short", 0, kCmdReadGroups, 96, 50, 1}));

TEST(PrinterTables, ReadFailsWithoutIoForABadCatalogAndWhenTheBookRefuses) {
  Link l = loggedIn(5);
  RawTableCodec codec;
  // 2 is not a catalog value, so the call must fail before a request goes out. `writes` was
  // emptied by loggedIn(), which makes the next check meaningful.
  EXPECT_FALSE(l.printer->readAddressBookFromPrinter(2, codec));
  EXPECT_TRUE(l.t->writes.empty());
  codec.refuse(kCatalogEmail);
  // The reply itself is well formed, so the failure can only come from the codec refusing the
  // block.
  l.t->reply(0, kCmdReadEmail, 0, Bytes(256, 3));
  EXPECT_FALSE(l.printer->readAddressBookFromPrinter(kCatalogEmail, codec));
}

TEST(PrinterTables, WriteIsOneBufferOfHeaderAndTable) {
  Link l = loggedIn(0x0A0B0C0D);
  RawTableCodec codec;
  codec.table(kCatalogEmail) = Bytes(100, 0x33);  // less than a table: the rest stays 0xFF
  l.t->reply(0, kCmdWriteEmail, 0, {});
  ASSERT_TRUE(l.printer->writeAddressBookToPrinter(kCatalogEmail, codec));
  ASSERT_EQ(l.t->writes.size(), 1u);
  const Bytes& w = l.t->writes[0];
  // 16 header bytes plus a 256-byte table. The header's length field therefore reads 00 01 00 00,
  // which is 0x100.
  ASSERT_EQ(w.size(), 272u);
  EXPECT_EQ(Bytes(w.begin(), w.begin() + 16),
            (Bytes{0x1b, 0x41, 0x44, 0x42, 0, 0, 0x44, 0, 0, 1, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A}));
  EXPECT_EQ(w[16], 0x33);
  // The 100 supplied bytes occupy offsets 16 to 115, so 115 and 116 straddle the border between
  // data and 0xFF filling.
  EXPECT_EQ(w[115], 0x33);
  EXPECT_EQ(w[116], 0xFF);
  EXPECT_EQ(w[271], 0xFF);

  l.t->reply(0, kCmdWriteGroups, 0, {});
  // Nothing was put into this table, yet a request of full table size still goes out.
  ASSERT_TRUE(l.printer->writeAddressBookToPrinter(kCatalogDeviceGroups, codec));
  EXPECT_EQ(l.t->writes[1].size(), 16u + kGroupTableSize);
}

TEST(PrinterTables, WriteFailures) {
  Link l = loggedIn(1);
  RawTableCodec codec;
  l.t->reply(0, kCmdWriteServers, 0, {});  // wrong echo
  EXPECT_FALSE(l.printer->writeAddressBookToPrinter(kCatalogPersonal, codec));
  // Removes whatever the failed call left unread, so the next reply starts at a header.
  l.t->incoming.clear();
  l.t->reply(1, kCmdWritePersonal, 0, {});
  EXPECT_FALSE(l.printer->writeAddressBookToPrinter(kCatalogPersonal, codec));

  codec.refuse(kCatalogServer);
  size_t before = l.t->writes.size();
  EXPECT_FALSE(l.printer->writeAddressBookToPrinter(kCatalogServer, codec));
  EXPECT_EQ(l.t->writes.size(), before);  // a refused encoding sends nothing

  l.t->failWrites = true;
  int reads = l.t->reads;
  EXPECT_FALSE(l.printer->writeAddressBookToPrinter(kCatalogPersonal, codec));
  EXPECT_EQ(l.t->reads, reads);  // no reply is read after a failed write
}

// `answered` is the expected return value and `locked` the expected output, which counts only when
// `answered` is true.
struct LockCase {
  const char* what;
  uint8_t status;
  Bytes data;
  uint32_t announced;
  bool answered, locked;
};

class PrinterLock : public testing::TestWithParam<LockCase> {};

TEST_P(PrinterLock, Answers) {
  const LockCase& c = GetParam();
  Link l = loggedIn(1);
  l.t->reply(c.status, kCmdLockState, 0, c.data, c.announced);
  // Starts as the opposite of the expected state, so a call that returns true without setting it
  // fails the test.
  bool locked = !c.locked;
  EXPECT_EQ(l.printer->readAddressBookLocked(locked), c.answered) << c.what;
  if (c.answered) {
    EXPECT_EQ(locked, c.locked) << c.what;
  }
}

// Status 0x10 alone means locked, so the second case announces 4 bytes that are never queued and
// must still be answered. With status 0 exactly four bytes are required, and only a first byte of
// 1 means locked: 2 counts as free.
INSTANTIATE_TEST_SUITE_P(Cases, PrinterLock,
                         testing::Values(LockCase{"book in use, no data", 0x10, {}, 0, true, true},
                                         LockCase{"book in use, any length", 0x10, {}, 4, true, true},
                                         LockCase{"first byte 1", 0, {1, 0, 0, 0}, 4, true, true},
                                         LockCase{"first byte 2", 0, {2, 0, 0, 0}, 4, true, false},
                                         LockCase{"first byte 0", 0, {0, 0, 0, 0}, 4, true, false},
                                         LockCase{"wrong length", 0, {0, 0}, 2, false, false},
                                         LockCase{"failure status", 3, {}, 0, false, false}));

TEST(PrinterRequests, StampNeedsEightBytesAndIsZeroOtherwise) {
  Link l = loggedIn(1);
  // Half of the eight bytes needed. The nonzero starting values below show that a failed call
  // clears both outputs instead of leaving them or storing the first half.
  l.t->reply(0, kCmdTimestamp, 0, {1, 2, 3, 4});
  uint32_t date = 5, time = 6;
  EXPECT_FALSE(l.printer->getTimestampDate(date, time));
  EXPECT_EQ(date, 0u);
  EXPECT_EQ(time, 0u);
}

// The scheme is matched without regard to case. For other schemes the port and the trailing slash
// are dropped and percent escapes decoded.
TEST(PrinterPorts, DescriptionIsUsbOrTheHost) {
  EXPECT_EQ(Printer::getPrinterPortDesc("USB://Zenta/Kestrelbox%202280?serial=1"), "USB");
  EXPECT_EQ(Printer::getPrinterPortDesc("usb://Zenta/Kestrelbox"), "USB");
  EXPECT_EQ(Printer::getPrinterPortDesc("socket://10.0.0.5:631"), "10.0.0.5");
  EXPECT_EQ(Printer::getPrinterPortDesc("dnssd://Office%20MFD._pdl-datastream._tcp.local./"),
            "Office MFD._pdl-datastream._tcp.local.");
}

TEST(PrinterOpen, EmptyUriFailsAndAnUnknownSchemeFailsInTheNetworkTransport) {
  Printer printer;
  EXPECT_FALSE(printer.openPrinter(""));
  EXPECT_FALSE(printer.openPrinter("http://127.0.51.1/"));
  EXPECT_FALSE(printer.isPrinterOpen());
  bool notNeeded = false;
  EXPECT_FALSE(printer.isPasswordNotNeeded(notNeeded));  // the transport stays, closed: writes fail
}

TEST(LocalPrinter, SucceedsWithoutIo) {
  LocalPrinter local;
  EXPECT_FALSE(local.openPrinter(""));
  EXPECT_TRUE(local.openPrinter("usb://x/y"));
  // The local variant stays "not open" even after a successful open, so callers cannot use this
  // query to tell whether its open worked.
  EXPECT_FALSE(local.isPrinterOpen());
  bool flag = false;
  EXPECT_TRUE(local.isPasswordNotNeeded(flag));
  EXPECT_TRUE(flag);
  // `flag` is still true from the call before, so the false expected next must have been written
  // by this one.
  EXPECT_TRUE(local.readAddressBookLocked(flag));
  EXPECT_FALSE(flag);
  uint32_t d = 1, t = 1;
  EXPECT_TRUE(local.getTimestampDate(d, t));
  EXPECT_EQ(d + t, 0u);
  RawTableCodec codec;
  EXPECT_TRUE(local.readAddressBookFromPrinter(kCatalogPersonal, codec));
  EXPECT_EQ(local.login("1234"), 0);
}

}  // namespace
