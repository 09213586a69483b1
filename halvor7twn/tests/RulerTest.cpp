// The rulers as the recorded drawing shows them: labels per unit, zoom and source, ticks and digit columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "carbon/CarbonImages.h"
#include "halvor7twn/CRuler.h"

using halvor7twn::CRuler;
using halvor7twn::RulerScale;

namespace {

// One string read back from the drawing, with the point it was drawn at. A vertical label gives
// several of these, one for each digit.
struct Text {
  double x, y;
  std::string text;
};

class RulerTest : public ::testing::Test {
 protected:
  // The ruler reads the scan source through this settings pointer at each call, so a test may
  // change settings after Init and see the new page length without another Init.
  void SetUp() override {
    settings = scanner::gDefaultMainSettings;
    ruler.Init(nullptr, 20, 425, 585, &settings);  // the 449 x 609 preview view
  }
  // The texts one drawing shows: horizontal labels on the baseline 11, vertical digits at x 6.
  std::vector<Text> Drawn(int unit, float scale, float ox = 0, float oy = 0) {
    // The context draws into this buffer, so it has to outlive the context. The recorded calls
    // belong to the context as well and are copied into texts before it is released.
    std::vector<std::uint8_t> pixels(449 * 609 * 4);
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    CGContextRef c =
        CGBitmapContextCreate(pixels.data(), 449, 609, 8, 449 * 4, rgb, kCGImageAlphaPremultipliedLast);
    CGColorSpaceRelease(rgb);
    ruler.Draw(c, unit, scale, ox, oy);
    std::vector<Text> texts;
    for (const carbon::DrawCall& call : carbon::RecordedCalls(c))
      if (call.name == "CGContextShowTextAtPoint") texts.push_back({call.args[0], call.args[1], call.text});
    CGContextRelease(c);
    return texts;
  }
  std::vector<std::string> Horizontal(int unit, float scale) {
    std::vector<std::string> out;
    for (const Text& t : Drawn(unit, scale))
      if (t.y == 11) out.push_back(t.text);
    return out;
  }
  // Declared before ruler and so destroyed after it, because ruler holds a pointer to it.
  scanner::_MainSetting settings;
  CRuler ruler;
};

// Both ends are included when the step lands on them: Numbers(2, 20, 2) gives 2, 4, up to 20. The
// step must be positive or the loop does not end.
std::vector<std::string> Numbers(int from, int to, int step) {
  std::vector<std::string> v;
  for (int n = from; n <= to; n += step) v.push_back(std::to_string(n));
  return v;
}

TEST_F(RulerTest, HorizontalLabelsPerUnitAndZoom) {
  EXPECT_EQ(Horizontal(1, 2), Numbers(2, 20, 2));
  // The 8.5 inch page is 21.59 cm wide, so 21 is the last whole centimetre. Lower zooms widen the
  // step: 2 at zoom 2 and 5 at zoom 1.
  EXPECT_EQ(Horizontal(1, 4), Numbers(1, 21, 1));
  EXPECT_EQ(Horizontal(1, 1), Numbers(5, 20, 5));
  EXPECT_EQ(Horizontal(0, 1), Numbers(1, 8, 1));
  EXPECT_EQ(Horizontal(0, 5), Numbers(1, 8, 1)) << "inches do not follow the zoom";
  ruler.ChangeRuler(3, 75);
  // At 75 dpi the page is 8.5 * 75 = 637.5 pixels wide, which makes 600 the last multiple of both
  // 75 and 150.
  EXPECT_EQ(Horizontal(3, 2), Numbers(75, 600, 75));
  EXPECT_EQ(Horizontal(3, 1), Numbers(150, 600, 150));
  EXPECT_TRUE(Horizontal(4, 1).empty()) << "an unknown unit draws only the bands";
}

TEST_F(RulerTest, MillimetreLabelsShiftByTheirDigits) {
  // 425 / 215.9 pixels a millimetre; the page starts at 19 + 2.5.
  std::vector<Text> mm;
  for (const Text& t : Drawn(2, 1))
    if (t.y == 11) mm.push_back(t);
  ASSERT_EQ(mm.size(), 4u);
  const double perMm = 425 / 215.9;
  const double shifts[4] = {3, 6, 6, 6};  // two digits 3, three 6
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(mm[j].text, std::to_string(50 * (j + 1)));
    // For the label 50: 21.5 + 98.425 - 2 - 3, about 114.925. The extra shift grows with the digit
    // count.
    EXPECT_NEAR(mm[j].x, 21.5 + perMm * 50 * (j + 1) - 2 - shifts[j], 1e-9);
  }
}

TEST_F(RulerTest, VerticalLabelsAreDigitColumns) {
  settings.basicScanning.nScanSource = 1;  // the feeder: 14 in down
  RulerScale feeder = ruler.Scale(false, 0, 1, 0, 0);
  // 28 ticks over 14 inches is one for each half inch. The label at the page's end is left out, so
  // the numbers stop at 13.
  EXPECT_EQ(feeder.shortTicks.size() + feeder.longTicks.size(), 28u);
  std::vector<std::string> labels;
  for (const auto& l : feeder.labels) labels.push_back(l.text);
  EXPECT_EQ(labels, Numbers(1, 13, 1));
  settings.basicScanning.nScanSource = 0;
  EXPECT_EQ(ruler.Scale(false, 0, 1, 0, 0).labels.size(), 11u) << "the glass: 1 to 11";

  ruler.ChangeRuler(3, 4800);
  const RulerScale px = ruler.Scale(false, 3, 1, 0, 0);
  ASSERT_FALSE(px.labels.empty());
  // At 4800 dpi and zoom 1 the labels are two inches apart, so the first is 2 * 4800.
  EXPECT_EQ(px.labels[0].text, "9600");
  // The length test keeps out corner labels such as "cm", which can also stand at x 6.
  std::vector<Text> column;
  for (const Text& t : Drawn(3, 1))
    if (t.x == 6 && t.text.size() == 1) column.push_back(t);
  ASSERT_GE(column.size(), 4u);
  const double centre = px.labels[0].position + 3;
  // Four digits, 10 apart, lie evenly about the centre, so the offsets add up to 0.
  const double offsets[4] = {-15, -5, 5, 15};
  const char digits[4] = {'9', '6', '0', '0'};
  for (int d = 0; d < 4; ++d) {
    EXPECT_EQ(column[d].text, std::string(1, digits[d]));
    EXPECT_DOUBLE_EQ(column[d].y, centre + offsets[d]);
  }
  EXPECT_EQ(ruler.Scale(false, 3, 2, 0, 0).labels.back().text, std::to_string(4800 * 11));
}

TEST_F(RulerTest, ScrollingMovesTheScaleAndCornerLabelsFollowTheUnit) {
  const RulerScale still = ruler.Scale(true, 1, 2, 0, 0), scrolled = ruler.Scale(true, 1, 2, -100, 0);
  ASSERT_EQ(still.labels.size(), scrolled.labels.size());
  EXPECT_DOUBLE_EQ(scrolled.labels[0].position, still.labels[0].position - 100);
  ruler.ChangeRuler(2, 300);
  // Counts the corner labels in drawing order and picks the expected text. The check after the
  // loop catches a missing or an extra one.
  int corners = 0;
  for (const Text& t : Drawn(1, 1))
    if (t.y == 13) {
      EXPECT_EQ(t.text, corners == 0 ? "mm" : "cm") << "the stored unit, then the drawn one";
      EXPECT_EQ(t.x, corners == 0 ? 3 : 6);
      ++corners;
    }
  EXPECT_EQ(corners, 2);
}

}  // namespace
