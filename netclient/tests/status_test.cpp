// Status record decoding from device-ID texts and the supply-level property list.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "netclient/PrinterStatus.h"

using namespace netclient;

// Checks the way from a device-ID text to a supply list: the STS field is base64 of a 108-byte
// status record, whose first four bytes hold the levels. The helpers build such records and encode
// them with OpenSSL, so the decoder is measured against an independent encoder. The list is
// compared with a golden file and then read back by xmllint and Python, which run() starts with
// this environment and whose output it collects through a pipe.
extern char** environ;

namespace {

// The bytes after the four levels follow the pattern i * 13 + 5 modulo 256, so a shifted or
// dropped byte changes the comparison.
std::vector<uint8_t> record(uint8_t k, uint8_t c, uint8_t m, uint8_t y) {
  std::vector<uint8_t> r(108);
  for (size_t i = 0; i < r.size(); ++i) r[i] = uint8_t(i * 13 + 5);
  r[0] = k, r[1] = c, r[2] = m, r[3] = y;
  return r;
}

std::string base64(const std::vector<uint8_t>& bytes) {
  // Each started group of 3 bytes gives 4 characters, and the extra byte is for the NUL that
  // EVP_EncodeBlock writes; the resize below drops it again.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), int(bytes.size()));
  out.resize(size_t(n));
  return out;
}

// A file that cannot be opened gives an empty string, so a missing golden file appears as a failed
// comparison.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs argv with the file as its last argument; its exit status and standard output.
std::pair<int, std::string> run(std::vector<std::string> argv) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, ""};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which must stay unchanged until the spawn.
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to close its own write end before reading, or read would never report the end
  // of the output.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(fds[0]);
  // Tested only after both pipe ends are closed, so a failed spawn leaks no descriptor; there is
  // also no child to wait for then.
  if (rc != 0) return {-1, ""};
  int status = 0;
  // Waiting comes after the output is drained, because a child blocked on a full pipe would never
  // exit.
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace

TEST(StatusRecord, DecodingTable) {
  const std::string value = base64(record(0xE4, 0x32, 10, 0));
  // 108 bytes are 36 groups of 3, hence 36 * 4 = 144 characters without padding.
  ASSERT_EQ(value.size(), 144u);
  std::string wrapped;
  // Gives lines of 76 and 68 characters, each ended by a line feed, the last one too.
  for (size_t i = 0; i < value.size(); i += 76) wrapped += value.substr(i, 76) + "\n";
  struct Case {
    const char* what;
    std::string text;
    int result;
  } cases[] = {
      {"144 characters at the end", "MFG:ZENTA;CMD:PCL;STS:" + value, 0},
      {"followed by ;", "MFG:ZENTA;STS:" + value + ";", 0},
      {"followed by another field", "MFG:ZENTA;STS:" + value + ";MDL:QV4410;", -1},
      {"143 characters", "MFG:ZENTA;STS:" + value.substr(0, 143), -1},
      {"line feeds every 76", "MFG:ZENTA;STS:" + wrapped, 0},
      {"no STS:", "MFG:ZENTA;STATUS:" + value, -1},
      {"empty STS:", "MFG:ZENTA;STS:", -1},
  };
  // The value must close the text, with at most one semicolon after it in these cases: a following
  // MDL field is refused even though the value itself is complete.
  for (const Case& c : cases) {
    PRINTER_STATUS status;
    EXPECT_EQ(DecodStatusFromDeviceID(c.text.c_str(), &status), c.result) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(std::vector<uint8_t>(status.bytes, status.bytes + 108), record(0xE4, 0x32, 10, 0));
    }
  }
  PRINTER_STATUS status;
  EXPECT_EQ(DecodStatusFromDeviceID(nullptr, &status), -1);
  EXPECT_EQ(CBriscaCmd().DecodStatusFromDeviceID(("STS:" + value).c_str(), &status), 0);
}

TEST(StatusRecord, LevelsAreTheLowSevenBits) {
  PRINTER_STATUS status;
  // 0xE4 is 228, and 228 - 128 = 100. 0x80 leaves 0, and 0x7F stays 127, so levels are not capped
  // at 100.
  ASSERT_EQ(DecodStatusFromDeviceID(("STS:" + base64(record(0xE4, 0x32, 0x80, 0x7F))).c_str(), &status), 0);
  EXPECT_EQ(status.level(0), 100);
  EXPECT_EQ(status.level(1), 50);
  EXPECT_EQ(status.level(2), 0);
  EXPECT_EQ(status.level(3), 127);
}

TEST(Base64, GroupsPaddingAndCapacity) {
  uint8_t out[8];
  EXPECT_EQ(base64_decode("TWFu", out, sizeof out), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "Man");
  EXPECT_EQ(base64_decode("TWE=", out, sizeof out), 2);
  EXPECT_EQ(base64_decode("TQ==", out, sizeof out), 1);
  // The line break and the colon are skipped, leaving two full groups and 6 bytes.
  EXPECT_EQ(base64_decode("TW\r\nFu:TWFu", out, sizeof out), 6);
  EXPECT_EQ(base64_decode("TQ=aTWFu", out, sizeof out), 0);  // "=" then a letter ends it
  // Twelve characters stand for 9 bytes, one more than the buffer holds, so the result is -1 and
  // not a shortened count.
  EXPECT_EQ(base64_decode("TWFuTWFuTWFu", out, sizeof out), -1);
  EXPECT_EQ(base64_decode("", out, sizeof out), 0);
}

TEST(SupplyList, MatchesGoldenAndReadsBack) {
  PRINTER_STATUS status;
  ASSERT_EQ(DecodStatusFromDeviceID(("STS:" + base64(record(0xE4, 0x32, 0x19, 0x05))).c_str(), &status), 0);
  const std::string list = SupplyLevelPropertyList(status);
  EXPECT_EQ(list, readFile("data/supplies.plist"));
  EXPECT_NE(list.back(), '\n');

  char path[] = "/tmp/supplies-XXXXXX";
  // mkstemp writes the chosen name into path, which is why path is an array and not a pointer to a
  // literal.
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, list.data(), list.size()), ssize_t(list.size()));
  close(fd);
  EXPECT_EQ(run({"xmllint", "--noout", path}).first, 0);
  auto [rc, levels] =
      run({"python3", "-c",
           "import plistlib,sys\n"
           "d=plistlib.load(open(sys.argv[1],'rb'))\n"
           "print(' '.join(str(s['prtMarkerSuppliesLevel'])+':'+s['prtMarkerSuppliesDescription']"
           " for s in d['prtMarkerSuppliesTable']))",
           path});
  unlink(path);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(levels,
            "100:Black Print Cartridge 50:Cyan Print Cartridge 25:Magenta Print Cartridge "
            "5:Yellow Print Cartridge\n");
}

TEST(SupplyList, TranslatedNamesAreEscaped) {
  PRINTER_STATUS status;
  // The callback returns raw markup characters, so escaping must come after translation.
  const std::string list = SupplyLevelPropertyList(status, [](const std::string& key) {
    return key == "Cyan Print Cartridge" ? std::string("Cyan <& Kartusche>") : key;
  });
  EXPECT_NE(list.find("<string>Cyan &lt;&amp; Kartusche&gt;</string>"), std::string::npos);
}
