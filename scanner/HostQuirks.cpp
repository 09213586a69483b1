// The table of known hosts and what each changes, and the look-up by bundle identifier.
#include "scanner/HostQuirks.h"

#include "scanner/BundleHelpers.h"

namespace scanner {

namespace {

// Each record is matched by searching its text anywhere in the bundle identifier, without regard
// to case. LookUpHostQuirks merges all matching records, so their order here has no effect. An
// identifier that contains "PhotoshopElements" matches two records and keeps announcesNextPage
// from the shorter text.
constexpr HostQuirksRecord kKnownHosts[] = {
    {"TWAINBridge",
     {.noProgressWindow = true,
      .secondDeviceToken = true,
      .checksDeviceBeforeLayout = true,
      .opensByUsbOnly = true,
      .exactPixelCounts = true,
      .deliversFailedScan = true,
      .whiteRowsOnReadError = true,
      .keepsTransferDoneFlag = true,
      .pausesAfterLastPage = true,
      .onlyFeederAlerts = true}},
    {"ImageCaptureApp",
     {.shortCapabilityList = true,
      .invertsNativeBitonal = true,
      .resetClearsMultiPage = true,
      .noDeviceTokenWait = true}},
    {"microsoft", {.padsMemoryRows = true}},
    {"Photoshop", {.announcesNextPage = true, .skipsImageSizeCheck = true}},
    {"PhotoshopElements", {.keepsImageSizeCheck = true}},
    {kHostScanButtonAgent,
     {.announcesNextPage = true, .takesAgentParameters = true, .agentMessageTexts = true}},
};

}  // namespace

// Merging can turn a quirk on but not off, so the result is the same in whatever order records are
// merged. A quirk that has to cancel another needs its own step after the merge.
HostQuirks& HostQuirks::operator|=(const HostQuirks& o) {
  // The 20 is one byte for each bool field; a twenty-first makes the size 21 and stops the build
  // until this list is extended.
  static_assert(sizeof(HostQuirks) == 20, "a new quirk must be added here too");
  noProgressWindow |= o.noProgressWindow;
  secondDeviceToken |= o.secondDeviceToken;
  checksDeviceBeforeLayout |= o.checksDeviceBeforeLayout;
  opensByUsbOnly |= o.opensByUsbOnly;
  exactPixelCounts |= o.exactPixelCounts;
  deliversFailedScan |= o.deliversFailedScan;
  whiteRowsOnReadError |= o.whiteRowsOnReadError;
  keepsTransferDoneFlag |= o.keepsTransferDoneFlag;
  pausesAfterLastPage |= o.pausesAfterLastPage;
  onlyFeederAlerts |= o.onlyFeederAlerts;
  shortCapabilityList |= o.shortCapabilityList;
  invertsNativeBitonal |= o.invertsNativeBitonal;
  resetClearsMultiPage |= o.resetClearsMultiPage;
  noDeviceTokenWait |= o.noDeviceTokenWait;
  padsMemoryRows |= o.padsMemoryRows;
  announcesNextPage |= o.announcesNextPage;
  skipsImageSizeCheck |= o.skipsImageSizeCheck;
  keepsImageSizeCheck |= o.keepsImageSizeCheck;
  takesAgentParameters |= o.takesAgentParameters;
  agentMessageTexts |= o.agentMessageTexts;
  return *this;
}

// The span points at the static table, so it stays valid as long as the program runs.
std::span<const HostQuirksRecord> KnownHostQuirks() { return kKnownHosts; }

HostQuirks LookUpHostQuirks(const std::optional<std::string>& bundleIdentifier) {
  HostQuirks quirks;
  // A host without an identifier gets the defaults, with all quirks off.
  if (!bundleIdentifier) return quirks;
  // An identifier may hold several texts ("PhotoshopElements" holds "Photoshop"): all their quirks count.
  for (const HostQuirksRecord& record : kKnownHosts)
    if (FindString(*bundleIdentifier, record.hostText, CompareOptions::CaseInsensitive))
      quirks |= record.quirks;
  // This waits until all records are merged: inside the loop, a later "Photoshop" match would
  // switch skipsImageSizeCheck on again.
  if (quirks.keepsImageSizeCheck) quirks.skipsImageSizeCheck = false;
  return quirks;
}

}  // namespace scanner
