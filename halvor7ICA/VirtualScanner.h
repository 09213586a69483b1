// The module's object for one opened scanner: its description, the client's settings and the scan state.
#pragma once

#include "scanner/LLDOperator.h"

#include <core/value.h>
#include <ica/ICADevices.h>
#include <imageio/Image.h>

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvor7ica {

class ScannedImage;
class UsbManager;
class VirtualScanner;

// The preferred file-name extension of a document type: the image layer's, and "ica" for the
// framework's raw type (the raw cache's own suffix); empty for a type neither knows.
std::string PreferredExtensionForUTI(std::string_view uti);

// Copies a text into a zero-terminated buffer of `size` bytes, cut at a whole UTF-8 character.
void CopyTextBounded(char* destination, std::size_t size, std::string_view text);

// Exchanges the orientations 6 and 8 (the client and the image files count the turn the other way).
std::int64_t SwapOrientation68(std::int64_t orientation);

// The raw cache file's header: 112 bytes of little-endian 32-bit fields, then the ColorSync mode.
inline constexpr std::size_t kRawImageHeaderSize = 112;
struct RawImageHeader {
  std::uint32_t dataOffset = kRawImageHeaderSize;
  std::uint32_t version = 1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bytesPerRow = 0;  // packed: components x bytes per component x width
  std::uint32_t numberOfComponents = 0;
  std::uint32_t bitsPerComponent = 0;
  std::uint32_t bitsPerPixel = 0;
  std::uint32_t colorSpaceModel = 0;  // 0 monochrome, 1 RGB, 2 CMYK
  std::uint32_t bitmapInfo = 0;
  std::uint32_t orientation = 1;
  std::uint32_t resolution = 0;  // dots per inch, horizontal
  std::string colorSyncMode;     // at most 63 bytes are kept
};
// Writes a header as the first 112 bytes of a cache file.
void EncodeRawImageHeader(const RawImageHeader& header, std::uint8_t out[kRawImageHeaderSize]);
// The header of a cache file; none when its offset or version is not ours or its rows do not add up.
std::optional<RawImageHeader> DecodeRawImageHeader(const std::uint8_t* bytes, std::size_t size);

// Where page files without a folder and raw caches go: $TMPDIR, else a folder of our own made
// with mkdtemp (empty when none can be made).
std::string ScanTemporaryFolder();
// Highest number tried after a page file's plain name ("scan 9999.jpg").
inline constexpr int kMaxPageFileNumber = 9999;

// The sequential data provider callbacks over a scanner's raw cache (info = the VirtualScanner).
std::size_t dpGetBytes(void* info, void* buffer, std::size_t count);
off_t dpSkipBytes(void* info, off_t count);
void dpRewind(void* info);
void dpReleaseProvider(void* info);

// The error-text key a device-status error carries for the bridge's kept scanner error code;
// none for the codes that mean no error (0 and 7).
std::optional<std::string_view> ErrorKeyForScannerCode(int code);
inline constexpr std::string_view kICAErrStrScanErr = "kICAErrStrScanErr";
inline constexpr std::string_view kICAErrStrScannerBusyErr = "kICAErrStrScannerBusyErr";
// The metadata of page `page` (counted from 0) of a two-sided scan: the client's, with
// "Orientation" (and that of "{TIFF}") set to the odd- or even-page orientation.
core::Dict TwoSidedPageMetadata(const core::Dict& metadata, int page, std::int32_t oddPageOrientation,
                                std::int32_t evenPageOrientation);
// Largest scan: 30,000 pixels a side and fewer than 218,000,001 pixels.
bool ScanSizeAccepted(std::int64_t width, std::int64_t height);
// Rows of one band: as many bitmap rows as the band limit holds, at least one, at most the page.
std::uint32_t RowsPerBand(std::uint32_t bandSizeLimit, std::uint64_t bitmapRowBytes, std::uint32_t height);

// What a scan needs of the module around it; the module's start fills it, tests their own.
struct ScanModuleHooks {
  // Whether a button press is latched and not yet handled (an Image Capture scan then waits).
  std::function<bool()> buttonPressPending;
  // Takes the device access token (gUsbManager into nDeviceOpenToken): true when it is held.
  std::function<bool()> takeDeviceOpenToken;
  // Releases a held token and sets nDeviceOpenToken to -1.
  std::function<void()> releaseDeviceOpenToken;
  // Makes the ScannedImage of a page file, appends it to the scanner's images and announces it
  // to the framework: its object, or 0 when it could not be made or announced (it is then gone).
  std::function<ica::ICAObject(VirtualScanner& scanner, const std::string& path, std::uint32_t width,
                               std::uint32_t height)>
      announceScannedImage;
};
extern ScanModuleHooks g_scanModule;

// Key of the document-feeder unit; "0" is the flatbed.
inline constexpr std::string_view kFeederUnitKey = "3";
inline constexpr std::uint32_t kDefaultMaxProgressBandSize = 524288;

// One opened scanner. Created by the open callbacks, destroyed by the close callback.
class VirtualScanner {
 public:
  // A USB scanner at a location, holding the shared USB manager (made with this location when no
  // scanner holds one); none when the bundle's property lists are missing.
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
  ica::ICAError getSelectedFunctionalUnitParams(ica::ICD_ScannerGetParametersPB* block) const;
  // Takes the client's scan parameters: 0, or -1 without a dictionary.
  ica::ICAError setSelectedFunctionalUnitParams(const ica::ICD_ScannerSetParametersPB* block);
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

  // Opens the client's session (the parameters are not read): 0, or -9921 when one is open.
  ica::ICAError openSessionWithParams(const ica::ICD_ScannerOpenSessionPB* block);
  // Closes it: 0, or -9921 when none is open.
  ica::ICAError closeSessionWithParams(const ica::ICD_ScannerCloseSessionPB* block);
  // How many page files are announced as objects of the device.
  std::size_t numberOfScannedImages() const;
  // Copies the object info of image `index` into `out`: 0, or -50 when there is no such image.
  ica::ICAError updateObjectInfo(ica::ScannerObjectInfo* out, std::uint32_t index) const;
  // The announced image of a framework object; null when there is none.
  std::shared_ptr<ScannedImage> scannedImageWithObject(ica::ICAObject object) const;
  // Deletes the image of the object from disk and from the list: 0, or -50 when there is none.
  ica::ICAError removeObject(const ica::ScannerObjectInfo* info);
  // Makes the image of a page file, appends it and announces it below the device: its object,
  // or 0 (nothing kept) when the file is missing or the framework refuses it.
  ica::ICAObject addScannedImage(const std::string& path, std::uint32_t width, std::uint32_t height);
  // Reads up to *length bytes at offset of the image of the object; *length becomes the count
  // read. 0; -50 when there is no such image, its file cannot be opened, or offset is at or
  // beyond its end.
  ica::ICAError readFileData(ica::ICAObject object, std::uint8_t* buffer, std::uint32_t offset,
                             std::uint32_t* length) const;
  // One button poll under the device access token (the periodic task); none while the token is
  // held already (a scan's) or when it cannot be taken.
  void acquireButtonPress();
  // The shared token holder, kept while this scanner lives.
  std::shared_ptr<UsbManager> m_usbManager;

  // ---- Raw cache and page files (output path, raw file, page file, data provider) and the
  //      overview overlay ----

  // Chooses documentFilePath and takes it with O_EXCL (an existing file is never reused) and,
  // unless the document type is the raw type, makes the raw cache. False (nothing left behind)
  // when a name is unsafe, every numbered name is taken, or a file cannot be made.
  bool setOutputFilePath();
  // The page's header for the raw cache: geometry, model, orientation, resolution, ColorSync mode.
  RawImageHeader newRawImageHeader(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerComponent,
                                   std::uint32_t bitsPerPixel, imageio::ColorSpaceModel model) const;
  // Opens the document file (raw type) or the cache for writing, emptied: true when opened.
  bool openRawFileForWriting();
  // Appends bytes: true when all were written.
  bool writeRawFileWithBuffer(const void* buffer, std::size_t size);
  // Opens the cache for reading after its header.
  bool openRawFileForReading();
  // Reads up to size bytes: the count read.
  std::size_t readRawFileWithBuffer(void* buffer, std::size_t size);
  // Back to the first row.
  bool rewindRawFile();
  // Flushes and closes the raw file: false when a write failed. A raw-type document is then complete.
  bool closeRawFile();
  // rawCGImageRef over the cache, from its header (no alpha): false when the header is not sound.
  bool newRawImage();
  // Writes the page file of the document type from the cache (with the metadata, orientation
  // and resolution), then closes and deletes the cache. False, with no page file left, when it
  // could not be written. A raw-type document needs no conversion: true when it is complete.
  bool saveImageWithWidth(std::uint32_t width, std::uint32_t height);
  // The sequential data source over the cache.
  std::size_t getBytes(void* buffer, std::size_t size);
  off_t skipBytes(off_t count);
  void rewind();
  void releaseProvider();
  // A cancelled or failed page: closes and deletes the cache and the page's document file.
  void discardPageFiles();
  // The inverted overview under the 'area' message's rectangle: width x height x 3 bytes, or none.
  std::optional<core::Data> newInvertedRect(const core::Dict& area) const;

  // ---- Band scan (start, bands, notifications, colour space) ----

  // The framework's start: refused while a button press is pending, and without the device
  // access token (the scanner is busy); otherwise the scan under the token: its result.
  ica::ICAError startScanningWithParams(const ica::ICD_ScannerStartPB* block);
  // The scan: size checked, scanner started, every page band by band with its notifications.
  ica::ICAError _startScanningWithParams();
  // Device-status notifications around the warm-up.
  ica::ICAError showWarmUpMsg();
  ica::ICAError doneWarmUpMsg();
  // A device-status error: code -1 is the scan's own failure, any other asks the bridge's kept
  // code; nothing is sent for the codes that mean no error.
  ica::ICAError showErrorMsg(int code);
  // The colour space of the selected pixel type at the selected bit depth, with its bits per
  // component and pixel; null when the scan path has none for them.
  imageio::ColorSpaceRef newColorspaceForCurrentFunctionalUnitSettings(std::uint32_t* bitsPerComponent,
                                                                       std::uint32_t* bitsPerPixel) const;

  // Fields, in the order of the scanner's data model.
  std::uint32_t usbLocationID = 0;  // 0 for network and FireWire scanners
  std::uint64_t firewireGuid = 0;
  core::Dict networkParams;                            // Bonjour name and type of a network scanner
  ica::ScannerObjectInfo* deviceObjectInfo = nullptr;  // the framework's, not owned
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
  std::string colorSyncMode;                       // empty: none
  std::optional<core::Dict> scannedImageMetadata;  // none: the client gave no metadata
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
  char ipAddress[scanner::kAddressTextBytes] = {};
  char ipAddress6[scanner::kAddressTextBytes] = {};

  // The page's files while they are made; what a cancelled page or a destroyed scanner leaves
  // is closed, and deleted unless complete.
  struct PageFiles {
    int documentFd = -1;  // the temporary file the page is written to, until written
    bool documentComplete = false;
    std::string documentPath;   // the page file's name, taken (empty) with O_EXCL
    std::string temporaryPath;  // beside it; renamed over the taken name once the page is whole
    int cacheFd = -1;           // the raw cache made with mkstemps
    std::string cachePath;
    void closeCache();  // closes and deletes the cache
    void closeDocument(bool keep);
    // Renames the written temporary file over the taken name: false when that failed.
    bool publishDocument();
    ~PageFiles();
  } m_pageFiles;

 private:
  // The settings dictionary of the selected unit; null when the unit has none.
  core::Dict* selectedUnit();
  const core::Dict* selectedUnit() const;
};

}  // namespace halvor7ica
