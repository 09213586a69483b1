// Favorite4410.dat read and written (checked against python's struct), and the list's naming rules.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>

#include "halvor7twn/FavoriteFile.h"
#include "testsupport/TestSupport.h"

using namespace halvor7twn;
using testsupport::ReadFile;
using testsupport::TempFolder;

namespace {

// Copies the defaults and changes just the three record fields that PythonReads and OurReading
// print, so a misplaced width, image type or gamma shows up as a text difference.
scanner::_MainSetting Record(float width) {
  scanner::_MainSetting r = scanner::gDefaultMainSettings;
  r.basicScanning.fScanZone[2] = width;
  r.basicScanning.nImageType = 1;
  r.imageQuality.toneCurve[0].fGamma = 2.2f;
  return r;
}

// Entry i gets the name "Scan i+1" and the width 1 + 0.25 * i, so a lost or reordered entry is
// visible in the printed text. Quarters are exact in a float and print exactly with two decimals.
std::vector<FavoriteEntry> Entries(int n) {
  std::vector<FavoriteEntry> v;
  for (int i = 0; i < n; ++i) v.push_back({"Scan " + std::to_string(i + 1), Record(1.0f + 0.25f * i)});
  return v;
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller loads it. Inserting a std::string writes its full length, zero bytes included.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// python3's reading of the file: "name|imageType|width|gamma" per entry.
std::string PythonReads(const std::string& path) {
  // The offsets are spelled out here independently of the C++ structs: a 4-byte tag, a count byte,
  // then entries of 1411 bytes, each a 255-byte name field and a 1156-byte record. Entry 1 thus
  // starts at 5 + 1411 = 1416. The width is the third little-endian float of the zone at 16, hence
  // 16 + 8. A wrong tag fails the assert and gives a nonzero exit status.
  const std::string script = R"(import struct, sys
d = open(sys.argv[1], 'rb').read()
assert d[:4] == b'33.1'
for k in range(min(d[4], 18)):
    at = 5 + 1411 * k
    e = d[at:at + 1411]
    if len(e) < 1411: break
    name = e[:255].split(b'\0')[0].decode('utf-8')
    r = e[255:]
    t = r[1]
    w = struct.unpack_from('<f', r, 16 + 8)[0]
    g = struct.unpack_from('<f', r, 1064 + 16)[0]
    print('%s|%d|%.2f|%.2f' % (name, t, w, g))
)";
  int status = 0;
  std::string out = testsupport::ProgramStdout({"python3", "-c", script, path}, &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

// Must print in the same format as the script in PythonReads, since the tests compare the two
// texts whole.
std::string OurReading(const std::vector<FavoriteEntry>& entries) {
  std::string out;
  for (const FavoriteEntry& e : entries) {
    char line[400];
    std::snprintf(line, sizeof line, "%s|%d|%.2f|%.2f\n", e.name.c_str(), e.record.basicScanning.nImageType,
                  e.record.basicScanning.fScanZone[2], e.record.imageQuality.toneCurve[0].fGamma);
    out += line;
  }
  return out;
}

TEST(FavoriteFileTest, WrittenAsPythonReadsItAndReadBack) {
  TempFolder t;
  const std::string path = t.file("Favorite4410.dat");
  std::vector<FavoriteEntry> entries = Entries(3);
  // A two-byte character in the name checks that it is stored as UTF-8 and that the loader accepts
  // it.
  entries[1].name = "Büro 2";
  ASSERT_TRUE(DumpFavoriteFile(path, entries));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The size is 4238 bytes: only the entries present are written, with no padding up to 18.
  EXPECT_EQ(st.st_size, 5 + 3 * 1411);
  EXPECT_EQ(PythonReads(path), OurReading(entries));
  const std::vector<FavoriteEntry> back = LoadFavoriteFile(path);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(OurReading(back), OurReading(entries));
  // The text comparison covers three fields, rounded to two decimals; this one covers each byte of
  // the record.
  EXPECT_EQ(std::memcmp(&back[2].record, &entries[2].record, sizeof(scanner::_MainSetting)), 0);
}

TEST(FavoriteFileTest, LoadingTakesWhatIsSoundAndRepairsTheRest) {
  TempFolder t;
  const std::string path = t.file("Favorite4410.dat");
  std::vector<FavoriteEntry> many = Entries(25);
  std::string file = EncodeFavoriteFile(many);  // the writer stops at 18; make the file say 25
  // substr(5) strips the tag and count from each one-entry file, leaving 1411 bytes to append. The
  // file then really holds 25 entries, so it is the loader's limit and not a lack of data that
  // stops at 18.
  for (int k = 18; k < 25; ++k) file += EncodeFavoriteFile({many[k]}).substr(5);
  file[4] = 25;
  Write(path, file);
  EXPECT_EQ(LoadFavoriteFile(path).size(), 18u) << "a count of 25 gives the first 18";
  EXPECT_EQ(PythonReads(path), OurReading(LoadFavoriteFile(path)));

  const std::string three = EncodeFavoriteFile(Entries(3));
  Write(path, "33.2" + three.substr(4));
  EXPECT_TRUE(LoadFavoriteFile(path).empty()) << "a foreign tag";
  // The count byte still says 3, but the third entry starts at 2827 and has only 1311 of its 1411
  // bytes.
  Write(path, three.substr(0, three.size() - 100));
  EXPECT_EQ(LoadFavoriteFile(path).size(), 2u) << "a short tail drops the partial entry";
  EXPECT_TRUE(LoadFavoriteFile(t.file("missing")).empty());
  std::string badName = three;
  // This is the second byte of the second entry's name. C3 opens a two-byte sequence and the
  // following 'a' cannot continue it.
  badName[5 + 1411 + 1] = '\xC3';  // "S\xC3an 2": not UTF-8
  Write(path, badName);
  const std::vector<FavoriteEntry> skipped = LoadFavoriteFile(path);
  ASSERT_EQ(skipped.size(), 2u);
  // Only the entry with the bad name is dropped; the loader goes on with the one after it.
  EXPECT_EQ(skipped[1].name, "Scan 3");

  // Out-of-range fields take their defaults, field by field; the good ones stay.
  std::string bad = three;
  // Points past the 5-byte header and the first name to the first record, so the offsets below
  // count from the record's start.
  char* r = bad.data() + 5 + 255;
  const float nan = NAN, low = 200, high = 100;
  r[1] = 9;                                 // nImageType
  r[3] = 40;                                // nScanSize
  std::memcpy(r + 1064 + 16, &nan, 4);      // the RGB gamma
  // Each tone curve takes 20 bytes, so 1064 + 20 is curve 1. Both 200 and 100 are possible levels;
  // it is their order that is wrong, and so the pair is reset together to 0 and 255.
  std::memcpy(r + 1064 + 20 + 4, &low, 4);  // the red curve's output low above...
  std::memcpy(r + 1064 + 20, &high, 4);     // ...its output high
  std::memset(r + 33, 'x', 256);            // szBroadcastIp without its terminator
  r[1144] = 7;                              // nSharpness
  Write(path, bad);
  const std::vector<FavoriteEntry> repaired = LoadFavoriteFile(path);
  ASSERT_EQ(repaired.size(), 3u);
  const scanner::_MainSetting& got = repaired[0].record;
  const scanner::_MainSetting& d = scanner::gDefaultMainSettings;
  EXPECT_EQ(got.basicScanning.nImageType, d.basicScanning.nImageType);
  EXPECT_EQ(got.basicScanning.nScanSize, d.basicScanning.nScanSize);
  EXPECT_EQ(got.imageQuality.toneCurve[0].fGamma, 1.0f);
  EXPECT_EQ(got.imageQuality.toneCurve[1].fOutputLow, 0.0f);
  EXPECT_EQ(got.imageQuality.toneCurve[1].fOutputHigh, 255.0f);
  // An unterminated address is emptied, not cut to fit.
  EXPECT_EQ(got.basicScanning.portSetting.szBroadcastIp[0], '\0');
  EXPECT_EQ(got.imageOptions.nSharpness, 0);
  EXPECT_FLOAT_EQ(got.basicScanning.fScanZone[2], 1.0f) << "a sound field is kept";
  EXPECT_EQ(repaired[1].record.basicScanning.nImageType, 1) << "and the other entries";
  // The repaired record must itself pass the decoder after being encoded again.
  EXPECT_EQ(scanner::DecodeMainSetting(scanner::EncodeMainSetting(got)).has_value(), true);
}

TEST(FavoriteFileTest, AFailedWriteKeepsTheOldFile) {
  TempFolder t;
  const std::string path = t.file("Favorite4410.dat");
  ASSERT_TRUE(DumpFavoriteFile(path, Entries(1)));
  const std::string before = ReadFile(path);
  // The size limit is set in a child process, so the test program itself keeps writing without
  // one.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Going over the limit raises SIGXFSZ, which kills the process by default. Ignored, it lets
    // the write fail with an error that DumpFavoriteFile can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // Eighteen entries need 5 + 18 * 1411 = 25403 bytes, so the write breaks off partway.
    rlimit limit{3000, 3000};  // room for two entries of eighteen
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit runs no destructors, so the child does not remove the temporary folder the parent
    // still checks. The status is 0 when the dump reports failure.
    _exit(DumpFavoriteFile(path, Entries(18)) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write fails";
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(testsupport::FilesIn(t.path).size(), 1u) << "no temporary file is left";
}

TEST(FavoriteListTest, NamesAreUniqueInAnyCaseAndSortWithNumbers) {
  FavoriteList list("Current Setting", {});
  const scanner::_MainSetting current = Record(2);
  using R = FavoriteList::SaveResult;
  // Item 0 adds a new favourite, and the blanks around the name are trimmed. A higher item number
  // means the favourite at that place in Names().
  EXPECT_EQ(list.Save("  B 10 ", 0, current), R::Saved);
  EXPECT_EQ(list.Save("B 9", 0, current), R::Saved);
  EXPECT_EQ(list.Save("b 1", 0, current), R::Saved);
  EXPECT_EQ(list.Names(), (std::vector<std::string>{"Current Setting", "B 9", "B 10", "b 1"}))
      << "numbers by value, letters case-sensitive";
  EXPECT_EQ(list.Save("current SETTING", 0, current), R::Duplicate);
  EXPECT_EQ(list.Save("b 9", 0, current), R::Duplicate);
  // Item 3 is "b 1", while "B 9" is item 1, so the name clashes with a different favourite.
  EXPECT_EQ(list.Save("b 9", 3, current), R::Duplicate) << "another favourite's name";
  EXPECT_EQ(list.Save("b 10", 2, current), R::Renamed) << "only the case of its own name";
  // The list is sorted again after a rename: "b 10" moves behind "b 1" because 10 is greater than
  // 1.
  EXPECT_EQ(list.Names(), (std::vector<std::string>{"Current Setting", "B 9", "b 1", "b 10"}));
  EXPECT_EQ(list.Save("   ", 0, current), R::NoName);

  // Item 0, the current setting, is passed over and "b 1" is removed. The result is true because
  // something was deleted; with item 0 alone it is false.
  EXPECT_TRUE(list.Delete({0, 2}));
  EXPECT_EQ(list.Names(), (std::vector<std::string>{"Current Setting", "B 9", "b 10"})) << "item 1 stays";
  EXPECT_FALSE(list.Delete({0}));

  FavoriteList full("Current Setting", Entries(18));
  EXPECT_EQ(full.ItemCount(), 19);
  EXPECT_EQ(full.Save("Office 1", 0, current), R::Full) << "a 'SAVE' with the controls disabled";
  EXPECT_EQ(full.ItemCount(), 19);
  EXPECT_EQ(full.Save("Office 1", 4, current), R::Renamed) << "renaming still works at 18";
}

TEST(FavoriteSummaryTest, SizeAndPortTexts) {
  // The third argument picks the unit: 0 inches, 1 centimetres, 2 millimetres, 3 pixels. The
  // resolution matters for pixels only: 8.5 * 300 = 2550.
  EXPECT_EQ(FavoriteSizeSuffix(8.5f, 11, 2, 300), " (215.9 x 279.4 mm)");
  EXPECT_EQ(FavoriteSizeSuffix(8.5f, 11, 0, 300), " (8.50 x 11.00 in)");
  EXPECT_EQ(FavoriteSizeSuffix(8.5f, 11, 1, 300), " (21.59 x 27.94 cm)");
  EXPECT_EQ(FavoriteSizeSuffix(8.5f, 11, 3, 300), " (2550 x 3300 px)");
  scanner::_PortSetting port = scanner::gDefaultMainSettings.basicScanning.portSetting;
  EXPECT_EQ(FavoritePortText("USB", port), "USB");
  port.nDeviceMode = 1;
  const std::string longName(60, 'a');
  std::strcpy(port.szBroadcastIp, longName.c_str());
  // An address of 60 characters is cut to 46 plus three dots; the label does not count towards
  // that length.
  EXPECT_EQ(FavoritePortText("Network: ", port), "Network: " + std::string(46, 'a') + "...");
  std::strcpy(port.szBroadcastIp, "192.168.1.20");
  EXPECT_EQ(FavoritePortText("Network: ", port), "Network: 192.168.1.20");
}

TEST(Utf8Test, WellFormedOnly) {
  for (const char* good : {"", "Scan", "Büro", "山田", "\xF0\x9F\x98\x80"}) EXPECT_TRUE(IsUtf8(good)) << good;
  // In order: a lead byte with nothing after it, an overlong form of '/', a surrogate (U+D800), a
  // value above U+10FFFF, a lone continuation byte, and a three-byte character missing its last
  // byte.
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "a\xE5\xB1"})
    EXPECT_FALSE(IsUtf8(bad));
}

}  // namespace
