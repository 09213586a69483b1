// The Image Capture device-module side: codes, object info, parameter blocks, callbacks and the loop.
#pragma once

#include <core/value.h>

#include <cstdint>
#include <string_view>

namespace ica {

using OSType = std::uint32_t;
using ICAError = std::int32_t;
using ICAObject = std::uint32_t;

// A four-character code from its text ("icdv").
constexpr OSType FourCC(const char (&code)[5]) {
  return (OSType(std::uint8_t(code[0])) << 24) | (OSType(std::uint8_t(code[1])) << 16) |
         (OSType(std::uint8_t(code[2])) << 8) | OSType(std::uint8_t(code[3]));
}

// Result codes the framework and its modules exchange.
inline constexpr ICAError noErr = 0;
inline constexpr ICAError userCanceledErr = -128;
inline constexpr ICAError paramErr = -50;
inline constexpr ICAError kICAIndexOutOfRangeErr = -9907;
inline constexpr ICAError kICAInvalidSessionErr = -9921;

// Object types and subtypes.
inline constexpr OSType kICADevice = FourCC("icdv");
inline constexpr OSType kICADeviceScanner = FourCC("scan");
inline constexpr OSType kICAFile = FourCC("file");
inline constexpr OSType kICAFileImage = FourCC("imag");

// Message types of the send-message callback.
inline constexpr OSType kICAMessageScannerOverviewSelectedArea = FourCC("area");
inline constexpr OSType kICAMessageGetLastButtonPressed = FourCC("btn?");
inline constexpr OSType kICAMessageDeleteObject = FourCC("del1");

// Notification keys and types.
inline constexpr std::string_view kICANotificationICAObjectKey = "ICANotificationICAObjectKey";
inline constexpr std::string_view kICANotificationTypeKey = "ICANotificationTypeKey";
inline constexpr std::string_view kICANotificationSubTypeKey = "ICANotificationSubTypeKey";
inline constexpr std::string_view kICANotificationDataKey = "ICANotificationDataKey";
inline constexpr std::string_view kICANotificationScannerDocumentNameKey =
    "ICANotificationScannerDocumentNameKey";
inline constexpr std::string_view kICANotificationTypeScannerOverviewOverlayAvailable =
    "ICANotificationTypeScannerOverviewOverlayAvailable";
inline constexpr std::string_view kICANotificationTypeTransactionCanceled =
    "ICANotificationTypeTransactionCanceled";
inline constexpr std::string_view kICANotificationTypeDeviceStatusInfo =
    "ICANotificationTypeDeviceStatusInfo";
inline constexpr std::string_view kICANotificationTypeDeviceStatusError =
    "ICANotificationTypeDeviceStatusError";
inline constexpr std::string_view kICANotificationTypeScanProgressStatus =
    "ICANotificationTypeScanProgressStatus";
inline constexpr std::string_view kICANotificationTypeScannerPageDone = "ICANotificationTypeScannerPageDone";
inline constexpr std::string_view kICANotificationTypeScannerScanDone = "ICANotificationTypeScannerScanDone";
inline constexpr std::string_view kICANotificationTypeObjectAdded = "ICANotificationTypeObjectAdded";
inline constexpr std::string_view kICANotificationSubTypeWarmUpStarted =
    "ICANotificationSubTypeWarmUpStarted";
inline constexpr std::string_view kICANotificationSubTypeWarmUpDone = "ICANotificationSubTypeWarmUpDone";

// Keys of the open and property dictionaries, and the framework's raw document type.
inline constexpr std::string_view kICABonjourServiceNameKey = "ICABonjourServiceNameKey";
inline constexpr std::string_view kICABonjourServiceTypeKey = "ICABonjourServiceTypeKey";
inline constexpr std::string_view kICAUserAssignedDeviceNameKey = "ICAUserAssignedDeviceNameKey";
inline constexpr std::string_view kICUTTypeRaw = "com.apple.ica.raw";

// Type and subtype of an object.
struct ICAObjectInfo {
  OSType objectType = 0;
  OSType objectSubtype = 0;
};

// What the framework and a module know of one object (the device or a scanned image).
struct ScannerObjectInfo {
  ICAObject icaObject = 0;  // assigned by the framework
  std::uint32_t reserved = 0;
  ICAObjectInfo icaObjectInfo;
  std::uint32_t uniqueID = 0;
  std::uint64_t uniqueIDFireWire = 0;
  std::uint32_t thumbnailSize = 0;
  std::uint32_t dataSize = 0;
  std::uint32_t dataWidth = 0;
  std::uint32_t dataHeight = 0;
  char name[32] = {};          // zero-terminated
  char creationDate[20] = {};  // "YYYY:MM:DD hh:mm:ss", zero-terminated
  std::uint32_t flags = 0;
  void* privateData = nullptr;  // the module's object
};

// Common head of every parameter block; `err` receives the callback's result where the call says so.
struct ICDHeader {
  ICAError err = noErr;
  std::uintptr_t refcon = 0;
};

struct ICD_ScannerOpenSessionPB {
  ICDHeader header;
  ICAObject object = 0;
  std::uint32_t sessionID = 0;
};
using ICD_ScannerCloseSessionPB = ICD_ScannerOpenSessionPB;

struct ICD_ScannerGetParametersPB {
  ICDHeader header;
  ICAObject object = 0;
  core::Dict* theDict = nullptr;  // filled by the module
};

struct ICD_ScannerSetParametersPB {
  ICDHeader header;
  ICAObject object = 0;
  const core::Dict* theDict = nullptr;
};

struct ICD_ScannerStatusPB {
  ICDHeader header;
  ICAObject object = 0;
  std::uint32_t status = 0;
};

struct ICD_ScannerStartPB {
  ICDHeader header;
  ICAObject object = 0;
  std::uint32_t sessionID = 0;
};

// One message: its type, an optional data buffer and a spare field the module may answer in.
struct ICAMessage {
  OSType messageType = 0;
  std::uint32_t startByte = 0;
  void* dataPtr = nullptr;
  std::uint32_t dataSize = 0;
  std::uint32_t dataType = 0;
};

struct ICD_ScannerSendMessagePB {
  ICDHeader header;
  ICAObject object = 0;
  ICAMessage message;
  std::uint32_t totalDataSize = 0;
  ICAError result = noErr;
};

using ICDCompletion = void (*)(ICDHeader* block);

// The scanner callbacks a module fills; empty entries are never called.
struct ICD_scannerCallbackFunctions {
  ICAError (*scannerOpenUSBDevice)(std::uint32_t locationID, ScannerObjectInfo* info) = nullptr;
  ICAError (*scannerOpenUSBDeviceWithIORegPath)(std::uint32_t locationID, const char* path,
                                                ScannerObjectInfo* info) = nullptr;
  ICAError (*scannerOpenFireWireDevice)(std::uint64_t guid, ScannerObjectInfo* info) = nullptr;
  ICAError (*scannerOpenFireWireDeviceWithIORegPath)(std::uint64_t guid, const char* path,
                                                     ScannerObjectInfo* info) = nullptr;
  ICAError (*scannerOpenTCPIPDevice)(const core::Dict* parameters, ScannerObjectInfo* info) = nullptr;
  ICAError (*scannerCloseDevice)(ScannerObjectInfo* info) = nullptr;
  ICAError (*scannerPeriodicTask)(ScannerObjectInfo* info) = nullptr;
  ICAError (*scannerGetObjectInfo)(const ScannerObjectInfo* parent, std::uint32_t index,
                                   ScannerObjectInfo* out) = nullptr;
  ICAError (*scannerCleanup)(ScannerObjectInfo* info) = nullptr;
  ICAError (*scannerGetPropertyData)(const ScannerObjectInfo* info, void* block) = nullptr;
  ICAError (*scannerSetPropertyData)(const ScannerObjectInfo* info, const void* block) = nullptr;
  ICAError (*scannerReadFileData)(const ScannerObjectInfo* info, std::uint32_t dataType, std::uint8_t* buffer,
                                  std::uint32_t offset, std::uint32_t* length) = nullptr;
  ICAError (*scannerWriteFileData)(const ScannerObjectInfo* info, const char* path, std::uint32_t dataType,
                                   const std::uint8_t* buffer, std::uint32_t offset,
                                   std::uint32_t* length) = nullptr;
  ICAError (*scannerSendMessage)(const ScannerObjectInfo* info, ICD_ScannerSendMessagePB* block,
                                 ICDCompletion completion) = nullptr;
  ICAError (*scannerAddPropertiesToCFDictionary)(ScannerObjectInfo* info, core::Dict* dict) = nullptr;
  ICAError (*scannerOpenSession)(const ScannerObjectInfo* info, ICD_ScannerOpenSessionPB* block) = nullptr;
  ICAError (*scannerCloseSession)(const ScannerObjectInfo* info, ICD_ScannerCloseSessionPB* block) = nullptr;
  ICAError (*scannerInitialize)(const ScannerObjectInfo* info) = nullptr;
  ICAError (*scannerGetParameters)(const ScannerObjectInfo* info,
                                   ICD_ScannerGetParametersPB* block) = nullptr;
  ICAError (*scannerSetParameters)(const ScannerObjectInfo* info,
                                   ICD_ScannerSetParametersPB* block) = nullptr;
  ICAError (*scannerStatus)(const ScannerObjectInfo* info, ICD_ScannerStatusPB* block) = nullptr;
  ICAError (*scannerStart)(const ScannerObjectInfo* info, ICD_ScannerStartPB* block) = nullptr;
};

// The module's table, filled by its main before the loop starts.
extern ICD_scannerCallbackFunctions gICDScannerCallbackFunctions;

// The framework's loop: serves the client's requests and the periodic task until the client ends.
int ICD_ScannerMain(int argc, char** argv);
// How many times the loop was entered in this process (tests).
int ICDScannerMainEntries();
// Asks the framework to open the USB device at a location (it calls the open callback again).
ICAError ICDConnectUSBDevice(std::uint32_t locationID);
// Sends a notification to the client without waiting.
ICAError ICDSendNotification(const core::Dict& notification);
// Sends a notification and waits for the client's reply (userCanceledErr cancels a scan).
ICAError ICDSendNotificationAndWaitForReply(const core::Dict& notification);
// Announces a new object below the device; its identifier goes to `newObject`.
ICAError ICDScannerNewObjectInfoCreated(const ScannerObjectInfo* parent, std::uint32_t index,
                                        ICAObject* newObject);

// The argument vector a module hands to the framework (its -d option); gArgc is 0 when none.
extern int gArgc;
extern char** gArgv;

}  // namespace ica
