// The tone-curve view: typed values into the record, markers to values, the curve table and the drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "carbon/CarbonImages.h"
#include "halvor7twn/CImageQualityView.h"
#include "testsupport/TestSupport.h"

using namespace halvor7twn;

namespace {

// The view 'QUAL' 300 as the interface file pins it: 283 x 286, a 255 x 255 curve at (22, 8).
constexpr CGRect kViewBounds{{0, 0}, {283, 286}};

// Stands in for the view's owner and logs what the view hands over. It does not write those values
// into settings, so a drag leaves the record at its defaults.
struct Owner : ImageQualityOwner {
  scanner::_MainSetting settings = scanner::gDefaultMainSettings;
  std::array<std::uint32_t, 256> counts{};
  bool hasPreview = false;
  std::vector<std::pair<int, float>> handed;
  int processed = 0;
  void SetImageQualityValue(int zone, float value, bool) override { handed.push_back({zone, value}); }
  void ProcessImageQuality() override { ++processed; }
  // Null is how the view learns that there is no preview to take a histogram from.
  const std::uint32_t* GetGraysValues() const override { return hasPreview ? counts.data() : nullptr; }
  const scanner::_MainSetting& Settings() const override { return settings; }
};

class ImageQualityViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These limits are globals outside the view, and DraggedOutputLevels changes them. Without the
    // reset its values would carry over into later tests.
    g_oldMax = 255;
    g_oldMin = 0;
    view.Layout(&owner, "", nullptr, kViewBounds);
  }
  // The marker centre y of an output level, the x of an input level.
  double Y(double level) const { return 8 + 255 * (255 - level) / 255; }
  // The curve is 255 pixels wide, one per level: X(0) is 22 and X(255) is 277. Y runs the other
  // way, with level 255 at the top, 8, and level 0 at 263.
  double X(double level) const { return 22 + 255 * level / 255; }
  // Valid only once the view has handed something over, since back() on an empty vector is
  // undefined.
  float Handed() const { return owner.handed.back().second; }
  Owner owner;
  CImageQualityView view;
};

TEST(ImageQualityValues, ClampedStoredAndShownAsTheFieldsShowThem) {
  scanner::_ImageQuality q = scanner::gDefaultMainSettings.imageQuality;
  // The field texts in order: output high (Max), output low (Min), shadow, gamma, highlight.
  const std::array<std::string, 5> shown{"255", "0", "0", "1.00", "255"};
  // The stored gamma is held to 0.1 to 10, and the return value is the text for the field.
  EXPECT_EQ(StoreImageQualityValue(q, zoneGamma, 12, shown), "10.00");
  EXPECT_EQ(q.toneCurve[0].fGamma, 10.0f);
  EXPECT_EQ(StoreImageQualityValue(q, zoneGamma, 0.05f, shown), "0.10");
  EXPECT_EQ(StoreImageQualityValue(q, zoneOutputHigh, 0, shown), "1");
  EXPECT_EQ(q.toneCurve[0].fOutputHigh, 1.0f);
  // Max at or under the shown Min shows Min + 1; the record keeps the clamped value.
  EXPECT_EQ(StoreImageQualityValue(q, zoneOutputHigh, 20, {"255", "30", "0", "1.00", "255"}), "31");
  // The text is raised to 30 + 1 = 31 while the record takes 20, so field and record may differ
  // here.
  EXPECT_EQ(q.toneCurve[0].fOutputHigh, 20.0f);
  EXPECT_EQ(FieldOfZone(zoneHighlight), 4);
  EXPECT_EQ(FieldOfZone(zoneGamma), 3);

  q.nColorChannel = 2;  // the shown channel's record only
  EXPECT_EQ(StoreImageQualityValue(q, zoneShadow, 200, shown), "200");
  // The limit comes from the record's shadow of 200, not from the shown "0". Unlike Max, the
  // raised value 201 is also what gets stored.
  EXPECT_EQ(StoreImageQualityValue(q, zoneHighlight, 150, shown), "201");
  EXPECT_EQ(q.toneCurve[2].fHighlight, 201.0f);
  EXPECT_EQ(q.toneCurve[0].fShadow, 0.0f);

  const scanner::_ImageQuality before = q;
  for (float bad : {NAN, INFINITY, -INFINITY})
    for (int zone = 0; zone < 5; ++zone) EXPECT_EQ(StoreImageQualityValue(q, zone, bad, shown), std::nullopt);
  // Zones run from 0 to 4, so 5 is refused in the same way as a value that is not finite.
  EXPECT_EQ(StoreImageQualityValue(q, 5, 1, shown), std::nullopt);
  EXPECT_EQ(std::memcmp(&before, &q, sizeof q), 0) << "no value that is not a number reaches the record";
}

TEST(ToneCurveTableTest, EqualsPythonsTable) {
  // The table rounds up: at gamma 0.1 level 128 works out at about 0.26 and becomes 1, not 0.
  for (double gamma : {0.1, 0.45, 1.0, 2.2, 10.0}) {
    int status = 0;
    std::ostringstream script;
    script << "import math\ng=" << gamma
           << "\nprint(' '.join(str(max(0,min(255,math.ceil(255*(i/255)**(1/g)))))"
           << " for i in range(256)))";
    const std::string out = testsupport::ProgramStdout({"python3", "-c", script.str()}, &status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream in(out);
    const std::array<int, 256> table = ToneCurveTable(gamma);
    for (int i = 0; i < 256; ++i) {
      // Once the script's output runs out the read leaves -1, which no table level equals, so
      // short output fails the test.
      int expected = -1;
      in >> expected;
      ASSERT_EQ(table[i], expected) << "gamma " << gamma << " level " << i;
    }
  }
}

TEST_F(ImageQualityViewTest, MissingMarkersLayOutAs14By14AtTheirValues) {
  for (int z = 0; z < 5; ++z) {
    EXPECT_EQ(view.ZoneSize(z).width, 14);
    EXPECT_EQ(view.ZoneSize(z).height, 14);
  }
  EXPECT_EQ(view.CurveRect().origin.x, 22);
  EXPECT_EQ(view.CurveRect().size.width, 255);
  EXPECT_EQ(view.CurveRect().size.height, 255);
  EXPECT_DOUBLE_EQ(view.ZonePoint(zoneOutputHigh).y, Y(255));
  EXPECT_DOUBLE_EQ(view.ZonePoint(zoneOutputLow).y, Y(0));
  EXPECT_DOUBLE_EQ(view.ZonePoint(zoneShadow).x, X(0));
  EXPECT_DOUBLE_EQ(view.ZonePoint(zoneHighlight).x, X(255));
  // The gamma marker moves between one pixel inside the shadow and one inside the highlight: 22 +
  // 1 + 253 / 2 = 149.5.
  EXPECT_DOUBLE_EQ(view.ZonePoint(zoneGamma).x, X(0) + 1 + (X(255) - X(0) - 2) / 2)
      << "gamma 1 in the middle";
  // The lower markers are centred half their height above the view's bottom edge, at 279, the y
  // used in the drags below.
  EXPECT_DOUBLE_EQ(view.ZonePoint(zoneShadow).y, 286 - 7);
}

TEST_F(ImageQualityViewTest, DraggedOutputLevels) {
  view.ChangeZonePosition(zoneOutputHigh, {11, Y(255)});
  EXPECT_FLOAT_EQ(Handed(), 255);
  view.ChangeZonePosition(zoneOutputHigh, {11, Y(300)});
  EXPECT_FLOAT_EQ(Handed(), 255) << "above the curve";
  // Below the top edge, the value handed over is 2 less than the level under the pointer.
  view.ChangeZonePosition(zoneOutputHigh, {11, Y(252.9)});
  EXPECT_NEAR(Handed(), 250.9, 1e-4);
  g_oldMin = 100;
  // The pointer is at level 50, but Min is 100, so the value stops at 101.
  view.ChangeZonePosition(zoneOutputHigh, {11, Y(50)});
  EXPECT_FLOAT_EQ(Handed(), 101) << "never below Min + 1";
  view.ChangeZonePosition(zoneOutputLow, {11, Y(0.9)});
  EXPECT_FLOAT_EQ(Handed(), 0) << "below 1 gives 0";
  // Min is handed over as the level under the pointer plus 1, except below level 1.
  view.ChangeZonePosition(zoneOutputLow, {11, Y(40)});
  EXPECT_FLOAT_EQ(Handed(), 41);
  g_oldMax = 120;
  view.ChangeZonePosition(zoneOutputLow, {11, Y(200)});
  EXPECT_FLOAT_EQ(Handed(), 119) << "never above Max - 1";
}

TEST_F(ImageQualityViewTest, DraggedGammaAndShadow) {
  // Both positions are taken before any drag. Later steps reckon from them, so s + 60 is the
  // shadow's new place.
  const double s = view.ZonePoint(zoneShadow).x, h = view.ZonePoint(zoneHighlight).x;
  view.ChangeZonePosition(zoneGamma, {s + 1, 279});  // a = 0
  EXPECT_FLOAT_EQ(Handed(), 0.1f);
  // a is the distance from s + 1 and b the distance to h - 2. At x = 149 both are 126, which gives
  // gamma 1; the ends give 0.1 and 10.
  view.ChangeZonePosition(zoneGamma, {(s + h - 1) / 2, 279});  // a = b
  EXPECT_FLOAT_EQ(Handed(), 1.0f);
  view.ChangeZonePosition(zoneGamma, {h - 2, 279});  // b = 0
  EXPECT_FLOAT_EQ(Handed(), 10.0f);
  view.ChangeZonePosition(zoneGamma, {s + (h - s) / 4, 279});
  const float quarter = Handed();
  EXPECT_GT(quarter, 0.1f);
  EXPECT_LT(quarter, 1.0f);

  // The shadow dragged right: the gamma marker keeps its fraction of the span and its value.
  const double g = view.ZonePoint(zoneGamma).x;
  const double fraction = (g - s) / (h - s);
  const size_t handedBefore = owner.handed.size();
  view.ChangeZonePosition(zoneShadow, {s + 60, 279});
  // A marker a quarter along the old span, at 85.75, would move to 82 + 0.25 * 195 = 130.75.
  EXPECT_NEAR((view.ZonePoint(zoneGamma).x - (s + 60)) / (h - (s + 60)), fraction, 1e-9);
  EXPECT_FLOAT_EQ(view.Value(zoneGamma), quarter);
  // The gamma marker moves along, but only the shadow's value is handed over.
  ASSERT_EQ(owner.handed.size(), handedBefore + 1);
  EXPECT_EQ(owner.handed.back().first, zoneShadow);
  EXPECT_NEAR(Handed(), 60, 1e-4);

  // Shadow and highlight 3 pixels apart: no span to map, so the gamma keeps its value and no NaN goes out.
  view.ChangeZonePosition(zoneHighlight, {s + 63, 279});
  // Counted after the highlight's own drag, so the check below sees only what the gamma drag adds.
  const size_t n = owner.handed.size();
  view.ChangeZonePosition(zoneGamma, {s + 61, 279});
  EXPECT_EQ(owner.handed.size(), n);
  EXPECT_FLOAT_EQ(view.Value(zoneGamma), quarter);
  for (const auto& [zone, value] : owner.handed) EXPECT_TRUE(std::isfinite(value)) << zone;
}

TEST_F(ImageQualityViewTest, DrawsTheHistogramOnTheGlassOnly) {
  owner.hasPreview = true;
  owner.counts[0] = 10;
  owner.counts[255] = 5;
  // Draws into a fresh bitmap with the given scan source and counts the lines begun in the
  // histogram's grey.
  auto strokes = [&](int source) {
    owner.settings.basicScanning.nScanSource = static_cast<std::uint8_t>(source);
    std::vector<std::uint8_t> pixels(283 * 286 * 4);
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    CGContextRef c =
        CGBitmapContextCreate(pixels.data(), 283, 286, 8, 283 * 4, rgb, kCGImageAlphaPremultipliedLast);
    CGColorSpaceRelease(rgb);
    view.Draw(c);
    int histogramLines = 0;
    bool grey = false;
    for (const carbon::DrawCall& call : carbon::RecordedCalls(c)) {
      // Any stroke colour call updates the flag, so lines begun after a change to another colour
      // are not counted.
      if (call.name.find("StrokeColor") != std::string::npos)
        grey = call.name == "CGContextSetRGBStrokeColor" && call.args.size() >= 3 && call.args[0] == 0.7;
      if (call.name == "CGContextMoveToPoint" && grey) ++histogramLines;
    }
    // Released only after the loop, because the recorded calls are looked up by this context.
    CGContextRelease(c);
    return histogramLines;
  };
  // Only bins with a count get a line; the other 254 are zero and draw nothing.
  EXPECT_EQ(strokes(0), 2) << "bins 0 and 255";
  EXPECT_EQ(strokes(1), 0) << "the feeder shows no histogram";
  // The counts stay filled, so it is the null from GetGraysValues that suppresses the histogram
  // here.
  owner.hasPreview = false;
  EXPECT_EQ(strokes(0), 0);
}

}  // namespace
