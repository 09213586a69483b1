// The colour bridge: the line ring, widening, the records and calls the library receives, and rows.
#include "ColourBridgeFixture.h"

#include <cstring>
#include <numeric>

using namespace scanner;

using namespace lldtest;

namespace {

using Row = std::vector<std::uint8_t>;

// --- The ring ---------------------------------------------------------------------------------

Row Pattern(std::size_t n, int seed) {
  // Bytes wrap at 256. Neighbouring seeds differ by 7 in every byte, so swapped, shifted or torn
  // lines show; a seed's pattern comes back only after 256 lines.
  Row line(n);
  for (std::size_t i = 0; i < n; ++i) line[i] = static_cast<std::uint8_t>(seed * 7 + i);
  return line;
}

TEST(LineRing, RowsWrappingPastTheEndComeBackWholeAndInOrder) {
  CLineRing ring;
  ASSERT_TRUE(ring.Allocate());
  const std::size_t n = 304;
  // 1421 * 304 = 431984 of the ring's 432000 bytes.
  const int fits = static_cast<int>(kRvdRingSize / n);  // 1421 lines, 16 bytes to spare
  for (int i = 0; i < fits; ++i) ASSERT_TRUE(ring.Append(Pattern(n, i).data(), n)) << i;
  // Full but for 16 bytes: the next line is dropped whole, nothing of it is queued.
  EXPECT_FALSE(ring.Append(Pattern(n, 9999).data(), n));
  // The refused line must not change the count; a partly queued line would shift every row after
  // it.
  EXPECT_EQ(ring.Queued(), fits * n);
  Row row(n);
  // Taking one line leaves 16 + 304 = 320 bytes free. The next line then puts 16 bytes at the
  // ring's end and 288 at its start.
  ASSERT_EQ(ring.Take(row.data(), n), static_cast<int>(n));
  EXPECT_EQ(row, Pattern(n, 0));
  // Now it fits, wrapping from the last byte to the first.
  ASSERT_TRUE(ring.Append(Pattern(n, fits).data(), n));
  // The last turn, i == fits, reads the line that is split across the end of the ring.
  for (int i = 1; i <= fits; ++i) {
    ASSERT_EQ(ring.Take(row.data(), n), static_cast<int>(n)) << i;
    EXPECT_EQ(row, Pattern(n, i)) << i;
  }
  EXPECT_EQ(ring.Queued(), 0u);
  EXPECT_EQ(ring.Take(row.data(), n), 0);
}

// When the ring is exactly full, the next place to write is the next place to read, just as when
// it is empty. Queued has to tell the two apart, or a full ring would look like an empty one.
TEST(LineRing, FilledToItsLastByteReadsBackCompletely) {
  CLineRing ring;
  ASSERT_TRUE(ring.Allocate());
  const std::size_t n = 400;  // 1080 lines fill the ring exactly
  for (int i = 0; i < 1080; ++i) ASSERT_TRUE(ring.Append(Pattern(n, i).data(), n));
  EXPECT_EQ(ring.Queued(), kRvdRingSize);
  EXPECT_FALSE(ring.Append(Pattern(n, 1).data(), 4));
  Row row(n);
  for (int i = 0; i < 1080; ++i) {
    ASSERT_EQ(ring.Take(row.data(), n), static_cast<int>(n));
    ASSERT_EQ(row, Pattern(n, i));
  }
  EXPECT_EQ(ring.Queued(), 0u);
  // After draining, the ring must take lines again, although its positions have gone all the way
  // round.
  EXPECT_TRUE(ring.Append(Pattern(n, 5).data(), n));
}

// Covers a ring without memory, a request larger than the queue, and a cleared ring. Each gives 0
// or false and no partial data.
TEST(LineRing, AskingForMoreThanIsQueuedTakesNothing) {
  CLineRing ring;
  Row row(8);
  EXPECT_EQ(ring.Take(row.data(), 8), 0);  // not allocated
  EXPECT_FALSE(ring.Append(row.data(), 8));
  ASSERT_TRUE(ring.Allocate());
  ASSERT_TRUE(ring.Append(Pattern(8, 1).data(), 8));
  // Nine bytes are asked of eight. Handing out the eight would break up a row that is still
  // arriving, so they have to stay queued.
  EXPECT_EQ(ring.Take(row.data(), 9), 0);
  EXPECT_EQ(ring.Queued(), 8u);
  ring.Clear();
  EXPECT_EQ(ring.Take(row.data(), 8), 0);
}

// --- Widening to three bytes a pixel -----------------------------------------------------------

TEST(WidenLine, GreyBecomesEqualTriples) {
  // Widening happens in place. The grey bytes sit at the front of a buffer sized for the result,
  // so the triple of pixel 0 lands on the sources of pixels 1 and 2; a loop from the first pixel
  // forward would destroy them. The filler 0xAA shows bytes that were not written.
  Row line(3 * 5 + 4, 0xAA);
  Row grey = {0, 10, 20, 30, 255};
  std::copy(grey.begin(), grey.end(), line.begin());
  WidenLine(line.data(), 15, 5, 0);
  EXPECT_EQ(Row(line.begin(), line.begin() + 15),
            (Row{0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30, 255, 255, 255}));
}

TEST(WidenLine, TenPixelLineUsesOnlyTheTwoHighBitsOfItsSecondByte) {
  Row line(30 + 4, 0);
  // Bits run from the highest down: the first byte gives pixels 0 to 7, and the top bits 1, 0 of
  // the second give pixels 8 and 9.
  line[0] = 0b10100101;
  line[1] = 0b10111111;  // pixels 8 and 9; the six low bits hold no pixel
  WidenLine(line.data(), 30, 0, 2);
  Row expected;
  for (int bit : {1, 0, 1, 0, 0, 1, 0, 1, 1, 0})
    for (int k = 0; k < 3; ++k) expected.push_back(bit ? 0xFF : 0x00);
  EXPECT_EQ(Row(line.begin(), line.begin() + 30), expected);
}

TEST(WidenLine, ColourLinesAreLeftAlone) {
  Row line = Pattern(12, 3);
  Row before = line;
  // With both source byte counts 0 there is nothing to widen, and the line already holds three
  // bytes a pixel.
  WidenLine(line.data(), 12, 0, 0);
  EXPECT_EQ(line, before);
}

// --- Adjust parameters from the settings ------------------------------------------------------

TEST(AdjustParameter, FromTheSettings) {
  _MainSetting s = gDefaultMainSettings;
  s.basicScanning.nImageType = 1;
  s.imageQuality.nThreshold = 90;
  s.imageQuality.bSRGBConversion = 0;
  s.imageOptions.nSharpness = 2;
  s.imageOptions.nDescreen = 3;
  // The order is output high, output low, shadow, highlight, gamma. Levels are cut to whole
  // numbers, not rounded: 250.7 becomes 250 and 3.9 becomes 3. Gamma is stored in hundredths, so
  // 2.2 becomes 220.
  s.imageQuality.toneCurve[0] = {250.7f, 3.9f, 12.5f, 240.2f, 2.2f};
  s.imageQuality.toneCurve[1].fGamma = 0.1f;
  s.imageQuality.toneCurve[3] = {200.0f, 10.0f, 20.0f, 230.0f, 1.0f};
  ADJUSTPARAMETER p{};
  // The width is not taken from the settings, so a value set beforehand must survive the call. The
  // tests below set width and output format themselves for the same reason.
  p.nWidth = 77;
  SetAdjustParameter(p, s);
  EXPECT_EQ(p.nWidth, 77);
  EXPECT_EQ(p.nImageType, 1);
  EXPECT_EQ(p.nThreshold, 90);
  EXPECT_EQ(p.nSharpness, 2);
  EXPECT_EQ(p.nDescreen, 3);
  EXPECT_FLOAT_EQ(p.fGamma, 2.2f);
  EXPECT_EQ(p.nMasterSelector, 4);
  EXPECT_EQ(p.nChannelSelector, 5);
  // Curve 0 is the master curve, and its one set of values is repeated for all three channels.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p.nMasterGamma[i], 220);
    EXPECT_EQ(p.nMasterShadow[i], 12);
    EXPECT_EQ(p.nMasterHighlight[i], 240);
    EXPECT_EQ(p.nMasterOutputLow[i], 3);
    EXPECT_EQ(p.nMasterOutputHigh[i], 250);
  }
  // Curves 1 to 3 become channels 0 to 2: curve 1's gamma of 0.1 arrives as 10 in channel 0, and
  // curve 3 fills index 2.
  EXPECT_EQ(p.nChannelGamma[0], 10);
  EXPECT_EQ(p.nChannelGamma[1], 100);
  EXPECT_EQ((std::vector<int>{p.nChannelShadow[2], p.nChannelHighlight[2], p.nChannelOutputLow[2],
                              p.nChannelOutputHigh[2]}),
            (std::vector<int>{20, 230, 10, 200}));
  EXPECT_EQ(p.bSRGBConversion, 0);
}

// --- Loading ------------------------------------------------------------------------------------

TEST_F(ColourBridge, RecordsNameTheBundlesResources) {
  EXPECT_EQ(std::string(m_bridge.JobRecord().PathPrefix), Resources() + "halvor7");
  EXPECT_EQ(std::string(m_bridge.AdjustRecord().InputProfile), Resources() + "halvor7N.icm");
  EXPECT_EQ(std::string(m_bridge.AdjustRecord().OutputProfile), Resources() + "sRGB Color Space Profile.icm");
  EXPECT_EQ(m_bridge.AdjustRecord().Word0, 5);
  // Scales are whole numbers in ten-thousandths, so 10000 is full size.
  EXPECT_EQ(m_bridge.JobRecord().HTScaleX, 10000);
  EXPECT_EQ(m_bridge.JobRecord().Word40, 5);
  EXPECT_EQ(m_bridge.JobRecord().Word48, 1);
  // Loading again (every opening of the data source) gives a working library.
  ASSERT_TRUE(m_bridge.InitDllInterface(m_bundle.get()));
  // Starting a job calls into the library, so this shows that the functions found by the second
  // loading can really be used.
  EXPECT_GE(
      ImageColorAdjustStart(gDefaultMainSettings, _ScanParameter{.PixelNum = 10}, false, 1.0f, m_bridge), 0);
}

// Loading fails without a bundle, without the library file, and with a file that cannot be loaded.
// The same bridge is then used, to show that its calls return failures instead of going through
// functions that were not found.
TEST_F(ColourBridge, NoBundleOrNoLibraryFails) {
  CRVDCMSDll bridge;
  EXPECT_FALSE(bridge.InitDllInterface(nullptr));
  std::filesystem::path other = m_prefs.root() / "other.ds";
  std::filesystem::create_directories(other / "Contents" / "Resources");
  std::shared_ptr<core::Bundle> empty = core::Bundle::open(other.string());
  EXPECT_FALSE(bridge.InitDllInterface(empty.get()));
  // A file that is no library fails too.
  { std::ofstream(other / "Contents" / "Resources" / "halvor7cl.dylib") << "not a library"; }
  EXPECT_FALSE(bridge.InitDllInterface(empty.get()));
  ADJUSTPARAMETER p{};
  SetAdjustParameter(p, gDefaultMainSettings);
  p.nWidth = 10;
  p.nOutputFormat = 2;
  EXPECT_LT(bridge.ImageColorAdjustStart(&p, 1.0f), 0);
  // A line for width 10 is 11 pixels of three bytes, since the native width is one pixel more than
  // the output width.
  std::uint8_t line[33] = {};
  EXPECT_EQ(bridge.ImageColorAdjustProcess(line, 1), -1);
  EXPECT_EQ(bridge.EndRVDCMS(), -1);
  EXPECT_EQ(bridge.StartFilterJob(1), -1);
}

// --- The job record per kind of scan -------------------------------------------------------------

struct RecordCase {
  const char* name;
  int imageType;
  bool sRGB;
  int descreen;
  float scale;
  bool pushScan;
  // what the library receives
  std::string mode, htWidth, htScale, level, format, colourMode, descreenOn, descreenLevel;
};

class JobRecord : public ColourBridge, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(JobRecord, LibraryReceivesTheKindOfScan) {
  const RecordCase& c = GetParam();
  _MainSetting s = gDefaultMainSettings;
  s.basicScanning.nImageType = static_cast<std::uint8_t>(c.imageType);
  s.imageQuality.bSRGBConversion = c.sRGB;
  s.imageQuality.nThreshold = 140;
  s.imageOptions.nDescreen = static_cast<std::uint8_t>(c.descreen);
  // The flag is a global, so each case sets it, true or false, and does not inherit it from the
  // case before.
  g_bPushScan = c.pushScan;
  int job =
      ImageColorAdjustStart(s, _ScanParameter{.PixelNum = 100, .LineNum = 50}, false, c.scale, m_bridge);
  ASSERT_GE(job, 0);
  std::vector<LoggedCall> calls = Calls();
  ASSERT_FALSE(calls.empty());
  // The record is handed over when the job is initialised, so that must be the first call in the
  // log, and its values are those the job runs with.
  const LoggedCall& init = calls.front();
  EXPECT_EQ(init.name, "InitRVDCMS");
  EXPECT_EQ(init["job"], std::to_string(job));
  EXPECT_EQ(init["mode"], c.mode);
  // The width is the 100 pixels divided by the scale, plus one: 101 at 1.0, 201 at 0.5 and 401 at
  // 0.25.
  EXPECT_EQ(init["HTWidth"], c.htWidth);
  EXPECT_EQ(init["HTScaleX"], c.htScale);
  EXPECT_EQ(init["HTScaleY"], c.htScale);
  // The level has two meanings: the threshold, 140, for black and white, and the descreen level
  // for grey and colour.
  EXPECT_EQ(init["level"], c.level);
  EXPECT_EQ(init["format"], c.format);
  EXPECT_EQ(init["colourMode"], c.colourMode);
  EXPECT_EQ(init["descreenOn"], c.descreenOn);
  EXPECT_EQ(init["descreenLevel"], c.descreenLevel);
  EXPECT_EQ(init["word40"], "5");
  EXPECT_EQ(init["word44"], "0");
  EXPECT_EQ(init["word48"], "1");
  EXPECT_EQ(init["lock"], "set");
  EXPECT_EQ(init["unlock"], "set");
  EXPECT_EQ(init["prefix"], Resources() + "halvor7");
}

// The mode is a sum of bits. In these cases 0x100 goes with a scale below 1 and 0x200 with
// descreening, which black and white does not get. Colour with sRGB adds 0x4, grey 0x8 and black
// and white 0x28, while a button scan drops 0x4 and 0x8. Colour at half size by button with
// descreening is thus 0x100 + 0x200 = 0x300.
INSTANTIATE_TEST_SUITE_P(
    Kinds, JobRecord,
    ::testing::Values(
        //          name                     type sRGB dscr scale push   mode     HTWidth HTScale level fmt cm
        //          on  dlevel
        RecordCase{"bw", 0, true, 0, 1.0f, false, "0x28", "101", "10000", "140", "1", "1", "0", "0"},
        RecordCase{"bw descreen is no descreen", 0, true, 1, 1.0f, false, "0x28", "101", "10000", "140", "1",
                   "1", "0", "1"},
        RecordCase{"grey", 1, true, 0, 1.0f, false, "0x8", "101", "10000", "0", "1", "1", "0", "0"},
        RecordCase{"grey newspaper", 1, true, 3, 1.0f, false, "0x208", "101", "10000", "3", "1", "1", "1",
                   "3"},
        RecordCase{"colour sRGB", 2, true, 0, 1.0f, false, "0x4", "101", "10000", "0", "2", "2", "0", "0"},
        RecordCase{"colour", 2, false, 0, 1.0f, false, "0x0", "101", "10000", "0", "2", "2", "0", "0"},
        RecordCase{"colour magazine", 2, false, 2, 1.0f, false, "0x200", "101", "10000", "2", "2", "2", "1",
                   "2"},
        RecordCase{"colour half", 2, true, 0, 0.5f, false, "0x104", "201", "5000", "0", "2", "2", "0", "0"},
        RecordCase{"grey quarter", 1, false, 0, 0.25f, false, "0x108", "401", "2500", "0", "1", "1", "0",
                   "0"},
        RecordCase{"bw quarter", 0, false, 0, 0.25f, false, "0x128", "401", "2500", "140", "1", "1", "0",
                   "0"},
        RecordCase{"button colour half", 2, true, 1, 0.5f, true, "0x300", "201", "5000", "1", "2", "2", "1",
                   "1"},
        RecordCase{"button bw", 0, true, 0, 1.0f, true, "0x20", "101", "10000", "140", "1", "1", "0", "0"},
        RecordCase{"button grey", 1, true, 0, 1.0f, true, "0x0", "101", "10000", "0", "1", "1", "0", "0"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(ColourBridge, DescreenOfOneJobDoesNotLeakIntoTheNext) {
  _MainSetting s = gDefaultMainSettings;
  s.imageOptions.nDescreen = 3;
  ASSERT_GE(ImageColorAdjustStart(s, _ScanParameter{.PixelNum = 10}, false, 1.0f, m_bridge), 0);
  s.imageOptions.nDescreen = 0;
  // Besides setting no knob this begins the log afresh: the calls read below start with the end of
  // the first job and not with its initialisation.
  Knobs("");
  ASSERT_GE(ImageColorAdjustStart(s, _ScanParameter{.PixelNum = 10}, false, 1.0f, m_bridge), 0);
  std::vector<LoggedCall> calls = Calls();
  // The open job ended first, then the new one starts clean.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "EndRVDCMS");
  // The bridge keeps one job record for all its jobs, so the switch, the level and mode bit 0x200
  // each have to be put back when descreening is off.
  EXPECT_EQ(calls[1]["descreenOn"], "0");
  EXPECT_EQ(calls[1]["level"], "0");
  EXPECT_EQ(calls[1]["mode"], "0x4");
}

TEST_F(ColourBridge, ByLinesTakesTheLineCountAsWidth) {
  ASSERT_GE(ImageColorAdjustStart(gDefaultMainSettings, _ScanParameter{.PixelNum = 100, .LineNum = 60}, true,
                                  1.0f, m_bridge),
            0);
  // 60 lines give 60 + 1 native pixels and 60 * 3 = 180 output bytes. Taking the pixel count by
  // mistake would give 101 and 300.
  EXPECT_EQ(Calls().front()["HTWidth"], "61");
  EXPECT_EQ(m_bridge.OutLineByte(), 180);
}

// --- Calls and the adjust block ------------------------------------------------------------------

struct SequenceCase {
  // The calls are the full expected sequence. The two words may be left empty where a case makes
  // no call that carries them.
  const char* name;
  int imageType;
  int sharpness;
  float gamma;
  std::vector<std::string> calls;
  std::string strength, gammaWord;
};

class CallSequence : public ColourBridge, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(CallSequence, CurvesAndFilterPerImageType) {
  const SequenceCase& c = GetParam();
  _MainSetting s = gDefaultMainSettings;
  s.basicScanning.nImageType = static_cast<std::uint8_t>(c.imageType);
  s.imageOptions.nSharpness = static_cast<std::uint8_t>(c.sharpness);
  s.imageQuality.toneCurve[0].fGamma = c.gamma;
  ASSERT_GE(ImageColorAdjustStart(s, _ScanParameter{.PixelNum = 16}, false, 1.0f, m_bridge), 0);
  std::vector<LoggedCall> calls = Calls();
  // The sequence is compared before the loop, because the loop checks just the calls that were
  // made and would pass silently if one were absent.
  EXPECT_EQ(CallNames(), c.calls);
  for (const LoggedCall& call : calls) {
    if (call.name == "StartFilterJob") {
      EXPECT_EQ(call["strength"], c.strength);
    }
    // Selector 4 is the master curve, which carries the gamma from the settings in all three
    // channels. Selector 5 is the channel curves, left at their default of 100.
    if (call.name == "CreateRGBCurve" && call["selector"] == "4") {
      EXPECT_EQ(call["gamma"], c.gammaWord + "," + c.gammaWord + "," + c.gammaWord);
      EXPECT_EQ(call["highlight"], "255,255,255");
    }
    if (call.name == "CreateRGBCurve" && call["selector"] == "5") {
      EXPECT_EQ(call["gamma"], "100,100,100");
    }
    if (call.name == "StartAdjustCurveJob") {
      EXPECT_EQ(call["gamma"], c.gammaWord);
      EXPECT_EQ(call["word0"], "5");
      EXPECT_EQ(call["adjust1"], "0,0,0,0");
      EXPECT_EQ(call["density"], "0,0,0,0");
      EXPECT_EQ(call["input"], Resources() + "halvor7N.icm");
      EXPECT_EQ(call["output"], Resources() + "sRGB Color Space Profile.icm");
    }
  }
}

// Black and white gets neither curves nor filter, even with sharpness 2. Grey gets the master
// curve alone, and colour the channel curves as well. The filter starts before the curves, with
// strength 20 for sharpness 1 and 50 for sharpness 2.
INSTANTIATE_TEST_SUITE_P(
    Types, CallSequence,
    ::testing::Values(SequenceCase{"bw sharpened", 0, 2, 2.2f, {"InitRVDCMS", "CreateRVDCMS"}, "", ""},
                      SequenceCase{"grey",
                                   1,
                                   0,
                                   2.2f,
                                   {"InitRVDCMS", "CreateRGBCurve", "StartAdjustCurveJob", "CreateRVDCMS"},
                                   "",
                                   "220"},
                      SequenceCase{"grey sharpened",
                                   1,
                                   1,
                                   1.0f,
                                   {"InitRVDCMS", "StartFilterJob", "CreateRGBCurve", "StartAdjustCurveJob",
                                    "CreateRVDCMS"},
                                   "20",
                                   "100"},
                      SequenceCase{"colour more sharpened",
                                   2,
                                   2,
                                   2.2f,
                                   {"InitRVDCMS", "StartFilterJob", "CreateRGBCurve", "CreateRGBCurve",
                                    "StartAdjustCurveJob", "CreateRVDCMS"},
                                   "50",
                                   "220"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// An unknown selector makes the first curve fail. A colour job would go on with the channel curves
// and the adjust job; both are left out, but the job is still created and its number returned, so
// the scan goes on without the adjustment.
TEST_F(ColourBridge, FailedMasterCurveSkipsTheRestButCompletesTheJob) {
  ADJUSTPARAMETER p{};
  SetAdjustParameter(p, gDefaultMainSettings);
  p.nWidth = 8;
  p.nOutputFormat = 2;
  p.nMasterSelector = 9;  // no such curve
  ASSERT_GE(m_bridge.ImageColorAdjustStart(&p, 1.0f), 0);
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"InitRVDCMS", "CreateRGBCurve", "CreateRVDCMS"}));
}

// --- Rows ---------------------------------------------------------------------------------------

// Native colour pixel x of line y.
std::array<std::uint8_t, 3> Native(int x, int y) {
  // The three components depend on x and y in different ways, so swapped channels and wrong lines
  // or columns show. The casts keep the low eight bits: for x = 100, y = 3 the third is 300 and
  // becomes 44.
  return {static_cast<std::uint8_t>(x + 3 * y), static_cast<std::uint8_t>(2 * x + y),
          static_cast<std::uint8_t>(x * y)};
}

// Three bytes a pixel give the whole pixel, anything else just its first component as grey.
Row NativeLine(int pixels, int y, int bytesPerPixel) {
  Row line;
  for (int x = 0; x < pixels; ++x) {
    auto px = Native(x, y);
    if (bytesPerPixel == 3)
      line.insert(line.end(), px.begin(), px.end());
    else
      line.push_back(px[0]);
  }
  return line;
}

// A row is the output line rounded up to a multiple of four: 101 pixels make 303 bytes and so a
// row of 304, the last byte being zero. The library is fed lines of 102 pixels.
TEST_F(ColourBridge, RowsAreTakenInTheRoundedLineSize) {
  ADJUSTPARAMETER p{};
  SetAdjustParameter(p, gDefaultMainSettings);
  p.nWidth = 101;
  p.nOutputFormat = 2;
  ASSERT_GE(m_bridge.ImageColorAdjustStart(&p, 1.0f), 0);
  EXPECT_EQ(m_bridge.OutLineByte(), 303);
  EXPECT_EQ(m_bridge.RowBytes(), 304);
  Row line0 = NativeLine(102, 0, 3), line1 = NativeLine(102, 1, 3);
  ASSERT_EQ(m_bridge.ImageColorAdjustProcess(line0.data(), 1), 0);
  Row row(305);
  // One row of 304 bytes is queued, so a request for 305 gets nothing and leaves the row whole for
  // the next call.
  EXPECT_EQ(m_bridge.GetRVDCMSData(row.data(), 305), 0);
  ASSERT_EQ(m_bridge.GetRVDCMSData(row.data(), 304), 304);
  Row expected(line0.begin(), line0.begin() + 303);
  expected.push_back(0);
  EXPECT_EQ(Row(row.begin(), row.begin() + 304), expected);
  // 305 bytes wait until a second line is queued.
  ASSERT_EQ(m_bridge.ImageColorAdjustProcess(line0.data(), 1), 0);
  EXPECT_EQ(m_bridge.GetRVDCMSData(row.data(), 305), 0);
  ASSERT_EQ(m_bridge.ImageColorAdjustProcess(line1.data(), 1), 0);
  // Two rows, 608 bytes, are now queued. A request need not match the row size; it only has to be
  // covered by what is waiting.
  EXPECT_EQ(m_bridge.GetRVDCMSData(row.data(), 305), 305);
  EXPECT_EQ(m_bridge.EndRVDCMS(), 0);
}

// holdBack is the number of lines the library keeps to itself before it delivers rows; scale is
// output size over native size.
struct RowsCase {
  const char* name;
  int imageType;
  float scale;
  int holdBack;
  int width, lines;
};

class PatternRows : public ColourBridge, public ::testing::WithParamInterface<RowsCase> {};

// The rows the stand-in's rule gives for the native pattern.
std::vector<Row> Predict(const RowsCase& c, int htWidth, int scaleWord) {
  // Reverses the native width: for 37 pixels at 0.5 it is 75, and (75 - 1) * 5000 / 10000 is 37
  // again. The casts to long come before the multiplication, to keep it from overflowing an int.
  int width = static_cast<int>((static_cast<long>(htWidth) - 1) * scaleWord / 10000);
  // Rounded up, so a started step still gives a row: 13 lines at 5000 make 7 rows, and 17 at 2500
  // make 5.
  int rows = static_cast<int>((static_cast<long>(c.lines) * scaleWord + 9999) / 10000);
  // A one-bit row has the size of a grey row. For 45 pixels it is 48 bytes, of which the first 6
  // hold the packed bits and the rest stay zero.
  int outBytes = c.imageType == 2 ? 3 * c.width : c.width;
  int rowBytes = (outBytes + 3) & ~3;
  std::vector<Row> expected;
  for (int r = 0; r < rows; ++r) {
    int y = static_cast<int>(static_cast<long>(r) * 10000 / scaleWord);
    Row row(static_cast<std::size_t>(rowBytes), 0);
    for (int col = 0; col < width; ++col) {
      int x = static_cast<int>(static_cast<long>(col) * 10000 / scaleWord);
      auto px = Native(x, y);
      if (c.imageType == 2) {
        std::copy(px.begin(), px.end(), row.begin() + 3 * col);
      } else if (c.imageType == 1) {
        row[static_cast<std::size_t>(col)] = px[0];
      } else if (px[0] >= 127) {
        // Pixels are packed from the highest bit down: column 10 sets 0x20 in byte 1. Pixels from
        // the default threshold of 127 upward set their bit.
        row[static_cast<std::size_t>(col / 8)] |= static_cast<std::uint8_t>(0x80 >> (col % 8));
      }
    }
    expected.push_back(row);
  }
  return expected;
}

TEST_P(PatternRows, EqualWhatTheRulePredicts) {
  const RowsCase& c = GetParam();
  Knobs("hold=" + std::to_string(c.holdBack));
  _MainSetting s = gDefaultMainSettings;
  s.basicScanning.nImageType = static_cast<std::uint8_t>(c.imageType);
  ASSERT_GE(ImageColorAdjustStart(s, _ScanParameter{.PixelNum = static_cast<std::uint16_t>(c.width)}, false,
                                  c.scale, m_bridge),
            0);
  // Read after the start, which works out the native width, scale and row size for this case.
  const RVDCOLOR& record = m_bridge.JobRecord();
  int rowBytes = m_bridge.RowBytes();
  std::vector<Row> rows;
  std::vector<std::size_t> rowsAfterLine;
  for (int y = 0; y < c.lines; ++y) {
    Row line = NativeLine(record.HTWidth, y, c.imageType == 2 ? 3 : 1);
    ASSERT_EQ(m_bridge.ImageColorAdjustProcess(line.data(), 1), 0);
    // The queue is emptied after every line, which shows when each row became available and not
    // just that it came at all.
    for (Row& row : TakeRows(m_bridge, rowBytes)) rows.push_back(std::move(row));
    rowsAfterLine.push_back(rows.size());
  }
  std::size_t beforeEnd = rows.size();
  ASSERT_EQ(m_bridge.EndRVDCMS(), 0);
  // The end of the job can still deliver rows, and they must stay readable after it. A caller that
  // stops reading at the end would lose the bottom of the page.
  for (Row& row : TakeRows(m_bridge, rowBytes)) rows.push_back(std::move(row));
  std::vector<Row> expected = Predict(c, record.HTWidth, record.HTScaleX);
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(rows[r], expected[r]) << "row " << r;
  // Three held lines at 0.5 are (3 * 5000 + 9999) / 10000 = 2 rows, at full size 3.
  if (c.holdBack > 0) {
    // The held-back rows arrive only at the end.
    EXPECT_EQ(rows.size() - beforeEnd,
              static_cast<std::size_t>((c.holdBack * record.HTScaleY + 9999) / 10000));
    // Index holdBack - 1 is the moment when exactly the held number of lines has gone in, so no
    // row may have come out yet.
    EXPECT_EQ(rowsAfterLine[static_cast<std::size_t>(c.holdBack) - 1], 0u);
  } else {
    EXPECT_EQ(beforeEnd, rows.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, PatternRows,
                         ::testing::Values(RowsCase{"colour 1.0", 2, 1.0f, 0, 37, 12},
                                           RowsCase{"colour 0.5", 2, 0.5f, 0, 37, 12},
                                           RowsCase{"colour 0.25", 2, 0.25f, 0, 37, 17},
                                           RowsCase{"colour 1.0 held back 3", 2, 1.0f, 3, 37, 12},
                                           RowsCase{"grey 0.5 held back 3", 1, 0.5f, 3, 41, 13},
                                           RowsCase{"grey 0.25", 1, 0.25f, 0, 41, 9},
                                           RowsCase{"bw 0.5", 0, 0.5f, 0, 45, 10},
                                           RowsCase{"colour 2.0", 2, 2.0f, 0, 30, 5}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The image type says what the library produces, the output format what the caller gets. When they
// differ, the bridge widens each row: 10 pixels become 30 bytes, in a row of 32.
TEST_F(ColourBridge, GreyAndOneBitJobsWithColourOutputAreWidened) {
  for (int type : {1, 0}) {
    SCOPED_TRACE(type);
    ADJUSTPARAMETER p{};
    SetAdjustParameter(p, gDefaultMainSettings);
    p.nImageType = type;
    p.nThreshold = 100;
    p.nWidth = 10;
    p.nOutputFormat = 2;
    ASSERT_GE(m_bridge.ImageColorAdjustStart(&p, 1.0f), 0);
    // The source is in colour here although the image type is grey or one bit, since the output
    // format is colour.
    Row line = NativeLine(11, 4, 3);
    ASSERT_EQ(m_bridge.ImageColorAdjustProcess(line.data(), 1), 0);
    Row row(32);
    ASSERT_EQ(m_bridge.GetRVDCMSData(row.data(), 32), 32);
    for (int x = 0; x < 10; ++x) {
      auto px = Native(x, 4);
      int grey = (299 * px[0] + 587 * px[1] + 114 * px[2]) / 1000;
      std::uint8_t v = type == 1 ? static_cast<std::uint8_t>(grey) : grey >= 100 ? 0xFF : 0x00;
      EXPECT_EQ(Row(row.begin() + 3 * x, row.begin() + 3 * x + 3), Row(3, v)) << x;
    }
    // Ends this type's job, so the next one starts without an open job.
    m_bridge.EndRVDCMS();
  }
}

// --- Faults of the library ---------------------------------------------------------------------

TEST_F(ColourBridge, RefusedAndThrowingCallsAreFailures) {
  ADJUSTPARAMETER p{};
  SetAdjustParameter(p, gDefaultMainSettings);
  p.nWidth = 8;
  p.nOutputFormat = 2;
  Knobs("failinit=1");
  EXPECT_LT(m_bridge.ImageColorAdjustStart(&p, 1.0f), 0);
  EXPECT_EQ(m_bridge.JobNumber(), -1);
  // An exception in any step of the start must be caught and become -1. No job may be left open
  // afterwards, which is why ending one fails too.
  for (const char* call : {"InitRVDCMS", "CreateRGBCurve", "StartAdjustCurveJob", "CreateRVDCMS"}) {
    SCOPED_TRACE(call);
    Knobs(std::string("throw=") + call);
    EXPECT_EQ(m_bridge.ImageColorAdjustStart(&p, 1.0f), -1);
    EXPECT_EQ(m_bridge.JobNumber(), -1);
    EXPECT_EQ(m_bridge.EndRVDCMS(), -1);
  }
  Knobs("throw=RVDCMS");
  ASSERT_GE(m_bridge.ImageColorAdjustStart(&p, 1.0f), 0);
  // Nine pixels of three bytes: the width of 8 plus one.
  Row line(27);
  EXPECT_EQ(m_bridge.ImageColorAdjustProcess(line.data(), 1), -1);
  Knobs("throw=EndRVDCMS");
  EXPECT_EQ(m_bridge.EndRVDCMS(), -1);
  // The job number is forgotten even when ending the job throws, so the bridge does not hold on to
  // a job it can no longer finish.
  EXPECT_EQ(m_bridge.JobNumber(), -1);
}

TEST_F(ColourBridge, ImpossibleJobsAreRefusedBeforeTheLibrary) {
  ADJUSTPARAMETER p{};
  SetAdjustParameter(p, gDefaultMainSettings);
  p.nOutputFormat = 2;
  p.nWidth = 8;
  // 0.00001 is above zero, but in ten-thousandths it is 0.1, which becomes a scale of 0. NaN needs
  // its own care, as a test for "zero or less" is false for it.
  for (float scale : {0.0f, -0.5f, 0.00001f, std::numeric_limits<float>::quiet_NaN()})
    EXPECT_EQ(m_bridge.ImageColorAdjustStart(&p, scale), -1) << scale;
  p.nWidth = 0;
  EXPECT_EQ(m_bridge.ImageColorAdjustStart(&p, 1.0f), -1);
  // 200000 pixels of three bytes are 600000, more than the ring's 432000.
  p.nWidth = 200000;  // a line larger than the ring could never be queued
  EXPECT_EQ(m_bridge.ImageColorAdjustStart(&p, 1.0f), -1);
  EXPECT_EQ(m_bridge.ImageColorAdjustStart(nullptr, 1.0f), -1);
  // An empty log proves that each refusal came before the library was asked.
  EXPECT_TRUE(Calls().empty());
}

TEST_F(ColourBridge, FeedsLongRunsInCallsOf200Lines) {
  ADJUSTPARAMETER p{};
  SetAdjustParameter(p, gDefaultMainSettings);
  p.nImageType = 1;
  p.nWidth = 4;
  p.nOutputFormat = 1;
  ASSERT_GE(m_bridge.ImageColorAdjustStart(&p, 1.0f), 0);
  // Clears the calls of the start from the log, so that the count below covers the feeding alone.
  Knobs("");
  std::vector<Row> native;
  Row lines;
  // Five bytes a line for a width of 4, the lines following each other without padding. That is
  // the step by which the bridge has to advance between its calls.
  for (int y = 0; y < 450; ++y) {
    native.push_back(NativeLine(5, y, 1));
    lines.insert(lines.end(), native.back().begin(), native.back().end());
  }
  ASSERT_EQ(m_bridge.ImageColorAdjustProcess(lines.data(), 450), 0);
  std::vector<LoggedCall> calls = Calls();
  ASSERT_EQ(calls.size(), 3u);
  // 450 lines go in as 200, 200 and 50, and the first line number runs on from call to call.
  EXPECT_EQ((std::vector<std::string>{calls[0]["first"], calls[1]["first"], calls[2]["first"]}),
            (std::vector<std::string>{"0", "200", "400"}));
  EXPECT_EQ(calls[2]["lines"], "50");
  // Each call's lines start where the previous call's ended.
  std::vector<Row> rows = TakeRows(m_bridge, 4);
  ASSERT_EQ(rows.size(), 450u);
  // The last row is the one that a wrong step between calls would shift the most. The fifth native
  // pixel is not part of the output.
  EXPECT_EQ(rows[449], Row(native[449].begin(), native[449].begin() + 4));
}

// --- Whole-image helpers -----------------------------------------------------------------------

TEST_F(ColourBridge, PreviewIsReRenderedInPlaceAtAQuarter) {
  ADJUSTPARAMETER p{};
  SetAdjustParameter(p, gDefaultMainSettings);
  p.nImageType = 2;
  p.nWidth = 7;
  p.nHeight = 5;
  p.nOutputFormat = 2;
  const std::size_t rowBytes = 24;  // 21 rounded up
  // Native lines of four times the width, one every 4 rows.
  Row image(4 * 5 * 4 * rowBytes, 0);
  // Each native line holds 28 * 3 = 84 bytes and starts 4 * 24 = 96 bytes after the one before, so
  // the gap between lines must be skipped and not read as pixels.
  for (int y = 0; y < 20; ++y) {
    Row line = NativeLine(28, y, 3);
    std::copy(line.begin(), line.end(), image.begin() + static_cast<long>(y * 4 * rowBytes));
  }
  // Source and target are the same buffer. That works because the output stays behind the input:
  // row r is written at 24 * r, while the line it comes from starts at 384 * r.
  EXPECT_EQ(m_bridge.ImageColorAdjustForPreview(image.data(), image.data(), &p, 0.25f), 0);
  for (int r = 0; r < 5; ++r) {
    Row expected(rowBytes, 0);
    for (int c = 0; c < 7; ++c) {
      // At a quarter, every fourth pixel of every fourth line is kept.
      auto px = Native(4 * c, 4 * r);
      std::copy(px.begin(), px.end(), expected.begin() + 3 * c);
    }
    EXPECT_EQ(Row(image.begin() + static_cast<long>(r * rowBytes),
                  image.begin() + static_cast<long>((r + 1) * rowBytes)),
              expected)
        << r;
  }
}

TEST_F(ColourBridge, ImageAdjustedInPlaceWithIdentityCurvesIsUnchanged) {
  ADJUSTPARAMETER p{};
  SetAdjustParameter(p, gDefaultMainSettings);
  p.nImageType = 2;
  // Eight pixels make 24 bytes, already a multiple of four, so rows have no padding and the whole
  // image can be compared at once.
  p.nWidth = 8;
  p.nHeight = 6;
  p.nOutputFormat = 2;
  Row image;
  for (int y = 0; y < 6; ++y) {
    Row line = NativeLine(8, y, 3);
    image.insert(image.end(), line.begin(), line.end());
  }
  Row before = image;
  EXPECT_EQ(m_bridge.ImageColorAdjust(image.data(), &p), 0);
  EXPECT_EQ(image, before);
  // The whole-image call opens and ends its own job, leaving none behind for the caller to end.
  EXPECT_EQ(m_bridge.JobNumber(), -1);
}

// Without a job or a ring, reading gives 0 bytes and ending gives -1, so callers may do either
// before the first scan.
TEST_F(ColourBridge, TheGlobalBridgeStartsEmpty) {
  EXPECT_EQ(g_RvdCms.JobNumber(), -1);
  std::uint8_t row[4];
  EXPECT_EQ(g_RvdCms.GetRVDCMSData(row, 4), 0);
  EXPECT_EQ(g_RvdCms.EndRVDCMS(), -1);
}

}  // namespace
