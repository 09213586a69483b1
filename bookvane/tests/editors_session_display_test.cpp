// The editors in the real Bookvane program as a new user meets it: the main job's editors step
// (tools/demo.d/12-book-editors.sh) runs it on a private Xvfb with a fresh home, a private cupsd queue
// and mfd-book holding a python-built backup, and drives it with xdotool; here the device's tables
// afterwards are held against python's records of the typed values, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceRecords.h"
#include "testsupport/TestSupport.h"

namespace {

std::vector<std::uint8_t> table(const std::string& path) {
  const std::string bytes = testsupport::ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

// The offsets at which two images of a table differ.
std::vector<size_t> differences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::vector<size_t> out;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) out.push_back(i);
  return out;
}

TEST(EditorsSessionOnDisplay, ANewUserEditsAnEntryItsGroupAServerAndTheMailSubject) {
  testsupport::TempFolder out("bookvane-editors-session");
  testsupport::ScopedEnv source("SUITE_SOURCE_DIR", std::string(SUITE_SOURCE_DIR));
  testsupport::ScopedEnv build("SUITE_BUILD_DIR", std::string(SUITE_BUILD_DIR));
  testsupport::ScopedEnv demoOut("SUITE_OUT", out.path);
  testsupport::ScopedEnv inside("BOOK_EDITORS_INSIDE", std::nullopt);
  int status = -1;
  const std::string said = testsupport::ProgramStdout(
      {"bash", std::string(SUITE_SOURCE_DIR) + "/tools/demo.d/12-book-editors.sh"}, &status);
  const std::string dir = out.file("book-editors");
  ASSERT_EQ(status, 0) << said << testsupport::ReadFile(dir + "/bookvane.err");
  const std::string report = testsupport::ReadFile(out.file("report.txt"));

  // Eli Eck (ID 2, slot 1) renamed with a new fax number: those 160 bytes only, as python lays them out.
  const auto personalBefore = table(dir + "/tables-before/personal.bin"),
             personal = table(dir + "/tables/personal.bin");
  ASSERT_EQ(personal.size(), 99u * 160);
  for (size_t at : differences(personalBefore, personal)) EXPECT_TRUE(at >= 160 && at < 320) << at;
  EXPECT_EQ(records::hexOf(personal, 160, 160),
            records::pythonRecord({"personal", "2", "Eli Eckert", "0409876543", ""}));

  // Sales (slot 0) gained member 2: its bitmap only, members 1 and 2 now bits 0 and 1 cleared.
  const auto groupsBefore = table(dir + "/tables-before/groups.bin"),
             groups = table(dir + "/tables/groups.bin");
  ASSERT_EQ(groups.size(), 16u * 48);
  const std::vector<size_t> groupBytes = differences(groupsBefore, groups);
  EXPECT_EQ(groupBytes, std::vector<size_t>{34});
  EXPECT_EQ(groups[34], 0x3F);

  // The new SMB server in slot 0: python's 368-byte record, the default port 139 one byte wide.
  const auto serversBefore = table(dir + "/tables-before/servers.bin"),
             servers = table(dir + "/tables/servers.bin");
  ASSERT_EQ(servers.size(), 32u * 368);
  for (size_t at : differences(serversBefore, servers)) EXPECT_LT(at, 368u);
  const std::string slot = records::hexOf(servers, 0, 368);
  EXPECT_EQ(slot, records::pythonRecord(
                      {"server", "2", "139", "NAS", "nas-1.local", "scanner", "pw12", "scans", ""}));
  EXPECT_EQ(slot.substr(2, 2), "01") << "port width 1";
  EXPECT_EQ(slot.substr(16, 8), "8b000000");

  // The e-mail block with the new subject and the empty body.
  const auto email = table(dir + "/tables/email.bin");
  ASSERT_EQ(email.size(), 256u);
  EXPECT_EQ(records::hexOf(email, 0, 256), records::pythonRecord({"email", "Scans from the office", ""}));

  // The step's report names those slots and nothing else.
  for (const char* line : {"personal table (99 slots): changed slot 1: Eli Eckert / 0409876543;",
                           "groups table (16 slots): changed slot 0: Sales;",
                           "servers table (32 slots): changed slot 0: NAS / nas-1.local;",
                           "email table (1 slot): changed slot 0: Scans from the office;"})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
}

}  // namespace
