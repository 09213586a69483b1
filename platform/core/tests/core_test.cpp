// Tests of the text helpers, the safe format, dates, values, property lists, folders and preferences.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <algorithm>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "core/bundle.h"
#include "core/date.h"
#include "core/defaults.h"
#include "core/folders.h"
#include "core/format.h"
#include "core/notifications.h"
#include "core/plist.h"
#include "core/text.h"
#include "testsupport/TestSupport.h"

using namespace core;
using testsupport::TempFolder;

// Checks the core helpers one by one, mostly through small tables of input and expected result,
// with the input printed when a row fails. Tests that touch files work in their own temporary
// folders, and those that depend on process-wide state, such as environment variables, the clock,
// the main bundle or the notification center, set it up first and put it back or clear it at the
// end. A new test that changes such state has to do the same, because the tests share one process.
TEST(Text, Utf8ValidityRules) {
  struct Case {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"abc", true},
      {"\xC3\xA9", true},          // é
      {"\xE2\x82\xAC", true},      // €
      {"\xF0\x9F\x98\x80", true},  // U+1F600
      {"\xC3", false},             // cut inside a character
      {"\xE2\x82", false},
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF", false},
      {"\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(Text, CutKeepsWholeCharacters) {
  std::string e = "a\xC3\xA9";  // 3 bytes: a, é
  EXPECT_EQ(cutUtf8(e, 3), e);
  // Byte 2 falls inside the two-byte é, so the cut moves back to the end of the a.
  EXPECT_EQ(cutUtf8(e, 2), "a");
  EXPECT_EQ(cutUtf8(e, 1), "a");
  EXPECT_EQ(cutUtf8(e, 0), "");
  std::string euro = "\xE2\x82\xAC\xE2\x82\xAC";
  // Each euro sign takes three bytes, so a limit of 5 leaves the second one incomplete and only
  // the first three bytes remain.
  EXPECT_EQ(cutUtf8(euro, 5), "\xE2\x82\xAC");
  EXPECT_TRUE(isValidUtf8(cutUtf8(euro, 4)));
  EXPECT_EQ(utf8CharacterCount(euro), 2u);
}

// Reading skips leading blanks, accepts a sign and stops at the first character that is not a
// digit; no digits give 0. Values beyond the range of int stop at its limits. The lowest one is
// written as a subtraction because 2147483648 does not fit an int literal.
TEST(Text, IntValueReadsLeadingInteger) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"12abc", 12},
               {"abc", 0},
               {"  -7", -7},
               {"+3", 3},
               {"", 0},
               {"65537", 65537},
               {"99999999999", 2147483647},
               {"-99999999999", -2147483647 - 1}};
  for (const Case& c : cases) EXPECT_EQ(intValue(c.text), c.value) << c.text;
}

// Runs of digits compare by value and the rest by character code. So a2 comes before a10, 007
// equals 7, and in x9y against x09z the numbers tie and y decides. Capital B sorts before small a.
TEST(Text, NumericCompare) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {{"a2", "a10", -1}, {"a10", "a2", 1},    {"10", "10", 0}, {"007", "7", 0}, {"abc", "abd", -1},
               {"ab", "abc", -1}, {"x9y", "x09z", -1}, {"", "", 0},     {"B", "a", -1}};
  for (const Case& c : cases) EXPECT_EQ(numericCompare(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(Format, PlaceholdersAndLiterals) {
  EXPECT_EQ(format("%@ :\t%@\n", {"Name", "Smith"}), "Name :\tSmith\n");
  EXPECT_EQ(format("%03d", {7}), "007");
  EXPECT_EQ(format("%03d", {1234}), "1234");
  // A string argument keeps its leading zero, while the integer 7 is padded to three digits.
  EXPECT_EQ(format("%03d.%@ (%@)", {7, "Smith", "0123"}), "007.Smith (0123)");
  EXPECT_EQ(format("(%d)", {3}), "(3)");
  EXPECT_EQ(format("100%%", {}), "100%");
  // Anything else stays literal and consumes no argument: data never acts as a format.
  EXPECT_EQ(format("%s %x %n %5d %@", {"a"}), "%s %x %n %5d a");
  // A placeholder with no argument left produces nothing.
  EXPECT_EQ(format("%@ and %@", {"one"}), "one and ");
  EXPECT_EQ(format("%d", {"42x"}), "42");
  // Inserted text is not scanned again, so percent signs in user data come out unchanged.
  EXPECT_EQ(format("%@", {"%d%@%%"}), "%d%@%%");
  // The width of five includes the minus sign, which stays in front of the zeros.
  EXPECT_EQ(format("%05d", {-42}), "-0042");
  EXPECT_EQ(format("trailing %", {}), "trailing %");
}

TEST(Dates, LocalFormattingAndParsing) {
  setenv("TZ", "UTC", 1);
  // The C library may keep the old zone until tzset is called, so each change of TZ is followed by
  // it.
  tzset();
  Date d{1299334020.75};  // 2011-03-05 14:07:00.75 UTC
  EXPECT_EQ(d.formatLocal("%Y-%m-%d %H:%M"), "2011-03-05 14:07");
  Date back;
  ASSERT_TRUE(Date::parseLocal("2011-03-05 14:07", back));
  // The text has no seconds, so the parsed date is the start of that minute and the original 20.75
  // becomes 20.
  EXPECT_EQ(back.secondsSince1970, 1299334020.0);
  EXPECT_FALSE(Date::parseLocal("yesterday", back));
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  // The same instant read nine hours east of UTC: 14:07 becomes 23:07.
  EXPECT_EQ(d.formatLocal("%Y-%m-%d %H:%M"), "2011-03-05 23:07");
  setenv("TZ", "UTC", 1);
  tzset();
}

TEST(Dates, VirtualClockMovesOnlyWhenTold) {
  Clock::useVirtualTime(Date{1000.5});
  EXPECT_EQ(Date::now().secondsSince1970, 1000.5);
  Clock::advance(2);
  EXPECT_EQ(Date::now().secondsSince1970, 1002.5);
  // Later tests rely on real time, so the virtual clock must be switched off again. The check
  // below only needs a moment after September 2020.
  Clock::useRealTime();
  EXPECT_GT(Date::now().secondsSince1970, 1.6e9);
}

TEST(Values, DictKeepsOrderAndReplacesInPlace) {
  Dict d;
  d.set("z", 1);
  d.set("a", "x");
  d.set("m", true);
  // Setting a key that exists changes its value and leaves its place, so a stays second and the
  // size stays 3.
  d.set("a", "y");
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d.items()[0].first, "z");
  EXPECT_EQ(d.items()[1].first, "a");
  EXPECT_EQ(d.find("a")->stringValue(), "y");
  EXPECT_TRUE(d.remove("z"));
  // Removing a key that is gone answers false and changes nothing.
  EXPECT_FALSE(d.remove("z"));
  EXPECT_EQ(d.items()[0].first, "a");
  EXPECT_EQ(Value("12abc").intValue(), 12);
  EXPECT_TRUE(Value("YES").boolValue());
  EXPECT_FALSE(Value("NO").boolValue());
}

TEST(Values, RealsBeyondSixtyFourBitsReadAsTheNearestInteger) {
  // A Preferences file edited by hand may hold any real where a number is read.
  const std::int64_t most = std::numeric_limits<std::int64_t>::max();
  const std::int64_t least = std::numeric_limits<std::int64_t>::min();
  // Fractions are cut toward zero, and anything too large stops at the nearest limit. The double
  // 2^63 is one more than the largest 64-bit integer, so it must be clamped before a cast, which
  // would be undefined; -2^63 is exactly the smallest. NaN reads as 0.
  const struct {
    double real;
    std::int64_t integer;
  } cases[] = {{2.9, 2},       {-2.9, -2},       {3.3e103, most},  {-3.3e103, least},
               {0x1p63, most}, {-0x1p63, least}, {INFINITY, most}, {NAN, 0}};
  for (const auto& c : cases) EXPECT_EQ(Value(c.real).intValue(), c.integer) << c.real;
  auto file =
      parsePropertyList("<plist version=\"1.0\"><dict><key>Count</key><real>3.3e103</real></dict></plist>");
  ASSERT_TRUE(file);
  // The same limit has to hold for a number that came through the parser, not only for one built
  // in code.
  EXPECT_EQ(file->get("Count")->intValue(), most);
}

TEST(PropertyLists, RoundTripOfEveryKind) {
  // Keys are added as b, then a, so that a writer or reader that sorts them would be caught by the
  // last check.
  Dict inner;
  inner.set("b", 2);
  inner.set("a", 1);
  Dict root;
  // Markup characters, quotes and a non-ASCII letter show that the XML text is escaped and decoded
  // again.
  root.set("text", "<é & \"q\">");
  root.set("empty", "");
  root.set("neg", -5);
  root.set("real", 0.1);
  root.set("yes", true);
  root.set("no", false);
  // Uses a whole second, because the writer drops fractions and the comparison below would then
  // fail.
  root.set("date", Date{1299334020});
  // Starts with a zero byte, so data treated as a terminated string would lose everything.
  root.set("data", Data{0, 1, 0xFF});
  root.set("list", Array{Value(1), Value("two"), Value(inner)});
  root.set("inner", inner);
  std::string xml = propertyListXml(root);
  auto back = parsePropertyList(xml);
  ASSERT_TRUE(back && back->dict());
  EXPECT_EQ(*back, Value(root));
  EXPECT_EQ(back->get("inner")->dict()->items()[0].first, "b");
}

TEST(PropertyLists, RefusesWhatIsNotOne) {
  std::string error;
  EXPECT_FALSE(parsePropertyList("", &error));
  EXPECT_FALSE(parsePropertyList("hello world", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(readPropertyList("/nonexistent/file.plist", &error));
  // The message must name the file, since the caller may have nothing else to show the user.
  EXPECT_NE(error.find("/nonexistent/file.plist"), std::string::npos);
}

TEST(Folders, AtomicWriteReplacesAndKeepsMode) {
  TempFolder tmp("core-test");
  std::string p = tmp.file("book.dma");
  ASSERT_TRUE(writeFileAtomically(p, "first", 0600));
  // The second write goes over an existing file, so it tests replacement and not just creation.
  ASSERT_TRUE(writeFileAtomically(p, "second", 0600));
  std::string back;
  ASSERT_TRUE(readFile(p, back));
  EXPECT_EQ(back, "second");
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  // The mask drops the file-type bits and leaves the permissions, which must survive the
  // replacement.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(tmp.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
  std::string error;
  // The parent folder does not exist and is not created by the write, which fails with a message
  // naming the path.
  EXPECT_FALSE(writeFileAtomically(tmp.file("missing/x"), "x", 0600, &error));
  EXPECT_NE(error.find("missing"), std::string::npos);
  EXPECT_FALSE(readFile(tmp.path, back, &error));  // a folder is not a file
}

TEST(Folders, UserPlaces) {
  TempFolder tmp("core-test");
  // Copied into a string at once, because the setenv below may invalidate the pointer getenv
  // returned.
  std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", tmp.path.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(homeFolder(), tmp.path);
  EXPECT_EQ(documentsFolder(), tmp.path + "/Documents");
  // Asking for the folder also created it, since the temporary home started out empty.
  EXPECT_TRUE(std::filesystem::is_directory(tmp.path + "/Documents"));
  EXPECT_EQ(preferencesFolder(), tmp.path + "/.config/Preferences");
  struct stat st {};
  ASSERT_EQ(stat((tmp.path + "/.config/Preferences").c_str(), &st), 0);
  // Preferences are private to the user: the folder is created with access for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  setenv("XDG_CONFIG_HOME", (tmp.path + "/xdg").c_str(), 1);
  EXPECT_EQ(preferencesFolder(), tmp.path + "/xdg/Preferences");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", oldHome.c_str(), 1);
}

// The listing keeps subfolder paths, enters no linked folder (one pointing outside, one looping back)
// and answers in the walk's own order.
TEST(Folders, RecursiveListingStaysBelowTheFolder) {
  TempFolder tmp("core-test"), outside("core-test-outside");
  std::filesystem::create_directories(tmp.file("Old/Older"));
  for (const char* f : {"a.dma", "Old/b.dma", "Old/Older/c.txt"})
    ASSERT_TRUE(writeFileAtomically(tmp.file(f), "x"));
  ASSERT_TRUE(writeFileAtomically(outside.file("d.dma"), "x"));
  std::filesystem::create_directory_symlink(outside.path, tmp.file("Linked"));
  std::filesystem::create_directory_symlink(tmp.path, tmp.file("Old/Loop"));
  std::vector<std::string> walk;
  // The standard iterator does not enter linked folders by default, which makes it a fitting
  // reference for the order. Because is_directory follows links, the links themselves are left out
  // of the list as well.
  for (auto it = std::filesystem::recursive_directory_iterator(tmp.path);
       it != std::filesystem::recursive_directory_iterator(); ++it)
    if (!it->is_directory()) walk.push_back(it->path().lexically_relative(tmp.path).generic_string());
  std::vector<std::string> listed = listFilesRecursively(tmp.path);
  EXPECT_EQ(listed, walk);
  std::sort(listed.begin(), listed.end());
  // Sorted by byte value, capitals come before small letters, so Old/Older/c.txt precedes
  // Old/b.dma. The file behind the link, d.dma, must not appear.
  EXPECT_EQ(listed, (std::vector<std::string>{"Old/Older/c.txt", "Old/b.dma", "a.dma"}));
  EXPECT_TRUE(listFilesRecursively(tmp.file("missing")).empty());
}

TEST(Preferences, EverySetIsOnDiskAtOnce) {
  TempFolder tmp("core-test");
  {
    PreferencesDomain d("com.example.test", tmp.path);
    EXPECT_TRUE(d.objectForKey("missing").isNone());
    ASSERT_TRUE(d.setObject(1, "Speed Dial Preference"));
    ASSERT_TRUE(d.setObject("Name", "Sort Item"));
    // Another reader sees the values without any explicit save.
    PreferencesDomain other("com.example.test", tmp.path);
    EXPECT_EQ(other.integerForKey("Speed Dial Preference"), 1);
    EXPECT_EQ(other.stringForKey("Sort Item"), "Name");
    ASSERT_TRUE(d.removeObjectForKey("Sort Item"));
    // This reader was opened before the removal, so it has to read the file again to see it.
    other.reload();
    EXPECT_FALSE(other.contains("Sort Item"));
  }
  struct stat st {};
  ASSERT_EQ(stat(tmp.file("com.example.test.plist").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A broken file reads as an empty domain and is replaced by the next set.
  std::ofstream(tmp.file("broken.plist")) << "garbage";
  PreferencesDomain broken("broken", tmp.path);
  EXPECT_TRUE(broken.dictionaryRepresentation().empty());
  EXPECT_TRUE(broken.setObject(true, "k"));
  // A fresh object can know the value only from disk, which proves that the broken file was
  // replaced.
  EXPECT_TRUE(PreferencesDomain("broken", tmp.path).boolForKey("k"));
  // A write that cannot happen is reported.
  PreferencesDomain nowhere("x", "/proc/no-such-folder");
  std::string error;
  EXPECT_FALSE(nowhere.setObject(1, "k", &error));
  EXPECT_FALSE(error.empty());
}

TEST(Preferences, StandardDefaultsAreTheMainBundlesDomain) {
  TempFolder tmp("core-test");
  setenv("XDG_CONFIG_HOME", tmp.path.c_str(), 1);
  std::filesystem::create_directories(tmp.path + "/App.app/Contents");
  Dict info;
  info.set("CFBundleIdentifier", "com.example.app");
  ASSERT_TRUE(writePropertyList(tmp.path + "/App.app/Contents/Info.plist", info));
  Bundle::setMain(Bundle::open(tmp.path + "/App.app"));
  // Drops any defaults object left from before, so that standard() picks up the bundle and the
  // folder set above.
  UserDefaults::reset();
  auto defaults = UserDefaults::standard();
  EXPECT_EQ(defaults->filePath(), tmp.path + "/Preferences/com.example.app.plist");
  ASSERT_TRUE(defaults->setObject(std::string("{{0, 0}, {800, 600}}"), "LastFrame"));
  // Repeated calls answer the same object, so all callers share one domain.
  EXPECT_EQ(UserDefaults::standard(), defaults);
  auto back = readPropertyList(defaults->filePath());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->get("LastFrame")->stringValue(), "{{0, 0}, {800, 600}}");
  // A domain name never leaves the Preferences folder.
  EXPECT_EQ(PreferencesDomain("../evil", tmp.path).filePath(), tmp.path + "/_.._evil.plist");
  // The bundle, the defaults object and the variable all refer to the temporary folder, so none
  // may remain after this test.
  Bundle::setMain(nullptr);
  UserDefaults::reset();
  unsetenv("XDG_CONFIG_HOME");
}

// One observer registers twice, for any sender and for one particular sender. The post from other
// reaches only the first registration, the unrelated name reaches neither, and the post from
// sender reaches both in the order they were added, giving three entries.
TEST(Notifications, DeliveredAtOnceToMatchingObservers) {
  NotificationCenter& c = NotificationCenter::defaultCenter();
  int sender = 0, other = 0;
  std::vector<std::string> seen;
  int observer = 0;
  c.addObserver(&observer, "FLAddEntryChanged", nullptr,
                [&](const Notification& n) { seen.push_back("any:" + n.name); });
  c.addObserver(&observer, "FLAddEntryChanged", &sender,
                [&](const Notification&) { seen.push_back("sender"); });
  c.post("FLAddEntryChanged", &other);
  c.post("Unrelated");
  c.post("FLAddEntryChanged", &sender, [] {
    Dict d;
    d.set("k", 1);
    return d;
  }());
  EXPECT_EQ(seen, (std::vector<std::string>{"any:FLAddEntryChanged", "any:FLAddEntryChanged", "sender"}));
  // Removing by address drops both registrations at once, so the next post leaves the count at 3.
  c.removeObserver(&observer);
  c.post("FLAddEntryChanged");
  EXPECT_EQ(seen.size(), 3u);
}

TEST(Notifications, AnObserverMayRemoveOthersWhileAPostRuns) {
  NotificationCenter& c = NotificationCenter::defaultCenter();
  int a = 0, b = 0, calls = 0;
  c.addObserver(&a, "N", nullptr, [&](const Notification&) {
    // The first observer removes the second while the post is still being delivered. The second
    // must then be skipped in that same post, so the count ends at 1.
    ++calls;
    c.removeObserver(&b);
  });
  c.addObserver(&b, "N", nullptr, [&](const Notification&) { ++calls; });
  c.post("N");
  EXPECT_EQ(calls, 1);
  // The center outlives this test and the callback refers to local variables, so it must be
  // removed before they go out of scope.
  c.removeObserver(&a);
}
