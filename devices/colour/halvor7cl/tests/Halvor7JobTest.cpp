// The stand-in's rule: sizes, sampling, row counts, grey and 1-bit output, curves, hold-back, knobs.
#include "Halvor7Job.h"
#include "SimConfig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace halvor7cl {
namespace {

// Exercises the scaling job, the curve tables and the knob parser directly, without loading the
// library. Record builds a job record with the same scale both ways; Job::Create turns it into a
// job or refuses it, Process takes one input line and returns the rows due after it, and Flush
// hands over what was held back. Scale 10000 means full size, and the expected widths count one
// source pixel fewer than HTWidth. The expected values are worked out by hand, so a change to
// rounding or order shows up here.
RVDCOLOR Record(int32_t width, int32_t scale, uint8_t format, uint8_t colourMode, uint32_t mode,
                uint8_t level = 0) {
  RVDCOLOR r{};
  r.HTWidth = width;
  r.HTScaleX = r.HTScaleY = scale;
  r.OutputFormat = format;
  r.ColourMode = colourMode;
  r.ModeFlags = mode;
  r.Level = level;
  return r;
}

struct SizeCase {
  int32_t htWidth, scale;
  int outWidth;
  std::vector<int> rowsAfter;  // rows that exist after 1, 2, 3, ... input lines
};

class Sizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Sizes, WidthAndRowCountFollowTheScale) {
  const SizeCase& c = GetParam();
  // The last argument is the number of rows to hold back; 0 lets each row out as soon as it
  // exists.
  std::optional<Job> job = Job::Create(Record(c.htWidth, c.scale, 1, 1, 8), 0);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->OutputWidth(), c.outWidth);
  std::vector<uint8_t> line(job->InputBytes(), 0);
  int rows = 0;
  for (size_t n = 0; n < c.rowsAfter.size(); ++n) {
    rows += static_cast<int>(job->Process(line.data()).size());
    EXPECT_EQ(rows, c.rowsAfter[n]) << "after " << n + 1 << " lines";
  }
}

// Width is (htWidth - 1) * scale / 10000 rounded down, and the row count after n lines is n *
// scale / 10000 rounded up. For 301 at 3333 that is 300 * 0.3333 = 99 pixels; three lines give
// 0.9999, so 1 row, and the fourth gives 1.3332, so 2.
INSTANTIATE_TEST_SUITE_P(Scales, Sizes,
                         ::testing::Values(SizeCase{101, 10000, 100, {1, 2, 3, 4}},
                                           SizeCase{201, 5000, 100, {1, 1, 2, 2, 3}},
                                           SizeCase{401, 2500, 100, {1, 1, 1, 1, 2, 2}},
                                           SizeCase{51, 20000, 100, {2, 4, 6}}, SizeCase{1, 10000, 0, {1, 2}},
                                           SizeCase{301, 3333, 99, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4}}));

TEST(Rule, SamplesEveryHalfPixelAtHalfScale) {
  std::optional<Job> job = Job::Create(Record(9, 5000, 1, 1, 8), 0);
  ASSERT_TRUE(job);
  std::vector<uint8_t> line = {10, 11, 12, 13, 14, 15, 16, 17, 18};
  auto rows = job->Process(line.data());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<uint8_t>{10, 12, 14, 16}));
}

TEST(Rule, OutputKinds) {
  // Five pixels, to go with HTWidth 6: red, green, blue, a mixed colour and black.
  std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 200, 100, 50, 0, 0, 0};
  // Colour: RGB unchanged at scale 1.0.
  auto colour = Job::Create(Record(6, 10000, 2, 2, 0), 0)->Process(rgb.data());
  EXPECT_EQ(colour[0], std::vector<uint8_t>(rgb.begin(), rgb.end()));
  // Grey from colour input: (299 R + 587 G + 114 B) / 1000.
  auto grey = Job::Create(Record(6, 10000, 2, 1, 8), 0)->Process(rgb.data());
  // The division drops the fraction: pure green is 149.685 and becomes 149, and the mixed pixel is
  // 124.2 and becomes 124.
  EXPECT_EQ(grey[0], (std::vector<uint8_t>{76, 149, 29, (299 * 200 + 587 * 100 + 114 * 50) / 1000, 0}));
  // 1-bit: white (1) when grey >= level, most significant bit first.
  auto bw = Job::Create(Record(6, 10000, 2, 1, 0x28, 76), 0)->Process(rgb.data());
  // Level 76 equals the grey of pure red, so that pixel still counts as white. The greys 76, 149,
  // 29, 124, 0 give bits 1, 1, 0, 1, 0, then three padding bits.
  EXPECT_EQ(bw[0], (std::vector<uint8_t>{0b11010000}));
  // The button scan's masked mode (0x28 & 0xFFF0) still gives 1-bit lines.
  auto masked = Job::Create(Record(6, 10000, 2, 1, 0x20, 77), 0)->Process(rgb.data());
  // One level higher, red falls below the limit and only its bit changes.
  EXPECT_EQ(masked[0], (std::vector<uint8_t>{0b01010000}));
  // Grey input, grey output.
  std::vector<uint8_t> g = {1, 2, 3};
  EXPECT_EQ(Job::Create(Record(4, 10000, 1, 1, 8), 0)->Process(g.data())[0], (std::vector<uint8_t>{1, 2, 3}));
}

TEST(Rule, OneBitLinePadsItsLastByteWithZeros) {
  std::vector<uint8_t> white(11, 255);
  auto rows = Job::Create(Record(11, 10000, 1, 1, 0x28, 128), 0)->Process(white.data());
  // Ten pixels fill one byte and two bits of the next.
  EXPECT_EQ(rows[0], (std::vector<uint8_t>{0xFF, 0b11000000}));
}

TEST(Rule, HeldBackRowsComeLateAndAtTheEnd) {
  std::optional<Job> job = Job::Create(Record(2, 10000, 1, 1, 8), 3);
  ASSERT_TRUE(job);
  std::vector<size_t> due;
  for (uint8_t v = 0; v < 5; ++v) {
    uint8_t line[2] = {v, v};
    auto rows = job->Process(line);
    due.push_back(rows.size());
    if (!rows.empty()) {
      EXPECT_EQ(rows[0][0], v - 3);
    }
  }
  EXPECT_EQ(due, (std::vector<size_t>{0, 0, 0, 1, 1}));
  auto rest = job->Flush();
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(rest[0][0], 2);
  EXPECT_EQ(rest[2][0], 4);
  // Flush empties the store, so a second call cannot deliver a row twice.
  EXPECT_TRUE(job->Flush().empty());
}

TEST(Rule, RefusesRecordsItCannotScale) {
  EXPECT_FALSE(Job::Create(Record(100, 0, 1, 1, 8), 0));
  EXPECT_FALSE(Job::Create(Record(100, -5000, 1, 1, 8), 0));
  EXPECT_FALSE(Job::Create(Record(0, 10000, 1, 1, 8), 0));
  RVDCOLOR r = Record(100, 10000, 1, 1, 8);
  // Record sets both scales alike, so the vertical one is spoiled separately to show that it is
  // checked too.
  r.HTScaleY = 0;
  EXPECT_FALSE(Job::Create(r, 0));
}

TEST(Curves, IdentityLinearAndComposed) {
  CurveTable table = IdentityCurves();
  EXPECT_EQ(table[0], 0);
  // The table holds 256 entries per channel, one channel after the other, so this is entry 128 of
  // the second.
  EXPECT_EQ(table[256 + 128], 128);
  ChannelCurve identity{100, 0, 255, 0, 255};
  ASSERT_TRUE(ApplyCurves(4, {identity, identity, identity}, table));
  EXPECT_EQ(table, IdentityCurves());

  // Master: shadow 50, highlight 150 stretches 50..150 to 0..255.
  ChannelCurve stretch{100, 50, 150, 0, 255};
  ASSERT_TRUE(ApplyCurves(4, {stretch, stretch, stretch}, table));
  EXPECT_EQ(table[40], 0);
  // 50 * 255 / 100 is 127.5, cut to 127. The next two checks of entry 100 build on this value.
  EXPECT_EQ(table[100], (100 - 50) * 255 / 100);
  EXPECT_EQ(table[200], 255);
  // Channel curves apply after the master: red inverted, green and blue left alone.
  ChannelCurve invert{100, 0, 255, 255, 0};
  // Selector 5 works on what the table already holds: entry 100 was 127 after the master, and
  // inverting it gives 128.
  ASSERT_TRUE(ApplyCurves(5, {invert, identity, identity}, table));
  EXPECT_EQ(table[100], 255 - 127);
  EXPECT_EQ(table[256 + 100], 127);
}

TEST(Curves, GammaAndRefusals) {
  // Gamma is in hundredths, so 200 means an exponent of 1 / 2.0. Input 64 gives about 127.7, cut
  // to 127.
  EXPECT_EQ(CurveValue({200, 0, 255, 0, 255}, 64), static_cast<uint8_t>(255 * std::pow(64 / 255.0, 0.5)));
  EXPECT_FALSE(CurveValue({0, 0, 255, 0, 255}, 10));
  // Equal shadow and highlight leave no range to stretch over.
  EXPECT_FALSE(CurveValue({100, 100, 100, 0, 255}, 10));
  EXPECT_FALSE(CurveValue({100, 0, 300, 0, 255}, 10));
  CurveTable table = IdentityCurves();
  ChannelCurve identity{100, 0, 255, 0, 255};
  EXPECT_FALSE(ApplyCurves(3, {identity, identity, identity}, table));
  // The first channel is good and the second is not. The table must still come out unchanged, so a
  // refusal may not leave one channel written.
  EXPECT_FALSE(ApplyCurves(4, {identity, ChannelCurve{100, 9, 9, 0, 0}, identity}, table));
  EXPECT_EQ(table, IdentityCurves());
}

TEST(Knobs, ParseAndRefuse) {
  SimConfig config;
  std::string error;
  ASSERT_TRUE(ParseSimConfig("hold=3;failinit=1;throw=RVDCMS,InitRVDCMS;log=/tmp/x y.log", config, error));
  EXPECT_EQ(config.holdBack, 3);
  EXPECT_TRUE(config.failInit);
  EXPECT_EQ(config.throwing, (std::vector<std::string>{"RVDCMS", "InitRVDCMS"}));
  EXPECT_EQ(config.logPath, "/tmp/x y.log");
  for (const char* bad : {"hold=-1", "hold=x", "failinit=2", "colour=1", "hold"}) {
    EXPECT_FALSE(ParseSimConfig(bad, config, error)) << bad;
    EXPECT_NE(error.find("bad item"), std::string::npos);
  }
  // The value from the good text survives all the refused ones, so a bad item does not disturb the
  // settings already held.
  EXPECT_EQ(config.holdBack, 3);
}

}  // namespace
}  // namespace halvor7cl
