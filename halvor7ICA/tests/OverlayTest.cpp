// The overview overlay: the sample image under the selected area, inverted, or nothing.
#include "halvor7ICA/VirtualScanner.h"

#include "ScannerTestSupport.h"

#include <imageio/ImageIO.h>
#include <testsupport/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

namespace halvor7ica {

namespace {

// The sample has the same pixel counts as the glass that SetUp describes, so at 100 dpi an area's
// offsets are sample coordinates without any scaling.
constexpr std::size_t kPw = 100, kPh = 50;

// One step in x changes the value by 2, in y by 3 and in the channel by 70, so a crop off by one
// row or column, or swapped channels, shows up. Sums wrap at 256: (99, 49, 2) gives 485, stored as
// 229.
std::uint8_t sample(std::size_t x, std::size_t y, std::size_t c) {
  return std::uint8_t(x * 2 + y * 3 + c * 70);
}

// The members are public because the rows' lambdas reach them through an Overlay&, which a TEST_F
// body, being a derived class, could not do with protected ones.
class Overlay : public ::testing::Test {
 public:
  void SetUp() override {
    // The sample image: 100 x 50 RGB, standing for the whole glass.
    std::vector<std::uint8_t> px(kPw * kPh * 3);
    for (std::size_t y = 0; y < kPh; ++y)
      for (std::size_t x = 0; x < kPw; ++x)
        for (std::size_t c = 0; c < 3; ++c) px[(y * kPw + x) * 3 + c] = sample(x, y, c);
    const std::string path = m_folder.file("test.tiff");
    auto dest = imageio::ImageDestination::createWithURL(path, imageio::kUTTypeTIFF, 1);
    // Rows are packed without padding, 300 bytes each, matching the index used to fill px.
    dest->addImage(imageio::Image::create(kPw, kPh, 8, 24, kPw * 3, imageio::CreateDeviceRGB(),
                                          imageio::AlphaInfo::None,
                                          imageio::DataProvider::createWithData(px)));
    ASSERT_TRUE(dest->finalize());
    m_scanner.sampleImageFilePath = path;
    // A glass of 100 x 50 native pixels at 100 dpi: one sample pixel per pixel at 100 dpi.
    setUnit(100, 50, 100, 100, 1);
    // Must be the key under which setUnit stores the unit.
    m_scanner.selectedFunctionalUnitTypeString = "0";
  }

  // Builds the whole unit afresh under "0", so calling it again with SetUp's numbers undoes an
  // earlier change.
  void setUnit(double physW, double physH, double nativeX, double nativeY, double invert) {
    core::Dict unit;
    unit.set("ICAP_PHYSICALWIDTH", OneValue(physW));
    unit.set("ICAP_PHYSICALHEIGHT", OneValue(physH));
    unit.set("ICAP_XNATIVERESOLUTION", OneValue(nativeX));
    unit.set("ICAP_YNATIVERESOLUTION", OneValue(nativeY));
    core::Dict feature = OneValue(invert);
    feature.set("feature", "VF_Invert");
    unit.set("vendor features", core::Array{core::Value(feature)});
    m_scanner.functionalUnitSettings.set("0", unit);
  }

  // Width, height and offsets count pixels at `res`, not native ones: at 200 dpi an x offset of 60
  // is sample column 30. Only the resolutions are wrapped in a dictionary.
  static core::Dict area(double res, double w, double h, double x, double y) {
    core::Dict d;
    core::Dict r;
    r.set("value", res);
    d.set("ICAP_XRESOLUTION", r);
    d.set("ICAP_YRESOLUTION", r);
    d.set("width", w);
    d.set("height", h);
    d.set("offsetX", x);
    d.set("offsetY", y);
    return d;
  }

  // Declared before the scanner, so the folder is destroyed after it.
  testsupport::TempFolder m_folder{"ica-overlay"};
  VirtualScanner m_scanner;
};

// At 100 dpi the area's pixels are the sample's, inverted; at 200 dpi each sample pixel covers
// two by two.
TEST_F(Overlay, InvertsTheSampleUnderTheArea) {
  std::optional<core::Data> one = m_scanner.newInvertedRect(area(100, 20, 10, 30, 5));
  ASSERT_TRUE(one);
  // Stops here on a wrong size, since the loops below index up to the last byte.
  ASSERT_EQ(one->size(), 20u * 10 * 3);
  for (std::size_t y = 0; y < 10; ++y)
    for (std::size_t x = 0; x < 20; ++x)
      for (std::size_t c = 0; c < 3; ++c)
        ASSERT_EQ((*one)[(y * 20 + x) * 3 + c], 255 - sample(30 + x, 5 + y, c)) << x << "," << y;

  // 40 x 100 pixels at 200 dpi cover 20 x 50 sample pixels from column 30. Pixel (5, 7) falls on
  // sample (32, 3): green is 64 + 9 + 70 = 143, inverted 112.
  std::optional<core::Data> two = m_scanner.newInvertedRect(area(200, 40, 100, 60, 0));
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 40u * 100 * 3);  // more rows than one strip
  for (std::size_t y = 0; y < 100; ++y)
    for (std::size_t x = 0; x < 40; ++x)
      ASSERT_EQ((*two)[(y * 40 + x) * 3 + 1], 255 - sample(30 + x / 2, y / 2, 1)) << x << "," << y;

  // The whole glass at its own resolution.
  EXPECT_TRUE(m_scanner.newInvertedRect(area(100, 100, 50, 0, 0)));
}

TEST_F(Overlay, RefusesWhatItCannotDrawSoundly) {
  struct Row {
    const char* what;
    core::Dict area;
    std::function<void(Overlay&)> change;
  };
  const double nan = std::nan("");
  core::Dict noRes = area(100, 20, 10, 0, 0);
  // The horizontal resolution stays, so one axis alone must not be enough.
  noRes.remove("ICAP_YRESOLUTION");
  core::Dict textWidth = area(100, 20, 10, 0, 0);
  textWidth.set("width", "20");
  // A null change means the area itself is at fault. The crop rows miss by one pixel: 81 + 20 =
  // 101 of 100 columns, 41 + 10 = 51 of 50 rows.
  std::vector<Row> rows{
      {"invert feature 0", area(100, 20, 10, 0, 0), [](Overlay& o) { o.setUnit(100, 50, 100, 100, 0); }},
      {"no sample image", area(100, 20, 10, 0, 0),
       [](Overlay& o) { o.m_scanner.sampleImageFilePath = o.m_folder.file("none"); }},
      {"zero width", area(100, 0, 10, 0, 0), nullptr},
      {"negative height", area(100, 20, -10, 0, 0), nullptr},
      {"NaN width", area(100, nan, 10, 0, 0), nullptr},
      {"text width", textWidth, nullptr},
      {"width over 30000", area(100, 30001, 1, 0, 0), nullptr},
      {"height over 30000", area(100, 1, 30001, 0, 0), nullptr},
      {"area over the pixel limit", area(100, 30000, 7267, 0, 0), nullptr},
      {"zero resolution", area(0, 20, 10, 0, 0), nullptr},
      {"infinite resolution", area(INFINITY, 20, 10, 0, 0), nullptr},
      {"missing resolution", noRes, nullptr},
      {"negative offset", area(100, 20, 10, -1, 0), nullptr},
      {"crop past the right edge", area(100, 20, 10, 81, 0), nullptr},
      {"crop past the bottom", area(100, 20, 10, 0, 41), nullptr},
      {"zero native resolution", area(100, 20, 10, 0, 0), [](Overlay& o) { o.setUnit(100, 50, 0, 100, 1); }},
      {"zero physical height", area(100, 20, 10, 0, 0), [](Overlay& o) { o.setUnit(100, 0, 100, 100, 1); }},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.change) r.change(*this);
    EXPECT_FALSE(m_scanner.newInvertedRect(r.area));
    // Changes act on the shared fixture, so both settings are restored after each row; otherwise
    // one row's change would make the later refusals meaningless and fail the final edge check.
    setUnit(100, 50, 100, 100, 1);
    m_scanner.sampleImageFilePath = m_folder.file("test.tiff");
  }
  // Right at the edges is still inside.
  EXPECT_TRUE(m_scanner.newInvertedRect(area(100, 20, 10, 80, 40)));
}

}  // namespace

}  // namespace halvor7ica
