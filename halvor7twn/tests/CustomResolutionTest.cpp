// The custom resolution rules: the feeder's limit, the fifth digit, the minimum on leaving and on OK.
#include <gtest/gtest.h>

#include "halvor7twn/CustomResolution.h"

using halvor7twn::CustomResolutionFields;

namespace {

// Follows one feeder and one glass object through typing, leaving a field, OK and the choice of a
// radio. The steps share these objects, so their order matters: the last checks rely on the choice
// made just before.
TEST(CustomResolutionTest, FieldsStayWithinTheSourcesLimits) {
  CustomResolutionFields feeder(1, {125, 250, 400}, 0);
  auto edited = feeder.AfterKey("1200");
  EXPECT_EQ(edited.text, "600");
  EXPECT_TRUE(edited.selectAll) << "the maximum shows selected";
  CustomResolutionFields glass(0, {125, 250, 400}, 1);
  EXPECT_EQ(glass.RangeText(), "75 dpi - 4800 dpi");
  EXPECT_EQ(feeder.RangeText(), "75 dpi - 600 dpi");
  EXPECT_TRUE(glass.KeyAllowed('5', "480", false));
  EXPECT_FALSE(glass.KeyAllowed('5', "4800", false)) << "a fifth digit";
  EXPECT_TRUE(glass.KeyAllowed('5', "4800", true)) << "over a selection";
  // 8 is the backspace character, which has to work in a full field too.
  EXPECT_TRUE(glass.KeyAllowed(8, "4800", false));
  EXPECT_FALSE(glass.KeyAllowed('.', "48", false));
  EXPECT_FALSE(glass.KeyAllowed('a', "48", false));

  // A value below 75 stays while typing, since 50 may still become 500.
  edited = glass.AfterKey("50");
  EXPECT_FALSE(edited.okEnabled) << "50 disables OK";
  EXPECT_EQ(edited.text, "50");
  EXPECT_EQ(glass.OnLeave("50"), "75") << "moving the focus corrects it";
  EXPECT_TRUE(glass.AfterKey("75").okEnabled);
  EXPECT_EQ(glass.OnOK({"", "9999", "250"}), (std::array<int, 3>{75, 4800, 250})) << "an empty field is 75";
  EXPECT_EQ(glass.ResolutionIndex(), 9 + 1);
  // The feeder counts from 6 and the glass from 9, each plus the chosen radio: 6 + 2 gives the 8
  // below.
  EXPECT_EQ(feeder.ResolutionIndex(), 6);
  feeder.Choose(2);
  EXPECT_EQ(feeder.ResolutionIndex(), 8);
  feeder.Choose(7);
  EXPECT_EQ(feeder.Chosen(), 2) << "no such radio";
}

}  // namespace
