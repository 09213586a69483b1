// Checks the transfer log's exact text, its masking and its refusal to follow a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "link/Log.h"
#include "testsupport/LinkLog.h"

using namespace model;

namespace {

// Checks the log both as returned text and as a file. Formatting tests compare the results of
// hexDump and transferHeading, or ask a LogMask which offsets it covers; the others write through
// Log and read the file at m_path back. The last two put a link or a FIFO at that path first and
// use lstat, which does not follow links, to see that it is still there.
class LogFile : public testing::Test {
 protected:
  std::string read(const std::string& path) { return testsupport::ReadFile(path); }
  // Must stay declared before m_dir and m_path: members are initialised in declaration order, and
  // both take their values from it.
  testsupport::ScopedLinkLog m_log;
  const std::string m_dir = m_log.folder(), m_path = m_log.path();
};

// Each byte holds its own index, so a dumped value also tells its offset, up to 255 where the cast
// wraps.
std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
  return b;
}

TEST_F(LogFile, ReadOfTwelveBytes) {
  auto b = counting(12);
  Log::writeTransferLog(true, b.data(), 12, {});
  std::string text = read(m_path);
  // "2026-12-18 19:31:58 +0000": date, time of day and zone, 25 characters.
  ASSERT_GT(text.size(), 25u);
  // The positions left out are the separators and, at 20, the sign of the zone, which is checked
  // on its own below.
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 21, 22, 23, 24})
    EXPECT_TRUE(isdigit(static_cast<unsigned char>(text[i]))) << text;
  EXPECT_TRUE(text[20] == '+' || text[20] == '-') << text;
  EXPECT_EQ(text.substr(25),
            ", read data from printer, 12 bytes:\r\n\r\n"
            "   00 01 02 03 04 05 06 07   08 09 0a 0b\n"
            "\r\n");
  struct stat st;
  ASSERT_EQ(stat(m_path.c_str(), &st), 0);
  // Only the owner may read or write the log, as it records what passes between host and device.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogFile, DumpLines) {
  auto b = counting(17);
  EXPECT_EQ(Log::hexDump(b.data(), 16, {}), "   00 01 02 03 04 05 06 07   08 09 0a 0b 0c 0d 0e 0f\n");
  EXPECT_EQ(Log::hexDump(b.data(), 17, {}),
            "   00 01 02 03 04 05 06 07   08 09 0a 0b 0c 0d 0e 0f\n"
            "   10\n");
  EXPECT_EQ(Log::hexDump(b.data(), 0, {}), "");
  // A negative length must write nothing, so the log still reads back as empty.
  Log::writeDebugDataLog(b.data(), -1);
  EXPECT_EQ(read(m_path), "");
  EXPECT_EQ(Log::transferHeading(false, 16, "D"), "D, write data to printer, 16 bytes:\r\n\r\n");
}

TEST_F(LogFile, LoginRequestEndsInMaskedBytes) {
  std::vector<uint8_t> login = {0x1b, 0x41, 0x44, 0x42, 0, 0, 0x11, 0,   4,   0,
                                0,    0,    0,    0,    0, 0, '1',  '2', '3', '4'};
  // The mask argument is empty, yet the four bytes after the 16-byte header are starred: the dump
  // recognises the login command, 0x11 at offset 6, by itself.
  EXPECT_EQ(Log::hexDump(login.data(), 20, {}),
            "   1b 41 44 42 00 00 11 00   04 00 00 00 00 00 00 00\n"
            "   ** ** ** **\n");
  login[6] = 0x10;  // any other command shows its bytes
  // A full line takes 53 characters: 3 leading blanks, two groups of 23, a gap of 3 and the
  // newline. Offset 53 is therefore the start of the second line.
  EXPECT_EQ(Log::hexDump(login.data(), 20, {}).substr(53), "   31 32 33 34\n");
}

TEST_F(LogFile, ServerRecordsShowNoPasswordByte) {
  std::vector<uint8_t> table(368 * 2, 0x11);
  // The mask gives the start of the records, the record size, and the offset and width of the
  // hidden field. Two records of 32 hidden bytes make the 64 stars expected below.
  LogMask mask{0, 368, 208, 32};
  std::string dump = Log::hexDump(table.data(), int(table.size()), mask);
  size_t stars = 0;
  for (size_t at = dump.find("**"); at != std::string::npos; at = dump.find("**", at + 2)) ++stars;
  EXPECT_EQ(stars, 64u);
  // Byte 208 is the first of line 13; byte 239 the last of line 14.
  EXPECT_EQ(dump.substr(13 * 53, 53), "   ** ** ** ** ** ** ** **   ** ** ** ** ** ** ** **\n");
  // In a write the table follows a 16-byte header, so the hidden field moves by 16. Offset 208 is
  // then only byte 192 of the first record and stays visible, while 16 + 368 + 240 is the first
  // byte past the second record's field.
  LogMask inWrite{16, 368, 208, 32};
  EXPECT_TRUE(inWrite.covers(16 + 208));
  EXPECT_FALSE(inWrite.covers(208));
  EXPECT_TRUE(inWrite.covers(16 + 368 + 239));
  EXPECT_FALSE(inWrite.covers(16 + 368 + 240));
}

TEST_F(LogFile, TextIsNeverAFormatAndFormattedTextIsCut) {
  Log::writeDebugTextLog("100%d %s\n");
  EXPECT_EQ(read(m_path), "100%d %s\n");
  // Removes the first text so that the next read shows the formatted entry alone.
  unlink(m_path.c_str());
  std::string longText(1500, 'x');
  Log::writeDebugLogWithFormat("%s", longText.c_str());
  EXPECT_EQ(read(m_path), std::string(1019, 'x'));
}

TEST_F(LogFile, ASymbolicLinkAtTheLogPathIsNotFollowed) {
  // The target exists and is empty beforehand, so text written through the link would show up in
  // it.
  std::string target = m_dir + "/target";
  { std::ofstream(target) << ""; }
  ASSERT_EQ(symlink(target.c_str(), m_path.c_str()), 0);
  Log::writeDebugTextLog("secret");
  EXPECT_EQ(read(target), "");
  struct stat st;
  ASSERT_EQ(lstat(m_path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(LogFile, SomethingOtherThanARegularFileIsSkipped) {
  ASSERT_EQ(mkfifo(m_path.c_str(), 0600), 0);
  Log::writeDebugTextLog("x");  // must come back at once: a FIFO without a reader would block a plain open
  struct stat st;
  ASSERT_EQ(lstat(m_path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
