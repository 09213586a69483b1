// Print settings: a key never set is an error, an empty value is a value.
#include <gtest/gtest.h>

#include "printing/PrintCore.h"

using namespace printing;

TEST(PrintCore, MissingSettingIsAnErrorEmptyIsAValue) {
  PMPrintSettings settings;
  // A value that no setting holds, so the check after the failed read can show that the output was
  // left alone.
  std::string value = "untouched";
  Status missing = PMPrintSettingsGetValue(settings, "com.VirUZA.ourSettingKey", value);
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.error.find("com.VirUZA.ourSettingKey"), std::string::npos);
  EXPECT_EQ(value, "untouched");

  PMPrintSettingsSetValue(settings, "com.VirUZA.ourSettingKey", "");
  EXPECT_TRUE(PMPrintSettingsGetValue(settings, "com.VirUZA.ourSettingKey", value).ok());
  EXPECT_EQ(value, "");
  // A second set replaces the first value. It is read back through the settings object itself,
  // which shows that both ways reach the same store.
  PMPrintSettingsSetValue(settings, "com.VirUZA.ourSettingKey", "None");
  ASSERT_TRUE(settings.get("com.VirUZA.ourSettingKey", value).ok());
  EXPECT_EQ(value, "None");

  PMPrintSession session;
  EXPECT_EQ(PMSessionGetDestinationType(session, settings), kPMDestinationPrinter);
  session.setDestinationType(kPMDestinationPreview);
  // Compared with the number, not the constant, so a changed value of kPMDestinationPreview would
  // be noticed.
  EXPECT_EQ(PMSessionGetDestinationType(session, settings), 4);
}
