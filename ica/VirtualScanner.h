// The module's object for one opened scanner: its description, the client's settings and the scan state.
#pragma once

#include "lld/LLDOperator.h"

#include <core/value.h>
#include <ica/ICADevices.h>
#include <imageio/Image.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ScannedImage;

// The preferred file-name extension of a document type: the image layer's, and "ica" for the
// framework's raw type (the raw cache's own suffix); empty for a type neither knows.
std::string PreferredExtensionForUTI(std::string_view uti);

// Copies a text into a zero-terminated buffer of `size` bytes, cut at a whole UTF-8 character.
void CopyTextBounded(char* destination, std::size_t size, std::string_view text);

// Exchanges the orientations 6 and 8 (the client and the image files count the turn the other way).
std::int64_t SwapOrientation68(std::int64_t orientation);

// Key of the document-feeder unit; "0" is the flatbed.
inline constexpr std::string_view kFeederUnitKey = "3";
inline constexpr std::uint32_t kDefaultMaxProgressBandSize = 524288;

// One opened scanner. Created by the open callbacks, destroyed by the close callback.
class VirtualScanner {
 public:
  // A USB scanner at a location; none when the bundle's property lists are missing.
  static std::unique_ptr<VirtualScanner> initWithLocationID(std::uint32_t locationID);
  // A FireWire scanner: only the GUID and an empty image list, no properties.
  static std::unique_ptr<VirtualScanner> initWithGUID(std::uint64_t guid, std::string_view ioRegPath);
  // A network scanner from the open parameters (Bonjour name and type), its addresses resolved;
  // none when the bundle's property lists are missing.
  static std::unique_ptr<VirtualScanner> initWithParameters(const core::Dict& parameters);

  VirtualScanner();
  ~VirtualScanner();
  VirtualScanner(const VirtualScanner&) = delete;
  VirtualScanner& operator=(const VirtualScanner&) = delete;

  // The common initialisation (there is never a disk): finds the bundle's resources and reads the
  // properties; false when a property list is missing.
  bool initWithDiskBSDName(const char* diskBSDName, const void* daSession);
  // Loads the scanner property list into the unit settings; selects the flatbed.
  void readProperties();

  // "Scanner Name" of the property list, else "Unknown Scanner".
  std::string name() const;
  // The device's properties for the framework: buttons, user-assigned name, raw-format support.
  void addPropertiesToDictionary(core::Dict& dictionary) const;
  // The selected unit's settings under "device": 0, or -50 without a dictionary.
  ICAError getSelectedFunctionalUnitParams(ICD_ScannerGetParametersPB* block) const;
  // Takes the client's scan parameters: 0, or -1 without a dictionary.
  ICAError setSelectedFunctionalUnitParams(const ICD_ScannerSetParametersPB* block);
  // The capabilities and vendor features of a client dictionary into the selected unit.
  void updateScanParamsUsingValuesInDictionary(const core::Dict& values);
  // One capability of the client dictionary into the selected unit, within what the unit allows.
  void setValueForKey(std::string_view key, const core::Dict& values);
  // The client's vendor-feature values into the selected unit's features of the same names.
  void setValuesForVendorFeaturesFromDictionary(const core::Dict& values);
  // The current value of a capability of the selected unit; null when missing or of unknown type.
  const core::Value* getValueForKey(std::string_view key) const;
  // The current value of the first vendor feature of that name; null when there is none.
  const core::Value* getValueForVendorFeature(std::string_view feature) const;

  // Typed current values of the selected unit (0 when a capability is missing).
  std::uint32_t bitDepth() const;
  std::uint32_t pixelType() const;
  std::uint32_t duplexEnabled() const;
  double xResolution() const;
  double yResolution() const;
  double xNativeResolution() const;
  double yNativeResolution() const;
  double physicalWidth() const;
  double physicalHeight() const;

  // Whether the document type is the framework's raw type.
  bool isDocumentUTI_ICA_RAW() const;

  // One Bonjour look-up of a network scanner's addresses into ipAddress, ipAddress6 and the
  // module-wide IPv6 results; a look-up that finds nothing keeps the earlier addresses.
  void getAddressFromName(const std::string& serviceType, const std::string& serviceName);
  // Up to 5 look-ups a second apart, until an IPv4 text longer than 12 characters or an IPv6 one.
  void resolveNetworkAddresses();
  // The pause between look-ups (a second; tests replace it); null restores the default.
  static void setResolvePause(std::function<void()> pause);

  // ---- Sessions, objects and messages (the open callbacks' registry, sessions, 'btn?', 'del1',
  //      scanned-image objects, button poll) ----

  // ---- Raw cache and page files (output path, raw file, page file, data provider) and the
  //      overview overlay ----

  // ---- Band scan (start, bands, notifications, colour space) ----

  // Fields, in the order of the scanner's data model.
  std::uint32_t usbLocationID = 0;  // 0 for network and FireWire scanners
  std::uint64_t firewireGuid = 0;
  core::Dict networkParams;         // Bonjour name and type of a network scanner
  ScannerObjectInfo* deviceObjectInfo = nullptr;  // the framework's, not owned
  std::string sampleImageFilePath;
  std::string propertyListPath;
  std::string deviceInfoPath;
  bool scannerSessionOpened = false;
  core::Dict propertyListDictionary;
  core::Dict functionalUnitSettings;  // unit key ("0", "3") -> the unit's settings dictionary
  std::string selectedFunctionalUnitTypeString;
  core::Dict scanImageSettings;  // "scanImageWidth", "scanImageHeight", "offsetX", "offsetY"
  bool devicePollsForButtonPresses = false;
  std::uint32_t lastButtonPressed = 0;
  bool sendProgressNotificationsWithOverviewData = false;
  bool sendProgressNotificationsWithScanData = false;
  bool sendProgressNotificationsWithoutData = false;
  std::uint32_t maxProgressBandSize = kDefaultMaxProgressBandSize;
  std::string colorSyncMode;                         // empty: none
  std::optional<core::Dict> scannedImageMetadata;    // none: the client gave no metadata
  core::Dict pMetadata;
  std::int32_t nOddPageOrientation = 1;
  std::int32_t nEvenPageOrientation = 1;
  std::string documentFolderPath;  // empty: none (the page goes to the temporary folder)
  std::string documentName;
  std::string documentUTI;
  std::string documentExtension;
  std::string documentFilePath;
  // Pages announced to the framework, in order; shared so that the image's own code deletes it.
  std::vector<std::shared_ptr<ScannedImage>> scannedImages;
  char rawImageFileCachePath[512] = {};
  std::FILE* rawImageFile = nullptr;
  imageio::ImageRef rawCGImageRef;  // the page image over the raw cache
  char ipAddress[kAddressTextBytes] = {};
  char ipAddress6[kAddressTextBytes] = {};

 private:
  // The settings dictionary of the selected unit; null when the unit has none.
  core::Dict* selectedUnit();
  const core::Dict* selectedUnit() const;
};
