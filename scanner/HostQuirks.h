// What the data source and its driver bridge do differently under each host they know.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace scanner {

// The behaviours in which known hosts differ from any other host; all false for an unknown host or one
// without a bundle identifier. Each field names the difference, its comment says what it is for.
struct HostQuirks {
  // "TWAINBridge" (Image Capture's TWAIN bridge), which shows its own progress and alerts:
  bool noProgressWindow = false;          // the progress window stays hidden, and never reports a cancel
  bool secondDeviceToken = false;         // the bridge's own device token is held beside the common one
  bool checksDeviceBeforeLayout = false;  // image layout MSG_GET first checks that the device answers
  bool opensByUsbOnly = false;            // the scan ignores the network port of the settings
  bool exactPixelCounts = false;          // pixel and line counts are truncated without the 0.1 allowance
  bool deliversFailedScan = false;        // a scan that cannot start still delivers, marked failed
  bool whiteRowsOnReadError = false;      // a failed line read gives white rows and marks the scan failed
  bool keepsTransferDoneFlag = false;     // the end of a transfer keeps the flag the transfer left
  bool pausesAfterLastPage = false;       // a pause (3 s, 5 s above 400 dpi) once the feeder is empty
  bool onlyFeederAlerts = false;          // of the scanner's alerts only paper jam and no paper are shown
  // "ImageCaptureApp" (Image Capture itself):
  bool shortCapabilityList = false;   // CAP_SUPPORTEDCAPS lists the 14 capabilities it asks for
  bool invertsNativeBitonal = false;  // 1-bit native images have their bytes inverted
  bool resetClearsMultiPage = false;  // PENDINGXFERS/MSG_RESET clears the multi-page flag
  bool noDeviceTokenWait = false;     // a busy device token fails the open at once
  // "microsoft":
  bool padsMemoryRows = false;  // memory rows: 8-bit to 4 bytes, 1-bit to 2 bytes
  // "Photoshop" and the scan-button agent:
  bool announcesNextPage = false;  // the source itself announces each further feeder page
  // "Photoshop", unless "PhotoshopElements" (which sets keepsImageSizeCheck):
  bool skipsImageSizeCheck = false;  // no image-size limit above 2000 dpi
  bool keepsImageSizeCheck = false;  // cancels skipsImageSizeCheck for a host that holds both texts
  // "com.ZENTA Kestrelbox.Scanwick" (the maker's scan-button agent):
  bool takesAgentParameters = false;  // scan parameters from the agent's hand-over, feeder length limit
  bool agentMessageTexts = false;     // alerts use the agent's texts (power off without an address)

  // Adds the behaviours of `other`.
  HostQuirks& operator|=(const HostQuirks& other);
  bool operator==(const HostQuirks&) const = default;
};

// One known host: the text its bundle identifier holds (compared without regard to case) and its quirks.
struct HostQuirksRecord {
  std::string_view hostText;
  HostQuirks quirks;
};

// The known hosts, one record each.
std::span<const HostQuirksRecord> KnownHostQuirks();

// The quirks of a host by its bundle identifier: those of every record whose text it holds.
HostQuirks LookUpHostQuirks(const std::optional<std::string>& bundleIdentifier);

// The quirks of this process's host, looked up once when its bundle identifier became known.
HostQuirks CurrentHostQuirks();

}  // namespace scanner
