// Folders, host recognition, substring search, byte order and the measurement locale.
#include "TestSupport.h"
#include "scanner/BundleHelpers.h"

#include <core/folders.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <fstream>

using namespace scanner;

using namespace lldtest;

namespace {

// The returned path ends in a slash, so callers can append a file name directly; the folder itself
// must exist after the call.
TEST(PreferencesPath, IsMadePrivateUnderTheConfigFolder) {
  PreferencesFolder prefs;
  std::optional<std::string> path = GetPreferencesPath();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, prefs.preferences().string() + "/");
  struct stat st {};
  ASSERT_EQ(::stat(prefs.preferences().c_str(), &st), 0);
  // The mask drops the file type bits that stat puts in st_mode, leaving the permissions: all for
  // the owner, none for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// With XDG_CONFIG_HOME out of the way, the path is built from HOME plus .config.
TEST(PreferencesPath, FallsBackToHomeConfig) {
  PreferencesFolder prefs;
  ScopedEnv noXdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", prefs.root().string());
  EXPECT_EQ(GetPreferencesPath(), prefs.root().string() + "/.config/Preferences/");
}

TEST(PreferencesPath, NoneWhenItCannotBeMade) {
  PreferencesFolder prefs;
  // A plain file stands where the config folder should be. No folder can be made beneath a file,
  // whatever rights the user running the test has, so the failure does not depend on permissions.
  std::filesystem::path file = prefs.root() / "plain-file";
  { std::ofstream(file.string()) << ""; }
  ScopedEnv xdg("XDG_CONFIG_HOME", file.string());
  EXPECT_FALSE(GetPreferencesPath());
  // The agent's domain lies in the same folder, so it must come back null too instead of pointing
  // at a file that cannot exist.
  EXPECT_FALSE(ScanButtonAgentPreferences());
}

// A bundle folder with the scanner string table in English.
class ScannerBundle : public ::testing::Test {
 protected:
  // Lays out the folders and the table before opening the bundle. The table holds a single key, so
  // any other key exercises the fallback to the key's own text.
  void SetUp() override {
    std::filesystem::path lproj =
        m_prefs.root() / "halvor7twn.ds" / "Contents" / "Resources" / "English.lproj";
    std::filesystem::create_directories(lproj);
    std::ofstream(lproj / "Lanik_Zenta_StringTable.strings") << "\"MESSAGE_TITLE\" = \"Scanner\";\n";
    m_bundle = core::Bundle::open((m_prefs.root() / "halvor7twn.ds").string());
  }
  // Declared first and so destroyed last: the bundle is released while its folder's owner still
  // exists.
  PreferencesFolder m_prefs;
  // Keeps the language of the machine running the tests out of the lookup.
  ScopedEnv m_lang{"LANG", "C"};
  std::shared_ptr<core::Bundle> m_bundle;
};

TEST_F(ScannerBundle, ResourcesAndLocalizedTexts) {
  ASSERT_TRUE(m_bundle);
  EXPECT_EQ(BundleGetResourcePath(m_bundle.get()),
            (m_prefs.root() / "halvor7twn.ds/Contents/Resources/").string());
  EXPECT_FALSE(BundleGetResourcePath(nullptr));
  EXPECT_EQ(GetLocalizedString(m_bundle.get(), "MESSAGE_TITLE"), "Scanner");
  // The third argument is appended as it stands; its %d is left for a later formatting step.
  EXPECT_EQ(GetLocalizedString(m_bundle.get(), "MESSAGE_TITLE", ": %d"), "Scanner: %d");
  // A key the table lacks is its own text.
  EXPECT_EQ(GetLocalizedString(m_bundle.get(), "Scanning", "  %d%%"), "Scanning  %d%%");
  // Without a bundle the key comes back alone and the suffix is dropped, unlike the missing key
  // above, which keeps it.
  EXPECT_EQ(GetLocalizedString(nullptr, "Scanning", "  %d%%"), "Scanning");
}

// Reads the table from the source tree, so SUITE_SOURCE_DIR must be set. Keys are compared exactly
// as spelled, OUT_OF_MEMERY included; renaming one means changing the table and this list
// together.
TEST(ScannerStringTable, ShippedTableHoldsEveryMessageKey) {
  std::string bytes;
  std::string path = std::string(std::getenv("SUITE_SOURCE_DIR")) +
                     "/resources/halvor7twn/Resources/English.lproj/Lanik_Zenta_StringTable.strings";
  ASSERT_TRUE(core::readFile(path, bytes));
  std::optional<core::Dict> table = core::parseStringTable(bytes);
  ASSERT_TRUE(table);
  for (const char* key :
       {"MESSAGE_TITLE",    "GENERAL_ERROR", "WARMING_UP",     "MFP_IN_USE",      "SCANNER_IN_USE",
        "OPEN_DEVICE_FAIL", "POWER_OFF",     "POWER_OFF_NOIP", "PAPER_JAM",       "PAPER_EMPTY",
        "NET_INTRP",        "USB_INTRP",     "TIMEOUT",        "ACCESS_ERROR",    "DRIVER_ERROR",
        "BUTTON_SCAN",      "OUT_OF_MEMERY", "COVEROPEN",      "IMAGE_TOO_LARGE", "INCOMPL_FLASH"}) {
    // A missing key has to stop the test here, since the next checks dereference the pointer.
    const core::Value* text = table->find(key);
    ASSERT_NE(text, nullptr) << key;
    EXPECT_FALSE(text->stringValue().empty()) << key;
    // Texts are shown as they stand, never as formats.
    EXPECT_EQ(text->stringValue().find('%'), std::string::npos) << key;
  }
}

TEST(LoadedCode, FindsTheBundleItLiesIn) {
  // This test program lies in no bundle.
  EXPECT_FALSE(BundleOfLoadedCode());
  // The module is loaded from inside a bundle, while the calling program lies in none, so a lookup
  // that went by the program instead of the code's address would fail here.
  void* probe = ::dlopen(std::getenv("LLD_PROBE"), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(probe, nullptr) << ::dlerror();
  auto path = reinterpret_cast<const char* (*)()>(::dlsym(probe, "ProbeBundlePath"));
  ASSERT_NE(path, nullptr);
  // Three steps up from the file: bundle/a/b/file gives bundle.
  std::filesystem::path bundle =
      std::filesystem::path(std::getenv("LLD_PROBE")).parent_path().parent_path().parent_path();
  // The text belongs to a static string in the module, so it is copied before dlclose. The
  // expected path is canonical, with symbolic links resolved.
  EXPECT_EQ(std::string(path()), std::filesystem::canonical(bundle).string());
  ::dlclose(probe);
}

TEST(Host, IdentifierComesFromTheHostBundlesInfoPlist) {
  // The 1 is the short capability list quirk, which shows that the lower-case identifier still
  // matches ImageCaptureApp.
  EXPECT_EQ(RunProgram({std::getenv("LLD_PROBE_HOST")}), "com.example.imagecaptureapp.probe 1\n");
  // A program in no bundle has no identifier.
  std::filesystem::path plain =
      std::filesystem::temp_directory_path() / ("ProbeHost-" + std::to_string(::getpid()));
  // The same program is copied out of its bundle, so its location alone makes the difference. The
  // process number in the name keeps parallel runs from colliding.
  std::filesystem::copy_file(std::getenv("LLD_PROBE_HOST"), plain);
  EXPECT_EQ(RunProgram({plain.string()}), "<none> 0\n");
  std::filesystem::remove(plain);
}

TEST(AgentPreferences, ReadsTheAgentsDomain) {
  PreferencesFolder prefs;
  {
    // The writer's scope ends before the domain is opened again, so the value must outlive the
    // object that set it.
    core::PreferencesDomain writer("com.ZENTA Kestrelbox.Scanwick");
    ASSERT_TRUE(writer.setObject(core::Value(std::int64_t{0x14100000}), kAgentLocationIDKey));
  }
  std::unique_ptr<core::PreferencesDomain> agent = ScanButtonAgentPreferences();
  ASSERT_TRUE(agent);
  EXPECT_EQ(agent->filePath(), (prefs.preferences() / "com.ZENTA Kestrelbox.Scanwick.plist").string());
  EXPECT_EQ(agent->integerForKey(kAgentLocationIDKey), 0x14100000);
}

struct FindCase {
  const char* string;
  const char* substring;
  CompareOptions options;
  bool found;
};

class FindStringTable : public ::testing::TestWithParam<FindCase> {};

// Runs once for each row below; the message names both strings, since the row number alone says
// little.
TEST_P(FindStringTable, Finds) {
  const FindCase& c = GetParam();
  EXPECT_EQ(FindString(c.string, c.substring, c.options), c.found) << c.string << " / " << c.substring;
}

// Case matters only when the options say so, and the whole substring must be present: TWAINBridg
// lacks the last letter and fails. An empty substring is never found, not even in an empty string,
// which differs from std::string::find.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindStringTable,
    ::testing::Values(
        FindCase{"com.apple.TWAINBridge", "TWAINBridge", CompareOptions::CaseInsensitive, true},
        FindCase{"com.apple.twainbridge", "TWAINBridge", CompareOptions::CaseInsensitive, true},
        FindCase{"COM.APPLE.TwainBRIDGE.x", "TWAINBridge", CompareOptions::CaseInsensitive, true},
        FindCase{"com.apple.twainbridge", "TWAINBridge", CompareOptions::CaseSensitive, false},
        FindCase{"com.apple.TWAINBridg", "TWAINBridge", CompareOptions::CaseInsensitive, false},
        FindCase{"com.apple.TWAINBridge", "", CompareOptions::CaseInsensitive, false},
        FindCase{"", "", CompareOptions::CaseSensitive, false},
        FindCase{"com.adobe.PhotoshopElements", "Photoshop", CompareOptions::CaseInsensitive, true}));

TEST(Text, JoinsAndOrdersBytes) {
  EXPECT_EQ(CombiningTwoString("Scanning", "  %d%%"), "Scanning  %d%%");
  EXPECT_EQ(CombiningTwoString("", "b"), "b");
  // Four different places would show a swap: reversed, the field would read "1.33".
  unsigned char field[4] = {'3', '3', '.', '1'};
  Big2LittleEndian(field);
  // Files are little-endian, as this processor is: nothing moves.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 4), "33.1");
}

// An empty optional stands for a variable that is not set.
struct LocaleCase {
  std::optional<std::string> all, measurement, lang;
  bool metric;
};

class MetricLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(MetricLocale, FollowsTheMeasurementCategory) {
  const LocaleCase& c = GetParam();
  // All three variables are controlled in each case, so a value from the surrounding environment
  // cannot decide the result.
  ScopedEnv all("LC_ALL", c.all), measurement("LC_MEASUREMENT", c.measurement), lang("LANG", c.lang);
  EXPECT_EQ(LocaleUsesMetricSystem(), c.metric);
}

// LC_ALL goes before LC_MEASUREMENT, and that before LANG: with en_GB for measurement and en_US
// for LANG the answer is metric. The C locale and no locale at all count as metric. The
// my_MM@latin case shows that a modifier does not hide the territory.
INSTANTIATE_TEST_SUITE_P(Cases, MetricLocale,
                         ::testing::Values(LocaleCase{std::nullopt, std::nullopt, std::nullopt, true},
                                           LocaleCase{std::nullopt, std::nullopt, "en_US.UTF-8", false},
                                           LocaleCase{std::nullopt, std::nullopt, "de_DE.UTF-8", true},
                                           LocaleCase{std::nullopt, "en_US.UTF-8", "de_DE.UTF-8", false},
                                           LocaleCase{std::nullopt, "en_GB.UTF-8", "en_US.UTF-8", true},
                                           LocaleCase{"en_US", "en_GB.UTF-8", std::nullopt, false},
                                           LocaleCase{"C", "en_US.UTF-8", std::nullopt, true},
                                           LocaleCase{std::nullopt, "my_MM@latin", std::nullopt, false}));

}  // namespace
