// Tests of bundles, resources and string tables with the language chosen from the locale.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/bundle.h"
#include "core/plist.h"
#include "testsupport/TestSupport.h"

using namespace core;
using testsupport::TempFolder;

namespace {

// Builds a small application bundle on disk for each fixture test and checks how resources and
// translated strings are found in it. The fixture writes the same kind of table as quoted text, as
// a property list and as UTF-16, so one set of lookups covers the three encodings. The language
// comes from process-wide locale variables and the main bundle is global as well, so the fixture
// clears both around each test. Separate tests check the order of language folders and the
// string-table parser without a bundle.
void write(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The locale of the machine running the tests would otherwise choose the language; with all
    // three unset, the English folder is expected.
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(v);
    std::string c = tmp.path + "/Bookvane.app/Contents";
    write(c + "/Info.plist", propertyListXml([] {
            Dict d;
            d.set("CFBundleIdentifier", "com.example.bookvane");
            d.set("SupportedModels", Array{Value("Model A"), Value("Model B")});
            return Value(d);
          }()));
    // Covers what the text form allows: both comment styles, escaped quotes, a newline escape and
    // a character given by its hexadecimal code.
    write(c + "/Resources/English.lproj/Localizable.strings",
          "/* labels */\n\"Name\" = \"Name\";\n\"Personal Address\" = \"Personal Address\";\n"
          "// a line comment\n\"Quote\" = \"say \\\"hi\\\"\\n\";\n\"Euro\" = \"\\U20AC\";\n");
    // This table exists in English only and in property-list form, so a lookup in it shows that
    // both file forms are accepted under the same extension.
    write(c + "/Resources/English.lproj/LocalBook.strings", propertyListXml([] {
            Dict d;
            d.set("Company", "Company");
            return Value(d);
          }()));
    // German table in UTF-16LE with a byte-order mark.
    std::string text = "\"Name\" = \"Name (de)\";";
    std::string u16 = "\xFF\xFE";
    // Puts a zero high byte after each character, which is valid UTF-16LE only because the text is
    // pure ASCII: N becomes 4E 00.
    for (char ch : text) u16 += std::string{ch, '\0'};
    write(c + "/Resources/de.lproj/Localizable.strings", u16);
    write(c + "/Resources/AddressBook.plist", propertyListXml(Value(Dict())));
  }
  void TearDown() override {
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(v);
    // The main bundle would otherwise outlive the temporary folder it was opened from and reach
    // later tests.
    Bundle::setMain(nullptr);
  }
  std::string app() const { return tmp.path + "/Bookvane.app"; }
  TempFolder tmp{"core-test"};
};

}  // namespace

TEST_F(BundleTest, InfoAndResources) {
  auto b = Bundle::open(app());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bundleIdentifier(), "com.example.bookvane");
  ASSERT_TRUE(b->objectForInfoDictionaryKey("SupportedModels"));
  EXPECT_EQ(b->objectForInfoDictionaryKey("SupportedModels")->array()->size(), 2u);
  EXPECT_EQ(b->resourcePath(), app() + "/Contents/Resources");
  EXPECT_EQ(b->pathForResource("AddressBook", "plist").value_or(""),
            app() + "/Contents/Resources/AddressBook.plist");
  // The caller names no language, yet the file is found inside the language folder.
  EXPECT_EQ(b->pathForResource("LocalBook", "strings").value_or(""),
            app() + "/Contents/Resources/English.lproj/LocalBook.strings");
  EXPECT_FALSE(b->pathForResource("Missing", "plist"));
  // Contents/Info.plist does exist one level above Resources, so this fails because the name
  // climbs out of the folder, not because the file is missing.
  EXPECT_FALSE(b->pathForResource("../Info", "plist"));
  EXPECT_FALSE(Bundle::open(tmp.path + "/none"));
}

TEST_F(BundleTest, EnglishTablesAndMissingKeys) {
  auto b = Bundle::open(app());
  EXPECT_EQ(b->languageFolder(), "English.lproj");
  EXPECT_EQ(b->localized("Personal Address", "Localizable"), "Personal Address");
  EXPECT_EQ(b->localized("Quote", ""), "say \"hi\"\n");
  // The four hexadecimal digits 20AC come out as the three UTF-8 bytes of the euro sign.
  EXPECT_EQ(b->localized("Euro"), "\xE2\x82\xAC");
  EXPECT_EQ(b->localized("Company", "LocalBook"), "Company");
  // A missing key answers with the key itself, and so does a missing table below, so a caller
  // still has text to show.
  EXPECT_EQ(b->localized("Not there", "Localizable"), "Not there");
  EXPECT_EQ(b->localized("Name", "NoSuchTable"), "Name");
}

// The variables pile up on purpose: each one set overrides those already there, which shows LC_ALL
// ahead of LC_MESSAGES ahead of LANG. The bundle is opened again after each change so that the new
// setting is what counts.
TEST_F(BundleTest, LanguageFromTheLocaleVariables) {
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(Bundle::open(app())->localized("Name"), "Name (de)");
  setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);  // no French folder: English
  EXPECT_EQ(Bundle::open(app())->localized("Name"), "Name");
  setenv("LC_ALL", "de", 1);
  EXPECT_EQ(Bundle::open(app())->localized("Name"), "Name (de)");
  // The C locale names no language, so English is expected although LANG still says German.
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(Bundle::open(app())->languageFolder(), "English.lproj");
}

// The expected order is full locale, bare language code, older language name where there is one,
// then the English fallbacks. The encoding suffix is dropped, so hu_HU.UTF-8 starts with
// hu_HU.lproj. For en_GB the list holds en.lproj twice, once as its own code and once as a
// fallback.
TEST(LanguageFolders, OlderEnglishNamesFollowTheCodes) {
  struct Case {
    const char* locale;
    std::vector<std::string> folders;
  } cases[] = {
      {"hu_HU.UTF-8", {"hu_HU.lproj", "hu.lproj", "Hungarian.lproj", "English.lproj", "en.lproj"}},
      {"pt_PT", {"pt_PT.lproj", "pt.lproj", "English.lproj", "en.lproj"}},
      {"de", {"de.lproj", "German.lproj", "English.lproj", "en.lproj"}},
      {"en_GB", {"en_GB.lproj", "en.lproj", "English.lproj", "en.lproj"}},
      {"C", {"English.lproj", "en.lproj"}},
  };
  for (const Case& c : cases) {
    // LC_ALL outranks the other variables, so this test needs no clearing of them first.
    setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(preferredLanguageFolders(), c.folders) << c.locale;
  }
  unsetenv("LC_ALL");
}

TEST_F(BundleTest, MainBundleAndFlatFolders) {
  EXPECT_EQ(localized("Name", "Localizable"), "Name");  // no main bundle: the key
  Bundle::setMain(Bundle::open(app()));
  EXPECT_EQ(localized("Euro", "Localizable"), "\xE2\x82\xAC");
  // A resources folder of the source tree opens as a flat bundle.
  auto flat = Bundle::open(app() + "/Contents/Resources");
  // Stops here on a null bundle, since the next line dereferences it.
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->localized("Euro"), "\xE2\x82\xAC");
}

TEST(StringTables, RefuseBrokenText) {
  EXPECT_FALSE(parseStringTable("\"a\" = \"b\""));  // no semicolon
  EXPECT_FALSE(parseStringTable("\"a\" = \"unterminated;"));
  // A leading UTF-8 byte-order mark is skipped, and an entry without an equals sign stands for
  // itself: c maps to c.
  auto t = parseStringTable("\xEF\xBB\xBF\"a\" = \"b\"; c;");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->find("a")->stringValue(), "b");
  EXPECT_EQ(t->find("c")->stringValue(), "c");
}
