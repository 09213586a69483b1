// The table of known hosts: which quirks a bundle identifier brings, and the process's host.
#include "scanner/HostQuirks.h"

#include <gtest/gtest.h>

#include "scanner/BundleHelpers.h"

using namespace scanner;

namespace {

// One row of the table: an identifier and the complete set of quirks it must give, so an extra
// quirk fails the test as surely as a missing one.
struct QuirksCase {
  const char* identifier;  // null: a host without a bundle identifier
  HostQuirks expected;
};

// Fields not named here stay at their defaults; a quirk added to this host must be added here too.
constexpr HostQuirks kBridge{.noProgressWindow = true,
                             .secondDeviceToken = true,
                             .checksDeviceBeforeLayout = true,
                             .opensByUsbOnly = true,
                             .exactPixelCounts = true,
                             .deliversFailedScan = true,
                             .whiteRowsOnReadError = true,
                             .keepsTransferDoneFlag = true,
                             .pausesAfterLastPage = true,
                             .onlyFeederAlerts = true};
constexpr HostQuirks kImageCapture{.shortCapabilityList = true,
                                   .invertsNativeBitonal = true,
                                   .resetClearsMultiPage = true,
                                   .noDeviceTokenWait = true};

// The first set is taken by value, so merging into it leaves the shared constants unchanged.
HostQuirks Both(HostQuirks a, const HostQuirks& b) { return a |= b; }

class HostQuirksTable : public ::testing::TestWithParam<QuirksCase> {};

TEST_P(HostQuirksTable, GivesTheQuirksOfEveryTextTheIdentifierHolds) {
  const QuirksCase& c = GetParam();
  std::optional<std::string> identifier;
  // A null pointer becomes an empty optional, which keeps "no identifier" apart from the empty
  // identifier; the table tests both.
  if (c.identifier) identifier = c.identifier;
  EXPECT_EQ(LookUpHostQuirks(identifier), c.expected) << (c.identifier ? c.identifier : "<none>");
}

// Matching ignores case and looks for a text anywhere in the identifier. Quirks of several matches
// add up: com.microsoft.TWAINBridge holds two known texts and gets the bridge's set plus padded
// memory rows.
INSTANTIATE_TEST_SUITE_P(
    Hosts, HostQuirksTable,
    ::testing::Values(
        QuirksCase{"com.apple.TWAINBridge", kBridge}, QuirksCase{"COM.APPLE.twainbridge.x", kBridge},
        QuirksCase{"com.apple.TWAINBridg", {}}, QuirksCase{"com.apple.ImageCaptureApp", kImageCapture},
        QuirksCase{"com.Microsoft.Word", {.padsMemoryRows = true}},
        QuirksCase{"com.adobe.Photoshop", {.announcesNextPage = true, .skipsImageSizeCheck = true}},
        // Elements holds "Photoshop" too: it announces pages, but keeps the size check.
        QuirksCase{"com.adobe.PhotoshopElements", {.announcesNextPage = true, .keepsImageSizeCheck = true}},
        QuirksCase{"com.ZENTA Kestrelbox.Scanwick",
                   {.announcesNextPage = true, .takesAgentParameters = true, .agentMessageTexts = true}},
        QuirksCase{"com.microsoft.TWAINBridge", Both(kBridge, {.padsMemoryRows = true})},
        QuirksCase{"org.gimp.GIMP", {}}, QuirksCase{"", {}}, QuirksCase{nullptr, {}}));

// Guards the table itself: a record without quirks would have no effect on its host.
TEST(HostQuirks, EveryKnownHostChangesSomething) {
  for (const HostQuirksRecord& record : KnownHostQuirks()) {
    EXPECT_FALSE(record.hostText.empty());
    EXPECT_NE(record.quirks, HostQuirks{}) << record.hostText;
  }
}

// Each new identifier replaces the quirks of the one before instead of adding to them. The last
// step clears the identifier, so no host set here carries over to later tests in the same process.
TEST(HostQuirks, FollowTheHostOfTheProcess) {
  SetHostBundleIdentifier("com.apple.ImageCaptureApp");
  EXPECT_EQ(CurrentHostQuirks(), kImageCapture);
  SetHostBundleIdentifier("com.apple.TWAINBridge");
  EXPECT_EQ(CurrentHostQuirks(), kBridge);
  SetHostBundleIdentifier(std::nullopt);
  EXPECT_EQ(CurrentHostQuirks(), HostQuirks{});
  EXPECT_FALSE(HostBundleIdentifier());
}

}  // namespace
