// The scan-button agent's hand-over: event decoding, the resolution's table index, the preferences read.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "scanner/BundleHelpers.h"
#include "scanner/LLDOperator.h"
#include "scanner/MainSetting.h"
#include "scanner/ScanAgentHandOver.h"
#include "scanner/ScanGlobals.h"

using namespace scanner;

namespace {

// Checks how a 12-byte button event and a location ID, stored in the agent's preferences, become
// scan settings. Event lays out the bytes that the decoder reads back, and the tests climb from
// decoding alone, through the resolution's index and the preferences read, to the operator call
// that joins them. Tests that touch preferences create a PreferencesFolder first, because writer
// and reader must meet in the same private domain. The operator call also sets two resolution
// globals, which outlive the test.
std::vector<std::uint8_t> Event(std::uint8_t resolution, std::uint8_t colour, std::uint8_t paper,
                                std::uint8_t eraseTB, std::uint8_t eraseLR, std::uint8_t source) {
  return {'H', 'D', resolution, colour, paper, 0, eraseTB, eraseLR, 0, 0, source, 1};
}

TEST(ScanAgentHandOver, DecodesTheEventFields) {
  struct Case {
    std::vector<std::uint8_t> event;
    PushButtonChoice expected;
  } cases[] = {
      {Event(0, 0, 0, 0, 0, 0), {200, 0, 0, 0, 0, 0}},
      {Event(1, 1, 1, 1, 20, 1), {150, 1, 1, 1, 1, 20}},
      {Event(2, 2, 2, 21, 0, 0), {200, 2, 2, 0, 0, 0}},
      {Event(3, 7, 3, 5, 6, 2), {300, 2, 0, 1, 5, 6}},
      {Event(4, 2, 4, 0, 0, 0), {400, 2, 3, 0, 0, 0}},
      {Event(5, 2, 6, 0, 0, 0), {600, 2, 4, 0, 0, 0}},
      {Event(6, 2, 7, 0, 0, 0), {1200, 2, 5, 0, 0, 0}},
      {Event(9, 2, 8, 0, 0, 0), {200, 2, 6, 0, 0, 0}},  // a code past the table reads as 200
      {Event(3, 2, 5, 0, 0, 0), {300, 2, 0, 0, 0, 0}},
  };
  // Paper codes do not map one to one: 4 becomes size 3 and 8 becomes 6, while 3 and 5 give 0.
  // Colour 7 reads as 2 and source 2 as 1. An erase width of 20 is kept but 21 becomes 0.
  for (const Case& c : cases) {
    auto choice = DecodePushButtonEvent(c.event.data(), c.event.size());
    ASSERT_TRUE(choice);
    const PushButtonChoice& e = c.expected;
    EXPECT_EQ(choice->resolution, e.resolution) << int(c.event[2]);
    EXPECT_EQ(choice->imageType, e.imageType) << int(c.event[3]);
    EXPECT_EQ(choice->scanSize, e.scanSize) << int(c.event[4]);
    EXPECT_EQ(choice->scanSource, e.scanSource) << int(c.event[10]);
    EXPECT_EQ(choice->eraseTopBottom, e.eraseTopBottom) << int(c.event[6]);
    EXPECT_EQ(choice->eraseLeftRight, e.eraseLeftRight) << int(c.event[7]);
  }
  // The buffer really holds 12 bytes, so the length argument of 11 alone makes the decoder refuse
  // it.
  const std::vector<std::uint8_t> shortEvent = Event(3, 2, 0, 0, 0, 0);
  EXPECT_FALSE(DecodePushButtonEvent(shortEvent.data(), 11));
  EXPECT_FALSE(DecodePushButtonEvent(nullptr, 12));
}

TEST(ScanAgentHandOver, StoresTheTableIndexOfTheResolution) {
  // Custom slots are numbered after the fixed entries. 400 sits in slot 2 here, giving 9 + 2 = 11
  // on the glass and 6 + 2 = 8 on the feeder. 1200 is neither fixed on the feeder nor custom, so
  // it has no index there.
  const std::uint32_t custom[3] = {125, 250, 400};
  struct Case {
    int resolution, source;
    std::optional<std::uint8_t> index;
  } cases[] = {
      {150, 0, 2},
      {200, 0, 3},
      {300, 0, 4},
      {600, 0, 5},
      {1200, 0, 6},
      {400, 0, 11},  // the third custom slot of the glass
      {400, 1, 8},   // and of the feeder, which has 6 fixed entries
      {1200, 1, std::nullopt},
      {300, 1, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ResolutionTableIndex(c.resolution, c.source, custom), c.index)
        << c.resolution << " " << c.source;
}

TEST(ScanAgentHandOver, ReadsTheAgentsPreferences) {
  lldtest::PreferencesFolder prefs;
  EXPECT_FALSE(ReadScanAgentHandOver().locationID);
  EXPECT_FALSE(ReadScanAgentHandOver().eventData);
  auto domain = ScanButtonAgentPreferences();
  ASSERT_TRUE(domain);
  ASSERT_TRUE(domain->setObject(core::Value(std::int64_t{0x14100000}), kAgentLocationIDKey));
  ScanAgentHandOver handOver = ReadScanAgentHandOver();
  EXPECT_EQ(handOver.locationID, 0x14100000u) << "a location ID without event data still arrives";
  EXPECT_FALSE(handOver.eventData);
  ASSERT_TRUE(domain->setObject(core::Value(core::Data(Event(3, 2, 0, 0, 0, 0))), kAgentEventDataKey));
  handOver = ReadScanAgentHandOver();
  ASSERT_TRUE(handOver.eventData);
  EXPECT_EQ(handOver.eventData->size(), 12u);
  // Replacing the bytes with a string shows that a value of the wrong type reads as no event.
  ASSERT_TRUE(domain->setObject(core::Value("not data"), kAgentEventDataKey));
  EXPECT_FALSE(ReadScanAgentHandOver().eventData);
}

}  // namespace

namespace {

// The agent's domain with a location ID and an event of the given size.
void HandOver(std::uint32_t location, const std::vector<std::uint8_t>& event) {
  // A failed ASSERT returns from this helper only, so the calling test carries on; the macro also
  // requires the void return type.
  auto domain = ScanButtonAgentPreferences();
  ASSERT_TRUE(domain);
  ASSERT_TRUE(domain->setObject(core::Value(std::int64_t{location}), kAgentLocationIDKey));
  ASSERT_TRUE(domain->setObject(core::Value(core::Data(event)), kAgentEventDataKey));
}

TEST(ScanAgentParameter, TwelveBytesGiveTheSettingsElevenLeaveThemAlone) {
  lldtest::PreferencesFolder prefs;
  CLLDOperator op;
  std::vector<std::uint8_t> event = Event(5, 1, 4, 3, 25, 1);  // 600 dpi grey Letter from the feeder
  HandOver(0x14100000, event);
  _MainSetting settings = MakeDefaultMainSettings();
  std::uint32_t location = 0;
  ASSERT_EQ(op.DevMon_GetScanAgentParameter(&settings, nullptr, location), 0);
  EXPECT_EQ(location, 0x14100000u);
  EXPECT_EQ(settings.basicScanning.nScanSource, 1);
  EXPECT_EQ(settings.basicScanning.nResolution, 5) << "the index of 600 dpi, not the code";
  // The settings store a table index, while these globals carry the resolution itself in dpi.
  EXPECT_EQ(g_xResolution, 600.0f);
  EXPECT_EQ(g_yResolution, 600.0f);
  EXPECT_EQ(settings.basicScanning.nImageType, 1);
  EXPECT_EQ(settings.basicScanning.nScanSize, 3);
  // Each erase setting is a flag plus a width: 3 switches the flag on and is stored, whereas 25 is
  // above 20 and leaves its flag off.
  EXPECT_EQ(settings.imageOptions.bEraseTopBottom, 1);
  EXPECT_EQ(settings.imageOptions.nEraseTopBottom, 3);
  EXPECT_EQ(settings.imageOptions.bEraseLeftRight, 0) << "25 mm is no edge erase";
  EXPECT_EQ(settings.imageOptions.bEraseBinding, 0);

  event.pop_back();
  // The second location ID differs from the first, so a value left over from the earlier call
  // could not pass.
  HandOver(0x14200000, event);
  _MainSetting untouched = MakeDefaultMainSettings();
  location = 0;
  EXPECT_EQ(op.DevMon_GetScanAgentParameter(&untouched, nullptr, location), -1);
  EXPECT_EQ(EncodeMainSetting(untouched), EncodeMainSetting(MakeDefaultMainSettings()));
  EXPECT_EQ(location, 0x14200000u) << "the location ID arrives without a whole event";
  // The globals are shared by the whole process, so the 600 set above is replaced before other
  // tests run.
  g_xResolution = g_yResolution = 300.0f;
}

}  // namespace
