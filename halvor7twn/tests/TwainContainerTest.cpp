// TW_FIX32 conversions and the containers' layout as a Linux host reads them.
#include <gtest/gtest.h>

#include <cstring>

#include "halvor7twn/TwainContainer.h"
#include "twain/platform.h"

using namespace halvor7twn;

// Checks the conversion between float and TW_FIX32 and the byte layout of capability containers.
// The first test takes each value to TW_FIX32, back to float, and through the 32-bit item form and
// back. The second builds a one value, an enumeration and an array in the same TW_CAPABILITY,
// compares their raw bytes, reads the first two back through the getters as well, and frees each
// container before the next is set up.
TEST(Fix32, PublishedConversion) {
  struct Case {
    float value;
    TW_INT16 whole;
    TW_UINT16 frac;
  };
  // The expected halves follow from adding a half and truncating toward zero: -1.5 * 65536 + 0.5 =
  // -98303.5 becomes -98303, which splits into -2 and 32769. That reads back exactly 1/65536 too
  // high, just inside the tolerance below.
  for (Case c : {Case{8.27f, 8, 17695}, Case{-1.5f, -2, 32769}, Case{8.5f, 8, 32768}, Case{11.69f, 11, 45220},
                 Case{300.0f, 300, 0}, Case{0.0f, 0, 0}}) {
    SCOPED_TRACE(c.value);
    TW_FIX32 f = FloatToFIX32(c.value);
    EXPECT_EQ(f.Whole, c.whole);
    EXPECT_EQ(f.Frac, c.frac);
    EXPECT_NEAR(FIX32ToFloat(f), c.value, 1.0 / 65536);
    TW_FIX32 back = ItemToFIX32(FIX32ToItem(f));
    EXPECT_EQ(back.Whole, f.Whole);
    EXPECT_EQ(back.Frac, f.Frac);
  }
}

TEST(Containers, LayoutAndReadBack) {
  TW_CAPABILITY cap{};
  ASSERT_EQ(SetupOneValue(&cap, TWTY_UINT16, 0x1234), 0);
  ASSERT_EQ(cap.ConType, TWON_ONEVALUE);
  TW_HANDLE h = cap.hContainer;
  const auto* p = static_cast<const std::uint8_t*>(h);
  EXPECT_EQ(p[0] | (p[1] << 8), TWTY_UINT16);
  EXPECT_EQ(p[2] | (p[3] << 8), 0x1234);  // the item right after the type, as pack(2) puts it
  TW_UINT32 v = 0;
  TW_UINT16 type = 0;
  EXPECT_EQ(GetOneValue(&cap, &type, &v), 0);
  EXPECT_EQ(v, 0x1234u);
  EXPECT_EQ(GetEnumeration(&cap, nullptr, nullptr, nullptr, nullptr, nullptr, 0), -1);
  FreeContainer(&cap);
  EXPECT_EQ(static_cast<TW_HANDLE>(cap.hContainer), nullptr);

  const TW_UINT16 items[] = {10, 20, 30};
  ASSERT_EQ(SetupEnumeration(&cap, TWTY_UINT16, 3, 1, 2, items), 0);
  p = static_cast<const std::uint8_t*>(cap.hContainer);
  // The items follow a 2-byte type and three 4-byte fields, so they start at 14 and the third is
  // at 14 + 2 * 2 = 18.
  EXPECT_EQ(p[14] | (p[15] << 8), 10);
  EXPECT_EQ(p[18] | (p[19] << 8), 30);
  TW_UINT16 count = 0, current = 0, def = 0;
  TW_UINT16 out[3] = {};
  EXPECT_EQ(GetEnumeration(&cap, &type, &count, &current, &def, out, sizeof out), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(current, 1);
  EXPECT_EQ(def, 2);
  EXPECT_EQ(out[2], 30);
  EXPECT_EQ(GetEnumeration(&cap, &type, &count, &current, &def, out, 4), -1);  // does not fit
  EXPECT_EQ(GetOneValue(&cap, nullptr, &v), -1);
  FreeContainer(&cap);

  ASSERT_EQ(SetupArray(&cap, TWTY_UINT16, 3, items), 0);
  EXPECT_EQ(cap.ConType, TWON_ARRAY);
  p = static_cast<const std::uint8_t*>(cap.hContainer);
  EXPECT_EQ(p[2], 3);
  // An array has only the type and a 4-byte count before its items: 2 + 4 = 6.
  EXPECT_EQ(p[6] | (p[7] << 8), 10);
  FreeContainer(&cap);
  EXPECT_EQ(SetupArray(&cap, 0x99, 1, items), -1);  // no such item type
}
