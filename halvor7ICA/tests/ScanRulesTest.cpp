// The scan's own rules, apart from any scanner: size limits, error texts for the kept codes, and the
// orientations of two-sided pages.
#include "ScannerTestSupport.h"
#include "halvor7ICA/VirtualScanner.h"

#include <core/value.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace halvor7ica {

namespace {

// Checks three pure functions without opening a scanner: the size gate, the lookup from error code
// to text key, and the per-page copy of image metadata. Tables and loops drive them, and the
// streamed values name the failing input.
TEST(ScanSize, Limits) {
  struct Case {
    std::int64_t w, h;
    bool accepted;
  };
  // The area limit lies between 30000 x 7266 = 217,980,000 pixels, accepted, and 30000 x 7267 =
  // 218,010,000, refused. A side of 30001 fails whatever the area, and a width of 1 fails where 2
  // passes.
  const Case cases[] = {{30001, 100, false}, {30000, 7267, false}, {30000, 7266, true}, {7266, 30000, true},
                        {2, 1, true},        {1, 100, false},      {100, 30001, false}, {100, 0, false},
                        {30000, 1, true},    {-5, 10, false}};
  for (const Case& c : cases) EXPECT_EQ(ScanSizeAccepted(c.w, c.h), c.accepted) << c.w << " x " << c.h;
}

TEST(ErrorKeys, KeptCodes) {
  const std::map<int, const char*> keys = {
      {3, "kICAErrStrScannerBusyErr"}, {4, "kICAErrStrScannerBusyErr"}, {8, "kICAErrStrDFPaperErr"},
      {9, "kICAErrStrDFEmptyErr"},     {10, "kICAErrStrScannerComErr"}, {11, "kICAErrStrScanErr"},
      {12, "kICAErrStrScanErr"},       {-1, "kICAErrStrScanErr"},       {16, "kICAErrStrSannerMemErr"}};
  for (int code = -1; code <= 25; ++code) {
    std::optional<std::string_view> key = ErrorKeyForScannerCode(code);
    if (code == 0 || code == 7) {
      EXPECT_FALSE(key) << code;
    } else {
      // A code absent from the table, such as 5, must give the access-denied key; 0 and 7 alone
      // give none.
      auto it = keys.find(code);
      ASSERT_TRUE(key) << code;
      EXPECT_EQ(*key, it != keys.end() ? it->second : "kICAErrStrAccessDeniedErr") << code;
    }
  }
}

TEST(TwoSided, PagesAlternateBetweenTheOddAndEvenOrientations) {
  core::Dict tiff;
  tiff.set("Orientation", 1);
  tiff.set("Software", "client");
  core::Dict metadata;
  metadata.set("Orientation", 1);
  metadata.set("{TIFF}", tiff);
  metadata.set("ColorSpace", "RGB");
  const std::int32_t expected[] = {3, 8, 3, 8};  // first side, second side, ...
  for (int page = 0; page < 4; ++page) {
    // The page index counts from zero, so page 0 is an odd page and takes 3, while page 1 takes 8.
    const core::Dict m = TwoSidedPageMetadata(metadata, page, 3, 8);
    EXPECT_EQ(Number(m, "Orientation"), expected[page]) << page;
    EXPECT_EQ(Number(*m.find("{TIFF}")->dict(), "Orientation"), expected[page]) << page;
    EXPECT_EQ(Text(*m.find("{TIFF}")->dict(), "Software"), "client");
    EXPECT_EQ(Text(m, "ColorSpace"), "RGB");
  }
  core::Dict plain;
  plain.set("Orientation", 1);
  // Only an existing "{TIFF}" is updated; none is created.
  EXPECT_FALSE(TwoSidedPageMetadata(plain, 1, 3, 8).contains("{TIFF}"));
}

}  // namespace

}  // namespace halvor7ica
