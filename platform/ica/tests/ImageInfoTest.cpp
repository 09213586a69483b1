// The notification helpers: band geometry and data, the band-info helper found by name, colour spaces.
#include "ica/ICDImageInfo.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace ica;

namespace {

// The tests call the notification helpers with small literal inputs, then read the filled
// dictionary back through this helper. It gives -1 for a key that is absent or holds no number, so
// one comparison covers presence, type and value; the expected values are never negative. The
// band-info test takes its function from the loaded library by symbol name, and the colour-space
// test walks a table of cases.
std::int64_t Number(const core::Dict& d, std::string_view key) {
  const core::Value* v = d.find(key);
  return v && v->isNumber() ? v->intValue() : -1;
}

TEST(ImageInfo, GeometryAlwaysDataOnlyWhenGiven) {
  const std::uint8_t band[6] = {1, 2, 3, 4, 5, 6};
  core::Dict withData, withoutData;
  // The byte count 6 decides how much data is stored, not bytes per row times rows, which would be
  // 3 x 1 here; the check below expects all six bytes.
  ASSERT_EQ(ICDAddImageInfoToNotificationDictionary(&withData, 2, 100, 3, 40, 1, 6, band), noErr);
  ASSERT_EQ(ICDAddImageInfoToNotificationDictionary(&withoutData, 2, 100, 3, 40, 1, 0, nullptr), noErr);
  for (const core::Dict* d : {&withData, &withoutData}) {
    EXPECT_EQ(Number(*d, kICANotificationImageWidthKey), 2);
    EXPECT_EQ(Number(*d, kICANotificationImageHeightKey), 100);
    EXPECT_EQ(Number(*d, kICANotificationImageBytesPerRowKey), 3);
    EXPECT_EQ(Number(*d, kICANotificationImageStartRowKey), 40);
    EXPECT_EQ(Number(*d, kICANotificationImageNumberOfRowsKey), 1);
  }
  ASSERT_TRUE(withData.find(kICANotificationImageDataKey));
  EXPECT_EQ(*withData.find(kICANotificationImageDataKey)->data(), core::Data(band, band + 6));
  EXPECT_FALSE(withoutData.contains(kICANotificationImageDataKey));
  EXPECT_EQ(ICDAddImageInfoToNotificationDictionary(nullptr, 2, 100, 3, 0, 1, 0, nullptr), paramErr);
}

TEST(BandInfo, FoundByNameInTheFrameworkLibrary) {
  void* library = ::dlopen(ICADevicesFrameworkPath().c_str(), RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  // The function pointer is usable only while the library stays loaded, so every call through it
  // comes before dlclose.
  auto add = reinterpret_cast<ICDAddBandInfoToNotificationDictionaryProc>(
      ::dlsym(library, kICDAddBandInfoToNotificationDictionaryName));
  ASSERT_NE(add, nullptr);
  const std::uint8_t band[3] = {9, 8, 7};
  core::Dict d;
  EXPECT_EQ(add(&d, 1, 10, 24, 8, 3, 0, kICAPixelDataTypeRGB, 3, 9, 1, 3, band), noErr);
  EXPECT_EQ(Number(d, kICANotificationImageBitsPerPixelKey), 24);
  EXPECT_EQ(Number(d, kICANotificationImageBitsPerComponentKey), 8);
  EXPECT_EQ(Number(d, kICANotificationImageNumberOfComponentsKey), 3);
  // The literal 2 pins the number stored for RGB, so a change to the constant would show here.
  EXPECT_EQ(Number(d, kICANotificationImagePixelDataTypeKey), 2);
  EXPECT_EQ(Number(d, kICANotificationImageStartRowKey), 9);
  EXPECT_EQ(*d.find(kICANotificationImageDataKey)->data(), core::Data(band, band + 3));
  ::dlclose(library);
}

TEST(ColorSpace, OnlyEightBitSamplesOfKnownModels) {
  struct Case {
    std::uint32_t bits, samples;
    bool made;
    imageio::ColorSpaceModel model;
  };
  // Rows that make a space have bits / samples == 8, such as 24 / 3. The 16-bit rows fail on
  // depth, two samples at 8 bits fail on the model, and the zero row checks that no samples are
  // refused.
  const Case cases[] = {
      {8, 1, true, imageio::ColorSpaceModel::Monochrome},
      {24, 3, true, imageio::ColorSpaceModel::RGB},
      {32, 4, true, imageio::ColorSpaceModel::CMYK},
      {16, 1, false, {}},
      {48, 3, false, {}},
      {16, 2, false, {}},
      {0, 0, false, {}},
  };
  for (const Case& c : cases) {
    imageio::ColorSpaceRef space = ICDCreateColorSpace(c.bits, c.samples, 1, "", nullptr, "");
    EXPECT_EQ(space != nullptr, c.made) << c.bits << " bits in " << c.samples;
    if (space && c.made) {
      EXPECT_EQ(space->model(), c.model);
    }
  }
}

}  // namespace
