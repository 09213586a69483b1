// The scanner's description from the bundle, the client's parameters, typed values and the Bonjour look-up.
#include "halvor7ICA/VirtualScanner.h"

#include "halvor7ICA/BridgeRevisions.h"
#include "halvor7ICA/UsbManager.h"

#include <core/bundle.h>
#include <core/format.h>
#include <core/plist.h>
#include <core/text.h>
#include <imageio/ImageIO.h>
#include <netservice/Resolver.h>

#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

using namespace ica;

namespace halvor7ica {

namespace {

constexpr int kResolveTries = 5;

std::mutex g_pauseLock;
std::function<void()> g_resolvePause;

// The hook is copied under the lock and run after it is released, so a long pause does not block
// setResolvePause and a hook may call it itself.
void PauseBetweenLookUps() {
  std::function<void()> pause;
  {
    std::lock_guard lock(g_pauseLock);
    pause = g_resolvePause;
  }
  if (pause)
    pause();
  else
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  // A folder of that name does not count, while a symbolic link to a regular file does, since stat
  // follows links.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The path of a bundle resource that exists as a file, else empty.
std::string ResourceFile(const core::Bundle* bundle, std::string_view name, std::string_view type) {
  if (!bundle) return {};
  std::optional<std::string> path = bundle->pathForResource(name, type);
  return path && IsRegularFile(*path) ? *path : std::string();
}

// Numbers compare by value (150 equals 150.0), everything else by kind and content.
bool SameValue(const core::Value& a, const core::Value& b) {
  // Booleans are kept out of the numeric comparison, so true is not matched with 1 by this line
  // but left to the comparison of kind and content.
  if (a.isNumber() && b.isNumber() && !a.isBool() && !b.isBool()) return a.doubleValue() == b.doubleValue();
  return a == b;
}

// The index of the first element of an enumeration equal to v, or -1.
std::int64_t IndexOf(const core::Value* values, const core::Value& v) {
  const core::Array* array = values ? values->array() : nullptr;
  if (!array) return -1;
  for (size_t i = 0; i < array->size(); ++i)
    if (SameValue((*array)[i], v)) return static_cast<std::int64_t>(i);
  return -1;
}

// Keeps the low 32 bits, so a negative number becomes a large one: -1 turns into 4294967295.
std::uint32_t Unsigned(const core::Value& v) { return static_cast<std::uint32_t>(v.intValue()); }

// The current value of a capability or vendor-feature dictionary, or null.
const core::Value* CurrentValue(const core::Value* entry) {
  // Where the current value sits depends on the entry's type: a single value is under "value", a
  // range has it directly under "current", and an enumeration keeps only an index there.
  if (!entry) return nullptr;
  const core::Value* type = entry->get("type");
  if (!type || !type->isString()) return nullptr;
  const std::string& t = *type->string();
  if (t == "TWON_ONEVALUE") return entry->get("value");
  if (t == "TWON_RANGE") return entry->get("current");
  if (t == "TWON_ENUMERATION") {
    const core::Value* values = entry->get("value");
    const core::Value* current = entry->get("current");
    const core::Array* array = values ? values->array() : nullptr;
    if (!array || !current || !current->isNumber()) return nullptr;
    // For the values 150, 300, 600 a "current" of 1 yields 300. An index outside the list gives
    // null rather than a neighbouring element.
    std::int64_t index = current->intValue();
    if (index < 0 || static_cast<std::uint64_t>(index) >= array->size()) return nullptr;
    return &(*array)[static_cast<size_t>(index)];
  }
  return nullptr;
}

// Takes a client value into an enumeration or range entry, when the entry allows it.
void TakeIntoLimits(core::Dict& entry, const std::string& type, const core::Value& value) {
  // An enumeration stores the position, not the value: 300 offered to 150, 300, 600 sets "current"
  // to 1. A value that is not in the list leaves the entry as it was, and the client is not told.
  if (type == "TWON_ENUMERATION") {
    std::int64_t index = IndexOf(entry.find("value"), value);
    if (index >= 0) entry.set("current", core::Value(static_cast<long long>(index)));
  } else if (type == "TWON_RANGE") {
    const core::Value* min = entry.find("min");
    const core::Value* max = entry.find("max");
    if (!min || !max) return;
    // Both limits are inclusive and compared as unsigned 32-bit numbers, but the client's value is
    // stored as given. In a range of 50 to 1200, 1200 is taken and 1201 is ignored.
    std::uint32_t v = Unsigned(value);
    if (Unsigned(*min) <= v && v <= Unsigned(*max)) entry.set("current", value);
  }
}

std::string TypeOf(const core::Dict& entry) {
  const core::Value* type = entry.find("type");
  return type && type->isString() ? *type->string() : std::string();
}

// A text value of the client's dictionary, or empty.
std::string TextOf(const core::Dict& d, std::string_view key) {
  const core::Value* v = d.find(key);
  return v && v->isString() ? *v->string() : std::string();
}

}  // namespace

std::string PreferredExtensionForUTI(std::string_view uti) {
  if (uti == kICUTTypeRaw) return "ica";
  return imageio::PreferredFilenameExtension(uti);
}

void CopyTextBounded(char* destination, std::size_t size, std::string_view text) {
  if (!destination || size == 0) return;
  // One byte is kept back for the terminator: a buffer of 16 bytes takes at most 15 bytes of text,
  // fewer when the cut would split a character.
  std::string_view cut = core::cutUtf8(text, size - 1);
  std::memcpy(destination, cut.data(), cut.size());
  destination[cut.size()] = '\0';
}

std::int64_t SwapOrientation68(std::int64_t orientation) {
  if (orientation == 6) return 8;
  if (orientation == 8) return 6;
  return orientation;
}

VirtualScanner::VirtualScanner() = default;

VirtualScanner::~VirtualScanner() {
  // This body runs before the members are destroyed, so the stream is closed before the destructor
  // of m_pageFiles deals with the page's files.
  if (rawImageFile) std::fclose(rawImageFile);
}

std::unique_ptr<VirtualScanner> VirtualScanner::initWithLocationID(std::uint32_t locationID) {
  auto scanner = std::make_unique<VirtualScanner>();
  scanner->usbLocationID = locationID;
  if (!scanner->initWithDiskBSDName(nullptr, nullptr)) return nullptr;
  // The manager is asked for only after the property lists were read, so a failed opening neither
  // creates nor holds one.
  scanner->m_usbManager = UsbManager::shared(locationID);
  return scanner;
}

std::unique_ptr<VirtualScanner> VirtualScanner::initWithGUID(std::uint64_t guid,
                                                             std::string_view /*ioRegPath*/) {
  auto scanner = std::make_unique<VirtualScanner>();
  // No property list is read here, so there is no selected unit: the typed getters return 0,
  // name() gives "Unknown Scanner" and devicePollsForButtonPresses stays false.
  scanner->firewireGuid = guid;
  return scanner;
}

std::unique_ptr<VirtualScanner> VirtualScanner::initWithParameters(const core::Dict& parameters) {
  auto scanner = std::make_unique<VirtualScanner>();
  scanner->networkParams = parameters;
  scanner->usbLocationID = 0;
  if (!scanner->initWithDiskBSDName(nullptr, nullptr)) return nullptr;
  // This blocks while the look-ups run. Finding no address does not fail the opening; the scanner
  // is returned with empty address texts.
  scanner->resolveNetworkAddresses();
  return scanner;
}

bool VirtualScanner::initWithDiskBSDName(const char* /*diskBSDName*/, const void* /*daSession*/) {
  std::shared_ptr<core::Bundle> bundle = core::Bundle::main();
  propertyListPath = ResourceFile(bundle.get(), "ScannerProperties", "plist");
  deviceInfoPath = ResourceFile(bundle.get(), "DeviceMatchingInfo", "plist");
  sampleImageFilePath = ResourceFile(bundle.get(), "test", "tiff");
  // Only the two property lists are required; a missing sample image just leaves its path empty.
  if (propertyListPath.empty() || deviceInfoPath.empty()) return false;
  scannedImages.clear();
  readProperties();
  // A property list that is there but unreadable describes no scanner either.
  if (propertyListDictionary.empty()) return false;
  devicePollsForButtonPresses = true;
  return true;
}

void VirtualScanner::readProperties() {
  std::optional<core::Value> list = core::readPropertyList(propertyListPath);
  propertyListDictionary = list && list->dict() ? std::move(*list->dict()) : core::Dict();
  // The settings are emptied before the units are looked for, so a list without units leaves none
  // instead of those of an earlier read.
  functionalUnitSettings = core::Dict();
  scanImageSettings = core::Dict();
  pMetadata = core::Dict();
  nOddPageOrientation = 1;
  nEvenPageOrientation = 1;

  const core::Value* properties = propertyListDictionary.find("Scanner Properties");
  const core::Value* units = properties ? properties->get("functionalUnitProperties") : nullptr;
  if (!units || !units->array()) return;
  for (const core::Value& unit : *units->array()) {
    const core::Value* number = unit.get("unitNumber");
    const core::Value* settings = unit.get("unitProperties");
    if (!number || !settings || !settings->dict()) continue;
    // The unit number becomes a decimal text key, 3 becoming "3", the same form that
    // kFeederUnitKey and the client's unit selection use.
    functionalUnitSettings.set(core::format("%d", {static_cast<long long>(number->intValue())}), *settings);
    // The flatbed's key is selected whichever unit was just stored. Without a single usable unit
    // the selection is left unchanged.
    selectedFunctionalUnitTypeString = "0";
  }
}

std::string VirtualScanner::name() const {
  const core::Value* name = propertyListDictionary.find("Scanner Name");
  if (name && name->isString()) return *name->string();
  return "Unknown Scanner";
}

void VirtualScanner::addPropertiesToDictionary(core::Dict& dictionary) const {
  std::optional<core::Value> devices =
      deviceInfoPath.empty() ? std::nullopt : core::readPropertyList(deviceInfoPath);
  const core::Value* list = devices ? devices->get("devices") : nullptr;
  // The device is looked up under the scanner's own name, so "Buttons" appears only when "Scanner
  // Name" in one list equals a key under "devices" in the other.
  const core::Value* device = list ? list->get(name()) : nullptr;
  if (const core::Value* buttons = device ? device->get("ButtonTypes") : nullptr)
    dictionary.set("Buttons", *buttons);
  dictionary.set(std::string(kICAUserAssignedDeviceNameKey), core::Value(name()));
  dictionary.set("supportsICARawFileFormat", core::Value(1));
}

// Null when the selected key has no entry. That can happen after a client's selection too, as
// setSelectedFunctionalUnitParams takes a unit number without looking it up.
core::Dict* VirtualScanner::selectedUnit() {
  core::Value* unit = functionalUnitSettings.find(selectedFunctionalUnitTypeString);
  return unit ? unit->dict() : nullptr;
}

const core::Dict* VirtualScanner::selectedUnit() const {
  const core::Value* unit = functionalUnitSettings.find(selectedFunctionalUnitTypeString);
  return unit ? unit->dict() : nullptr;
}

ICAError VirtualScanner::getSelectedFunctionalUnitParams(ICD_ScannerGetParametersPB* block) const {
  if (!block || !block->theDict) return paramErr;
  const core::Dict* unit = selectedUnit();
  // Without a selected unit the answer is an empty dictionary and still noErr, so the client finds
  // "device" in both cases.
  block->theDict->set("device", unit ? core::Value(*unit) : core::Value(core::Dict()));
  return noErr;
}

ICAError VirtualScanner::setSelectedFunctionalUnitParams(const ICD_ScannerSetParametersPB* block) {
  if (!block || !block->theDict) return -1;
  const core::Value* area = block->theDict->find("userScanArea");
  if (!area) return noErr;
  if (const core::Array* array = area->array()) {
    // The second element holds the area; a shorter array holds none.
    if (array->size() < 2) return noErr;
    area = &(*array)[1];
  }
  const core::Dict* a = area->dict();
  if (!a) return noErr;

  // A unit selection is handled alone: everything else in the same area is ignored, and scan
  // parameters need a further call.
  if (const core::Value* unitType = a->find("selectedFunctionalUnitType")) {
    std::string key = core::format("%d", {static_cast<unsigned long long>(Unsigned(*unitType))});
    if (key != selectedFunctionalUnitTypeString) selectedFunctionalUnitTypeString = std::move(key);
    return noErr;
  }

  // The capabilities go into the unit selected at this moment, so a client must choose the unit
  // before it sends values for it.
  updateScanParamsUsingValuesInDictionary(*a);

  // A missing key reads as false, so each set of parameters replaces the notification flags
  // completely and a client has to repeat those it wants to keep.
  auto flag = [&](std::string_view key) {
    const core::Value* v = a->find(key);
    return v && v->boolValue();
  };
  sendProgressNotificationsWithOverviewData = flag("progressNotificationWithData");
  sendProgressNotificationsWithoutData = flag("progressNotificationNoData");
  sendProgressNotificationsWithScanData = flag("progressNotificationWithScanData");
  const core::Value* bandSize = a->find("progressNotificationWithScanDataMaxBandSize");
  // The limit is not carried over from an earlier call either: without the key it returns to
  // 524288 bytes.
  maxProgressBandSize = bandSize ? Unsigned(*bandSize) : kDefaultMaxProgressBandSize;

  colorSyncMode = TextOf(*a, "ColorSyncMode");
  documentName = TextOf(*a, "document name");
  documentFolderPath = TextOf(*a, "document folder");
  documentUTI = TextOf(*a, "document format");
  // The defaults depend on the key being absent, not on the text being empty. They apply only when
  // notifications without data are on; otherwise the document type stays empty.
  if (!a->contains("document format") && sendProgressNotificationsWithoutData)
    documentUTI = imageio::kUTTypeTIFF;
  documentExtension = TextOf(*a, "document extension");
  if (!a->contains("document extension") && sendProgressNotificationsWithoutData)
    documentExtension = PreferredExtensionForUTI(documentUTI);
  const core::Value* metadata = a->find("metadata");
  scannedImageMetadata =
      metadata && metadata->dict() ? std::optional<core::Dict>(*metadata->dict()) : std::nullopt;

  // The area fields are renamed for the scan settings, "height" becoming "scanImageHeight". Unlike
  // the flags and texts above, a field the client leaves out keeps its earlier value.
  static constexpr std::pair<std::string_view, std::string_view> kArea[] = {{"height", "scanImageHeight"},
                                                                            {"width", "scanImageWidth"},
                                                                            {"offsetX", "offsetX"},
                                                                            {"offsetY", "offsetY"}};
  for (const auto& [clientKey, settingKey] : kArea)
    if (const core::Value* v = a->find(clientKey)) scanImageSettings.set(std::string(settingKey), *v);

  // Without metadata the page orientations are not read, so nOddPageOrientation,
  // nEvenPageOrientation and pMetadata keep what an earlier call set.
  if (!scannedImageMetadata) return noErr;

  const core::Value* odd = a->find("oddPageOrientation");
  const core::Value* even = a->find("evenPageOrientation");
  if (odd) nOddPageOrientation = static_cast<std::int32_t>(SwapOrientation68(odd->intValue()));
  if (even) nEvenPageOrientation = static_cast<std::int32_t>(SwapOrientation68(even->intValue()));
  pMetadata = *scannedImageMetadata;
  // The odd-page orientation wins over the one in the metadata, and without either it is 1. An
  // oddPageOrientation of 6 is therefore written as 8, even when the metadata says 3.
  std::int64_t orientation = 1;
  if (odd)
    orientation = SwapOrientation68(odd->intValue());
  else if (const core::Value* given = pMetadata.find("Orientation"))
    orientation = SwapOrientation68(given->intValue());
  pMetadata.set("Orientation", core::Value(static_cast<long long>(orientation)));
  // The TIFF dictionary is adjusted only when the client sent one, so that its orientation does
  // not contradict the outer entry; it is never created here.
  if (core::Value* tiff = pMetadata.find("{TIFF}"); tiff && tiff->dict())
    tiff->dict()->set("Orientation", core::Value(static_cast<long long>(orientation)));
  // The adjusted dictionary is copied back, so both members hold the exchanged orientation and it
  // must not be swapped a second time.
  scannedImageMetadata = pMetadata;
  return noErr;
}

void VirtualScanner::updateScanParamsUsingValuesInDictionary(const core::Dict& values) {
  // Only these capabilities are taken from a client's parameters here; others, such as the
  // physical size and native resolution, keep the values of the property list.
  static constexpr std::string_view kCapabilities[] = {
      "ICAP_BITDEPTH",    "ICAP_PIXELTYPE",   "CAP_DUPLEXENABLED", "ICAP_UNITS",
      "ICAP_XRESOLUTION", "ICAP_YRESOLUTION", "ICAP_XSCALING",     "ICAP_YSCALING"};
  for (std::string_view key : kCapabilities) setValueForKey(key, values);
  setValuesForVendorFeaturesFromDictionary(values);
}

void VirtualScanner::setValueForKey(std::string_view key, const core::Dict& values) {
  const core::Value* given = values.find(key);
  core::Dict* unit = selectedUnit();
  if (!given || !unit) return;
  core::Value* own = unit->find(key);
  core::Dict* entry = own ? own->dict() : nullptr;
  std::string type = entry ? TypeOf(*entry) : std::string();
  // A missing or single-value capability is replaced by the client's whole entry, not just its
  // "value". That entry therefore needs its own "type", or CurrentValue finds nothing in it later.
  if (!own || type == "TWON_ONEVALUE") {
    unit->set(std::string(key), *given);
    return;
  }
  const core::Value* value = given->get("value");
  // Enumerations and ranges keep their own limits and take only the client's "value"; an entry of
  // another type is left alone.
  if (entry && value) TakeIntoLimits(*entry, type, *value);
}

void VirtualScanner::setValuesForVendorFeaturesFromDictionary(const core::Dict& values) {
  core::Dict* unit = selectedUnit();
  core::Value* own = unit ? unit->find("vendor features") : nullptr;
  const core::Value* given = values.find("vendor features");
  if (!own || !own->array() || !given || !given->array()) return;
  // The loop runs over the unit's own features, so a client can change features but not add any.
  // When it offers the same name twice, the first one counts.
  for (core::Value& feature : *own->array()) {
    core::Dict* entry = feature.dict();
    const core::Value* name = entry ? entry->find("feature") : nullptr;
    if (!name) continue;
    const core::Value* value = nullptr;
    for (const core::Value& offered : *given->array()) {
      const core::Value* offeredName = offered.get("feature");
      if (offeredName && *offeredName == *name) {
        value = offered.get("value");
        break;
      }
    }
    if (!value) continue;
    std::string type = TypeOf(*entry);
    // Unlike setValueForKey, only "value" is replaced here, so the feature keeps its name and
    // type.
    if (type == "TWON_ONEVALUE")
      entry->set("value", *value);
    else
      TakeIntoLimits(*entry, type, *value);
  }
}

// The result points into the unit's settings, so it must not be kept across a call that changes
// them.
const core::Value* VirtualScanner::getValueForKey(std::string_view key) const {
  const core::Dict* unit = selectedUnit();
  return unit ? CurrentValue(unit->find(key)) : nullptr;
}

const core::Value* VirtualScanner::getValueForVendorFeature(std::string_view feature) const {
  const core::Dict* unit = selectedUnit();
  const core::Value* features = unit ? unit->find("vendor features") : nullptr;
  if (!features || !features->array()) return nullptr;
  for (const core::Value& entry : *features->array()) {
    const core::Value* name = entry.get("feature");
    if (name && name->isString() && *name->string() == feature) return CurrentValue(&entry);
  }
  return nullptr;
}

namespace {
// A missing capability and a real 0 look the same to the callers of the typed getters, so a
// resolution of 0 has to be handled before dividing by it.
std::uint32_t UnsignedOrZero(const core::Value* v) { return v ? Unsigned(*v) : 0; }
double DoubleOrZero(const core::Value* v) { return v ? v->doubleValue() : 0.0; }
}  // namespace

std::uint32_t VirtualScanner::bitDepth() const { return UnsignedOrZero(getValueForKey("ICAP_BITDEPTH")); }
std::uint32_t VirtualScanner::pixelType() const { return UnsignedOrZero(getValueForKey("ICAP_PIXELTYPE")); }
std::uint32_t VirtualScanner::duplexEnabled() const {
  return UnsignedOrZero(getValueForKey("CAP_DUPLEXENABLED"));
}
double VirtualScanner::xResolution() const { return DoubleOrZero(getValueForKey("ICAP_XRESOLUTION")); }
double VirtualScanner::yResolution() const { return DoubleOrZero(getValueForKey("ICAP_YRESOLUTION")); }
double VirtualScanner::xNativeResolution() const {
  return DoubleOrZero(getValueForKey("ICAP_XNATIVERESOLUTION"));
}
double VirtualScanner::yNativeResolution() const {
  return DoubleOrZero(getValueForKey("ICAP_YNATIVERESOLUTION"));
}
double VirtualScanner::physicalWidth() const { return DoubleOrZero(getValueForKey("ICAP_PHYSICALWIDTH")); }
double VirtualScanner::physicalHeight() const { return DoubleOrZero(getValueForKey("ICAP_PHYSICALHEIGHT")); }

bool VirtualScanner::isDocumentUTI_ICA_RAW() const { return documentUTI == kICUTTypeRaw; }

void VirtualScanner::getAddressFromName(const std::string& serviceType, const std::string& serviceName) {
  netservice::ServiceQuery query;
  query.domain = "local.";
  query.type = serviceType;
  query.name = serviceName;
  query.resolveTimeout = netservice::Milliseconds(1000);
  query.wait = netservice::Milliseconds(8000);
  query.stopCount = 1;
  netservice::Resolution found = netservice::resolve(query);

  // The answers are checked in a first pass, before anything is cleared, and only IPv4 and IPv6
  // addresses count.
  bool any = false;
  for (const netservice::ServiceAddress& address : found.addresses)
    any = any || address.family == AF_INET || address.family == AF_INET6;
  // A look-up that found nothing says nothing new: the addresses found before stay.
  if (!any) return;

  // All texts and the scope are cleared together, so addresses of this look-up never mix with
  // those of an earlier one.
  ipAddress[0] = ipAddress6[0] = _ipAddress6_2001[0] = _ipAddress6_fe80[0] = '\0';
  _scope_id = 0;
  for (const netservice::ServiceAddress& address : found.addresses) {
    if (address.family == AF_INET) {
      // Each copy overwrites the one before, so with several addresses of a family the last one
      // remains.
      CopyTextBounded(ipAddress, sizeof ipAddress, address.text);
    } else if (address.family == AF_INET6) {
      CopyTextBounded(ipAddress6, sizeof ipAddress6, address.text);
      // The first character sorts the IPv6 texts: those beginning with "2" go to _ipAddress6_2001,
      // all others to _ipAddress6_fe80 along with their scope. ipAddress6 takes both kinds and so
      // ends up with the last.
      if (!address.text.empty() && address.text[0] == '2') {
        CopyTextBounded(_ipAddress6_2001, sizeof _ipAddress6_2001, address.text);
      } else {
        CopyTextBounded(_ipAddress6_fe80, sizeof _ipAddress6_fe80, address.text);
        _scope_id = address.scopeId;
      }
    }
  }
}

void VirtualScanner::resolveNetworkAddresses() {
  const std::string type = TextOf(networkParams, kICABonjourServiceTypeKey);
  const std::string name = TextOf(networkParams, kICABonjourServiceNameKey);
  for (int attempt = 0; attempt < kResolveTries; ++attempt) {
    // The pause comes before each repeat only, so five look-ups make at most four pauses and a
    // first success makes none.
    if (attempt > 0) PauseBetweenLookUps();
    getAddressFromName(type, name);
    // An IPv4 text needs at least 13 characters to end the tries. A shorter one stays in ipAddress
    // while the look-ups go on, and is still there after the fifth unless a later one replaced it.
    if (std::strlen(ipAddress) > 12 || std::strchr(ipAddress6, ':')) return;
  }
}

void VirtualScanner::setResolvePause(std::function<void()> pause) {
  std::lock_guard lock(g_pauseLock);
  g_resolvePause = std::move(pause);
}

}  // namespace halvor7ica
