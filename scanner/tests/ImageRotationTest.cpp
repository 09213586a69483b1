// Image rotation of a 3 x 2 image by every rotation, for 1-bit, grey and colour images.
#include <gtest/gtest.h>

#include <vector>

#include "scanner/CautionAlert.h"
#include "scanner/LLDOperator.h"

using namespace scanner;

namespace {

using Grid = std::vector<std::vector<int>>;  // rows of pixel values

// Encodes a grid as an image of the type: 1-bit MSB-first (value & 1), grey, or RGB (v, v+10, v+20).
std::vector<std::uint8_t> Encode(const Grid& grid, int type) {
  std::vector<std::uint8_t> bytes;
  for (const auto& row : grid) {
    std::size_t start = bytes.size();
    if (type == 0) bytes.resize(start + (row.size() + 7) / 8, 0);
    for (std::size_t x = 0; x < row.size(); ++x) {
      int v = row[x];
      if (type == 0) {
        if (v & 1) bytes[start + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      } else if (type == 1) {
        bytes.push_back(static_cast<std::uint8_t>(v));
      } else {
        for (int k = 0; k < 3; ++k) bytes.push_back(static_cast<std::uint8_t>(v + 10 * k));
      }
    }
  }
  return bytes;
}

TEST(ImageRotation, TurnsTheThreeByTwoExample) {
  // a b c / d e f, with odd and even values so that the 1-bit form is no symmetric pattern.
  const Grid source = {{1, 2, 3}, {5, 7, 6}};
  struct Case {
    std::uint32_t rotation;
    Grid expected;
  } cases[] = {
      {1, {{5, 1}, {7, 2}, {6, 3}}},  // clockwise: first row is the first column read from the bottom up
      {2, {{3, 6}, {2, 7}, {1, 5}}},  // counterclockwise
      {3, {{6, 7, 5}, {3, 2, 1}}},    // half turn
      {0, {{0, 0, 0}, {0, 0, 0}}},    // no rotation: the cleared image of the same size
      {4, {{0, 0, 0}, {0, 0, 0}}},
  };
  CRecordingCautionAlert alerts;
  CCautionAlertScope scope(alerts);
  CLLDOperator op;
  for (int type : {0, 1, 2}) {
    const std::vector<std::uint8_t> image = Encode(source, type);
    for (const Case& c : cases) {
      auto rotated = op.ImageRotation(image.data(), 3, 2, type, c.rotation);
      ASSERT_TRUE(rotated) << "type " << type << " rotation " << c.rotation;
      std::vector<std::uint8_t> expected = Encode(c.expected, type);
      if (c.rotation == 0 || c.rotation > 3) expected.assign(expected.size(), 0);
      EXPECT_EQ(std::vector<std::uint8_t>(rotated.get(), rotated.get() + expected.size()), expected)
          << "type " << type << " rotation " << c.rotation;
    }
  }
  EXPECT_TRUE(alerts.m_shown.empty());
}

TEST(ImageRotation, OneBitRowsKeepTheirPaddingClear) {
  // 9 x 1 all set: the rotated 1 x 9 image has one byte per row with only its high bit set.
  const std::vector<std::uint8_t> image = {0xFF, 0x80};
  CLLDOperator op;
  auto rotated = op.ImageRotation(image.data(), 9, 1, 0, 1);
  ASSERT_TRUE(rotated);
  for (int r = 0; r < 9; ++r) EXPECT_EQ(rotated[r], 0x80) << r;
}

TEST(ImageRotation, ImpossibleSizesAlertOutOfMemory) {
  CRecordingCautionAlert alerts;
  CCautionAlertScope scope(alerts);
  CLLDOperator op;
  const std::uint8_t pixel[3] = {};
  EXPECT_FALSE(op.ImageRotation(pixel, 0xFFFFFFFFu, 0xFFFFFFFFu, 2, 1));
  EXPECT_FALSE(op.ImageRotation(nullptr, 3, 2, 1, 1));
  ASSERT_EQ(alerts.m_shown.size(), 2u);
  EXPECT_EQ(alerts.m_shown[0].message, "OUT_OF_MEMERY");
}

}  // namespace
