// halvor7ICA's start, the callback table it gives the framework, and the registry of open devices.
#include "halvor7ICA/ModuleMain.h"

#include "halvor7ICA/ButtonListen.h"
#include "halvor7ICA/ScannedImage.h"
#include "halvor7ICA/ScannerLLD.h"
#include "halvor7ICA/UsbManager.h"
#include "halvor7ICA/VirtualScanner.h"

#include <core/date.h>
#include <core/text.h>

#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

using namespace ica;

namespace halvor7ica {

// Connects the framework's scanner callbacks to VirtualScanner objects and owns the registry that
// keeps those objects alive. ModuleMain reads -d, fills the callback table, makes the registry and
// the driver wrapper, then stays in ICD_ScannerMain until the loop ends. An open callback
// registers a scanner under its key and leaves a plain pointer to it in the info's privateData;
// later callbacks start from that pointer, and the close callback takes the scanner out again.
// This mutex covers the registry pointer as well as the map. It is not recursive, so its holder
// must not call LookUpScanner, NumberOfOpenScanners or IsRegistered.
std::mutex _gScannersMutex;

namespace {

using Registry = std::map<ScannerKey, std::unique_ptr<VirtualScanner>>;
// `_gScannersDictionary`: made by the start, released after the loop.
std::unique_ptr<Registry> _gScannersDictionary;

// The framework's copy of the -d value, owned here for the framework's life.
std::string g_deviceArgument;
// Holds a pointer into g_deviceArgument and is itself what gArgv points at, so neither may change
// while the framework uses gArgv.
std::vector<char*> g_frameworkArgv;

// Borrows the pointer that FillDeviceObjectInfo stored. The registry owns the scanner, so the
// result must not be kept past the close of the device.
VirtualScanner* ScannerOf(const ScannerObjectInfo* info) {
  return info ? static_cast<VirtualScanner*>(info->privateData) : nullptr;
}

bool IsDevice(const ScannerObjectInfo* info) { return info && info->icaObjectInfo.objectType == kICADevice; }

// An early test that spares making a scanner for a device already open. The lock is gone when the
// caller acts on the answer, so the emplace in Register has the last word.
bool IsRegistered(const ScannerKey& key) {
  std::lock_guard hold(_gScannersMutex);
  return _gScannersDictionary && _gScannersDictionary->count(key);
}

// Registers a made scanner for the framework's info: 0, or -50 when there is none or the key is taken.
ICAError Register(const ScannerKey& key, std::unique_ptr<VirtualScanner> scanner, ScannerObjectInfo* info) {
  if (!scanner || !info) return paramErr;
  // Done while this function still owns the scanner. From here the info points at it, which is why
  // the failure path below has to clear privateData again.
  FillDeviceObjectInfo(*info, *scanner, core::Date::now().secondsSince1970);
  scanner->deviceObjectInfo = info;
  std::lock_guard hold(_gScannersMutex);
  // emplace leaves an existing entry alone and reports false, so when the key was taken in the
  // meantime the open scanner stays and the new one is destroyed.
  if (!_gScannersDictionary || !_gScannersDictionary->emplace(key, std::move(scanner)).second) {
    info->privateData = nullptr;
    return paramErr;
  }
  return noErr;
}

}  // namespace
}  // namespace halvor7ica

// The framework's entry points into the module: global, as the framework's callback table names them.
namespace {

using namespace halvor7ica;

// Location 0 opens nothing by itself: a matching device is looked up and its location passed to
// ICDConnectUSBDevice, while info stays untouched. Any other location is registered directly.
ICAError _ICD_ScannerOpenUSBDevice(std::uint32_t locationID, ScannerObjectInfo* info) {
  if (locationID == 0) {
    const std::uint32_t found = LocationIDOfMatchingUSBDevice();
    if (found == 0) return paramErr;
    return ICDConnectUSBDevice(found);
  }
  // The variant compares the kind of key before its value, so location ID 5 and FireWire GUID 5
  // are two different entries.
  const ScannerKey key = locationID;
  if (IsRegistered(key)) return paramErr;
  // The scanner holds the shared USB manager from its creation on.
  return Register(key, VirtualScanner::initWithLocationID(locationID), info);
}

ICAError _ICD_ScannerOpenFWDevice(std::uint64_t guid, const char* ioRegPath, ScannerObjectInfo* info) {
  const ScannerKey key = guid;
  if (IsRegistered(key)) return paramErr;
  return Register(key, VirtualScanner::initWithGUID(guid, ioRegPath ? ioRegPath : ""), info);
}

// A service without a name gets the empty string as its key, so a second nameless one is refused
// while the first is open.
ICAError _ICD_ScannerOpenTCPIPDevice(const core::Dict* parameters, ScannerObjectInfo* info) {
  if (!parameters) return paramErr;
  const core::Value* name = parameters->find(kICABonjourServiceNameKey);
  const ScannerKey key = name ? name->stringValue() : std::string();
  if (IsRegistered(key)) return paramErr;
  std::unique_ptr<VirtualScanner> scanner = VirtualScanner::initWithParameters(*parameters);
  // Has to happen before the move into Register, which leaves this pointer empty.
  if (scanner) scanner->m_usbManager = UsbManager::shared(0);
  return Register(key, std::move(scanner), info);
}

ICAError _ICD_ScannerCloseDevice(ScannerObjectInfo* info) {
  // The token goes back first: a device closed in the middle of a poll or scan must not keep it.
  ReleaseDeviceOpenToken();
  VirtualScanner* scanner = ScannerOf(info);
  if (!scanner) return paramErr;
  // Declared outside the locked block so that the scanner is destroyed after the lock is released.
  // A destructor that reached for the registry under the lock would deadlock.
  std::unique_ptr<VirtualScanner> closing;
  {
    std::lock_guard hold(_gScannersMutex);
    if (!_gScannersDictionary) return paramErr;
    // The key is rebuilt from the scanner's own fields, so these must still give the key it was
    // opened under.
    auto it = _gScannersDictionary->find(ScannerKeyOf(*scanner));
    // Only the registry's own scanner is released; a stray pointer is left alone.
    if (it == _gScannersDictionary->end() || it->second.get() != scanner) return paramErr;
    closing = std::move(it->second);
    _gScannersDictionary->erase(it);
  }
  // The info outlives the scanner; with null here, callbacks that need a scanner return paramErr
  // instead of using a dead pointer.
  info->privateData = nullptr;
  return noErr;
}

ICAError _ICD_ScannerPeriodicTask(ScannerObjectInfo* info) {
  VirtualScanner* scanner = ScannerOf(info);
  if (!scanner) return paramErr;
  scanner->acquireButtonPress();
  return noErr;
}

ICAError _ICD_ScannerGetObjectInfo(const ScannerObjectInfo* parent, std::uint32_t index,
                                   ScannerObjectInfo* out) {
  VirtualScanner* scanner = ScannerOf(parent);
  if (!scanner || !out || !IsDevice(parent)) return paramErr;
  // Indices count from 0: with three scanned images, 0 to 2 are valid and 3 is out of range.
  if (index >= scanner->numberOfScannedImages()) return kICAIndexOutOfRangeErr;
  return scanner->updateObjectInfo(out, index);
}

ICAError _ICD_ScannerCleanup(ScannerObjectInfo*) { return noErr; }

// privateData picks the scanner and icaObject picks which of its files is read.
ICAError _ICD_ScannerReadFileData(const ScannerObjectInfo* info, std::uint32_t, std::uint8_t* buffer,
                                  std::uint32_t offset, std::uint32_t* length) {
  VirtualScanner* scanner = ScannerOf(info);
  if (!scanner) return paramErr;
  return scanner->readFileData(info->icaObject, buffer, offset, length);
}

// The 'area' message: the inverted overview under the client's rectangle, when the scanner makes one.
ICAError SendOverviewOverlay(VirtualScanner& scanner, const ICAMessage& message) {
  if (!message.dataPtr) return paramErr;
  const auto& area = *static_cast<const core::Dict*>(message.dataPtr);
  std::optional<core::Data> overlay = scanner.newInvertedRect(area);
  // No overlay counts as success, and no notification is sent.
  if (!overlay) return noErr;
  // Starts as a copy of the client's dictionary, so its entries travel back with the overlay; the
  // three keys set below replace entries of the same name.
  core::Dict notification = area;
  notification.set(
      std::string(kICANotificationICAObjectKey),
      static_cast<std::int64_t>(scanner.deviceObjectInfo ? scanner.deviceObjectInfo->icaObject : 0));
  notification.set(std::string(kICANotificationDataKey), std::move(*overlay));
  notification.set(std::string(kICANotificationTypeKey), kICANotificationTypeScannerOverviewOverlayAvailable);
  return ICDSendNotification(notification);
}

ICAError _ICD_ScannerSendMessage(const ScannerObjectInfo* info, ICD_ScannerSendMessagePB* block,
                                 ICDCompletion completion) {
  if (!block) return paramErr;
  VirtualScanner* scanner = ScannerOf(info);
  ICAMessage& message = block->message;
  // Starts as a failure, so a message without a scanner, or with a buffer that does not fit, ends
  // as paramErr without a branch of its own.
  ICAError result = paramErr;
  switch (message.messageType) {
    case kICAMessageScannerOverviewSelectedArea:
      if (scanner) result = SendOverviewOverlay(*scanner, message);
      break;
    case kICAMessageGetLastButtonPressed:
      // The buffer must be exactly four bytes. The number is copied with memcpy, which asks
      // nothing of the buffer's alignment, and is repeated in dataType.
      if (scanner && IsDevice(info) && message.dataPtr && message.dataSize == sizeof(std::uint32_t)) {
        const std::uint32_t button = scanner->lastButtonPressed;
        std::memcpy(message.dataPtr, &button, sizeof button);
        message.dataType = button;
        result = noErr;
      }
      break;
    case kICAMessageDeleteObject:
      if (scanner) result = scanner->removeObject(info);
      break;
    default:
      block->result = paramErr;
      break;
  }
  block->header.err = result;
  // The completion runs on success; after a failure the caller has the return value and header.err
  // instead.
  if (result == noErr && completion) completion(&block->header);
  return result;
}

ICAError _ICD_ScannerAddPropertiesToCFDictionary(ScannerObjectInfo* info, core::Dict* dictionary) {
  VirtualScanner* scanner = ScannerOf(info);
  if (!scanner || !dictionary || !IsDevice(info)) return paramErr;
  scanner->addPropertiesToDictionary(*dictionary);
  return noErr;
}

ICAError _ICD_ScannerOpenSession(const ScannerObjectInfo* info, ICD_ScannerOpenSessionPB* block) {
  VirtualScanner* scanner = ScannerOf(info);
  return scanner ? scanner->openSessionWithParams(block) : paramErr;
}

ICAError _ICD_ScannerCloseSession(const ScannerObjectInfo* info, ICD_ScannerCloseSessionPB* block) {
  VirtualScanner* scanner = ScannerOf(info);
  return scanner ? scanner->closeSessionWithParams(block) : paramErr;
}

ICAError _ICD_ScannerGetParameters(const ScannerObjectInfo* info, ICD_ScannerGetParametersPB* block) {
  VirtualScanner* scanner = ScannerOf(info);
  return scanner && block ? scanner->getSelectedFunctionalUnitParams(block) : paramErr;
}

ICAError _ICD_ScannerSetParameters(const ScannerObjectInfo* info, ICD_ScannerSetParametersPB* block) {
  VirtualScanner* scanner = ScannerOf(info);
  if (!scanner || !block) return paramErr;
  return scanner->setSelectedFunctionalUnitParams(block);
}

// Reports success without filling the block.
ICAError _ICD_ScannerStatus(const ScannerObjectInfo*, ICD_ScannerStatusPB*) { return noErr; }

ICAError _ICD_ScannerStart(const ScannerObjectInfo* info, ICD_ScannerStartPB* block) {
  VirtualScanner* scanner = ScannerOf(info);
  return scanner ? scanner->startScanningWithParams(block) : paramErr;
}

}  // namespace

namespace halvor7ica {
namespace {

// Has to run before the framework's loop starts. The table is emptied first, so an entry not
// assigned below stays null.
void FillCallbackTable() {
  ICD_scannerCallbackFunctions& table = gICDScannerCallbackFunctions;
  table = {};
  table.scannerOpenUSBDevice = _ICD_ScannerOpenUSBDevice;
  table.scannerOpenFireWireDeviceWithIORegPath = _ICD_ScannerOpenFWDevice;
  table.scannerOpenTCPIPDevice = _ICD_ScannerOpenTCPIPDevice;
  table.scannerCloseDevice = _ICD_ScannerCloseDevice;
  table.scannerPeriodicTask = _ICD_ScannerPeriodicTask;
  table.scannerGetObjectInfo = _ICD_ScannerGetObjectInfo;
  table.scannerCleanup = _ICD_ScannerCleanup;
  table.scannerReadFileData = _ICD_ScannerReadFileData;
  table.scannerSendMessage = _ICD_ScannerSendMessage;
  table.scannerAddPropertiesToCFDictionary = _ICD_ScannerAddPropertiesToCFDictionary;
  table.scannerOpenSession = _ICD_ScannerOpenSession;
  table.scannerCloseSession = _ICD_ScannerCloseSession;
  table.scannerGetParameters = _ICD_ScannerGetParameters;
  table.scannerSetParameters = _ICD_ScannerSetParameters;
  table.scannerStatus = _ICD_ScannerStatus;
  table.scannerStart = _ICD_ScannerStart;

  // What a scan needs of the module: the token through the shared manager, and its page objects.
  g_scanModule = {};
  // These hooks last as long as the loop: ModuleMain empties g_scanModule on its way out, also
  // when the driver wrapper fails to start.
  g_scanModule.buttonPressPending = [] { return ButtonPressLatched(); };
  g_scanModule.takeDeviceOpenToken = [] { return TakeDeviceOpenToken(); };
  g_scanModule.releaseDeviceOpenToken = [] { ReleaseDeviceOpenToken(); };
  g_scanModule.announceScannedImage = [](VirtualScanner& scanner, const std::string& path,
                                         std::uint32_t width, std::uint32_t height) {
    return scanner.addScannedImage(path, width, height);
  };
}

// Reads -d from a copy of the vector, so that the loop gets the program's arguments unchanged.
void ParseOptions(int argc, char** argv) {
  // Cleared first, so that without -d the framework sees a count of 0 and a null vector, even when
  // an earlier start had set them.
  gArgc = 0;
  gArgv = nullptr;
  g_frameworkArgv.clear();
  // Just the pointers are copied, since getopt may reorder them; the strings remain those of argv.
  // The closing null keeps the form of an argument vector.
  std::vector<char*> copy(argv, argv + argc);
  copy.push_back(nullptr);
  // Keeps getopt quiet about options other than -d, which the loop skips.
  opterr = 0;
  optind = 1;
  for (int option; (option = ::getopt(argc, copy.data(), "d:")) != -1;) {
    if (option != 'd' || !optarg) continue;
    g_deviceArgument = core::cutUtf8(optarg, kMaxDeviceArgument);
    // For "prog -d abc" this holds prog, abc and null, with a count of 2. The string must be
    // assigned before its data pointer is taken; a repeated -d rebuilds both, so the last one
    // wins.
    g_frameworkArgv = {argv[0], g_deviceArgument.data(), nullptr};
    gArgc = 2;
    gArgv = g_frameworkArgv.data();
  }
  // getopt's position is global to the process; resetting it lets a later parse begin at the first
  // argument.
  optind = 1;
}

// Moves the whole map out under the lock and destroys it after, so scanner destructors run
// unlocked and look-ups made meanwhile find no registry. The token goes back last, in case a
// scanner was still holding it.
void ReleaseRegistry() {
  std::unique_ptr<Registry> registry;
  {
    std::lock_guard hold(_gScannersMutex);
    registry = std::move(_gScannersDictionary);
  }
  registry.reset();
  ReleaseDeviceOpenToken();
}

}  // namespace

// The order of these tests must agree with the keys the open callbacks use, because the close
// callback finds its entry through this function.
ScannerKey ScannerKeyOf(const VirtualScanner& scanner) {
  if (scanner.usbLocationID != 0) return scanner.usbLocationID;
  if (scanner.firewireGuid != 0) return scanner.firewireGuid;
  const core::Value* name = scanner.networkParams.find(kICABonjourServiceNameKey);
  return name ? name->stringValue() : std::string();
}

// The pointer is returned after the lock is dropped, so the caller must make sure the device is
// not closed while using it.
VirtualScanner* LookUpScanner(const ScannerKey& key) {
  std::lock_guard hold(_gScannersMutex);
  if (!_gScannersDictionary) return nullptr;
  auto it = _gScannersDictionary->find(key);
  return it == _gScannersDictionary->end() ? nullptr : it->second.get();
}

std::size_t NumberOfOpenScanners() {
  std::lock_guard hold(_gScannersMutex);
  return _gScannersDictionary ? _gScannersDictionary->size() : 0;
}

void FillDeviceObjectInfo(ScannerObjectInfo& info, VirtualScanner& scanner, double now) {
  info.icaObjectInfo.objectType = kICADevice;
  info.icaObjectInfo.objectSubtype = kICADeviceScanner;
  info.thumbnailSize = 1;
  info.dataSize = 0;
  info.flags = 0;
  CopyTextBounded(info.name, sizeof info.name, scanner.name());
  CopyTextBounded(info.creationDate, sizeof info.creationDate, ObjectCreationDate(now));
  // A borrowed pointer: whoever destroys the scanner has to clear it, as Register and the close
  // callback do.
  info.privateData = &scanner;
}

// The callback table and the registry must be ready before the loop, since an open callback fails
// without a registry.
int ModuleMain(int argc, char** argv) {
  ParseOptions(argc, argv);
  FillCallbackTable();
  {
    std::lock_guard hold(_gScannersMutex);
    if (!_gScannersDictionary) _gScannersDictionary = std::make_unique<Registry>();
  }
  if (!g_pScannerLLD) {
    auto lld = std::make_unique<ScannerLLD>();
    if (lld->initInsterface() != 0) {
      // Undoes the steps above in this early exit, so a failed start leaves neither a registry nor
      // hooks behind.
      ReleaseRegistry();
      g_scanModule = {};
      return kICAInvalidSessionErr;
    }
    g_pScannerLLD = std::move(lld);
  }
  const int result = ICD_ScannerMain(argc, argv);
  // Once this is null, UsbEventHandle drops any further press, so no button scan starts while the
  // rest is taken down.
  g_pScannerLLD.reset();
  ReleaseRegistry();
  g_scanModule = {};
  return result;
}

}  // namespace halvor7ica
