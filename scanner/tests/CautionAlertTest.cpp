// The caution alert seam: recorded alerts, scoped installation and the silent default.
#include "scanner/CautionAlert.h"

#include <gtest/gtest.h>

using namespace scanner;

namespace {

TEST(CautionAlert, ReachesTheInstalledSeamAndScopesNest) {
  CRecordingCautionAlert outer, inner;
  StandardCautionAlert("Ignored", "no seam installed");
  {
    CCautionAlertScope outerScope(outer);
    StandardCautionAlert("Scanner", "first");
    {
      CCautionAlertScope innerScope(inner);
      StandardCautionAlert("Scanner", "second");
    }
    StandardCautionAlert("Scanner", "third");
  }
  StandardCautionAlert("Ignored", "after the scope");
  using Alert = CRecordingCautionAlert::Alert;
  EXPECT_EQ(outer.m_shown, (std::vector<Alert>{{"Scanner", "first"}, {"Scanner", "third"}}));
  EXPECT_EQ(inner.m_shown, (std::vector<Alert>{{"Scanner", "second"}}));
}

TEST(CautionAlert, FormatCharactersInTextsStayText) {
  CRecordingCautionAlert recorder;
  CCautionAlertScope scope(recorder);
  SetCautionAlertSeam(nullptr);
  StandardCautionAlert("%s%n", "%s%s%n");  // the silent default must not take them as a format
  SetCautionAlertSeam(&recorder);
  StandardCautionAlert("%s%n", "%d");
  ASSERT_EQ(recorder.m_shown.size(), 1u);
  EXPECT_EQ(recorder.m_shown[0].message, "%d");
}

}  // namespace
