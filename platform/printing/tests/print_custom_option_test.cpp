// Free text for a PPD option: its custom choice when the option has a custom form, else a plain option.
#include <gtest/gtest.h>

#include <cstdlib>

#include <cups/ppd.h>

#include "printing/PrintJobCallback.h"

using namespace printing;

TEST(PrintJobCallback, FreeTextMarksTheCustomChoiceOfAnOptionWithACustomForm) {
  const std::string ppd =
      std::string(std::getenv("SUITE_SOURCE_DIR")) + "/resources/printdeck/Kestrelbox4410.ppd";
  std::unique_ptr<PrintJobCallback> callback;
  ASSERT_TRUE(
      PrintJobCallback::openWithPPD({"Kestrel", "Zenta Kestrelbox 4410", "socket://x"}, ppd, {}, callback)
          .ok());
  callback->willChangePPDOptionKeyValue("UserID", "ab cd");
  callback->willChangePPDOptionKeyValue("JobType", "Secure");    // a choice of its own
  callback->willChangePPDOptionKeyValue("UserID", "alice");      // the last text is kept
  callback->willChangePPDOptionKeyValue("JobType", "Bogus");     // no custom form: a plain option
  callback->willChangePPDOptionKeyValue("NoSuchOption", "x y");  // no option at all
  EXPECT_EQ(callback->markedChoice("UserID"), "Custom");
  ppd_coption_t* custom = ppdFindCustomOption(callback->ppdFile(), "UserID");
  ASSERT_TRUE(custom);
  ppd_cparam_t* param = ppdFirstCustomParam(custom);
  ASSERT_TRUE(param);
  EXPECT_STREQ(param->current.custom_string, "alice");
  EXPECT_EQ(callback->choices(), (std::vector<JobOption>{{"UserID", "Custom.alice"}, {"JobType", "Secure"}}));
  EXPECT_EQ(callback->plainOptions(),
            (std::vector<JobOption>{{"JobType", "Bogus"}, {"NoSuchOption", "x y"}}));
}
