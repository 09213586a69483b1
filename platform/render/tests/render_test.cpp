// The renderer: text through the pinned fonts, windows painted from their views, PNG output.
#include <gtest/gtest.h>

#include "render/Render.h"
#include "render/Text.h"

TEST(Text, MeasuresWithPinnedFonts) {
  std::string why;
  ASSERT_TRUE(render::fontsAvailable(&why)) << why;
  render::TextStyle s;
  EXPECT_GT(render::measureText("Cancel", s).width, 30);
}
