// The scripted Image Capture client: requests straight into the module's callback table.
#include "ica/ScriptedClient.h"

#include <algorithm>

namespace ica {

// Turns a test's requests into direct calls through the module's callback table, giving paramErr
// when the entry needed is empty. Opening stores a new object info before the module sees it and
// drops it if the open fails; closing drops it after the callback. In the other direction, the
// framework calls bring in nested connects, notifications and requests for object numbers. Both
// directions work on the same device list, last opened device, reply queue and object counter,
// with no lock here.
void AttachClient(ScriptedClient* client);
void DetachClient(ScriptedClient* client);

namespace {

const ICD_scannerCallbackFunctions& table() { return gICDScannerCallbackFunctions; }

// Requests may carry a null info; the block then holds object 0, which lies below the first number
// handed out, 0x1001.
ICAObject ObjectOf(const ScannerObjectInfo* info) { return info ? info->icaObject : 0; }

}  // namespace

ScriptedClient::ScriptedClient() { AttachClient(this); }

ScriptedClient::~ScriptedClient() { DetachClient(this); }

// Each info is allocated on its own, so the pointer given to the module stays valid while other
// devices are added or removed.
ScannerObjectInfo* ScriptedClient::newDeviceInfo() {
  auto info = std::make_unique<ScannerObjectInfo>();
  info->icaObject = newObject();
  m_devices.push_back(std::move(info));
  return m_devices.back().get();
}

// Destroys the info, so pointers to it end here. A pointer that is not in the list changes
// nothing.
void ScriptedClient::forget(ScannerObjectInfo* device) {
  auto it =
      std::find_if(m_devices.begin(), m_devices.end(), [&](const auto& d) { return d.get() == device; });
  if (it != m_devices.end()) m_devices.erase(it);
}

// Devices and the objects a module announces draw from the same counter: a first device gets
// 0x1001 and an image announced next gets 0x1002.
ICAObject ScriptedClient::newObject() { return m_nextObject++; }

std::vector<ScannerObjectInfo*> ScriptedClient::devices() const {
  std::vector<ScannerObjectInfo*> out;
  for (const auto& d : m_devices) out.push_back(d.get());
  return out;
}

// Can be re-entered, because the open callback may itself ask for a connect. Say the outer call
// makes info 0x1001 and the module connects another location: the inner call makes 0x1002 and
// records it as last opened. When the outer callback returns noErr, 0x1001 is forgotten and 0x1002
// stays the result.
ICAError ScriptedClient::connectUSB(std::uint32_t locationID) {
  if (!table().scannerOpenUSBDevice) return paramErr;
  ScannerObjectInfo* info = newDeviceInfo();
  // Cleared before the callback, so a non-null value afterwards can only come from a nested
  // connect that succeeded.
  m_lastOpened = nullptr;
  ICAError result = table().scannerOpenUSBDevice(locationID, info);
  // A module that asked to connect another location (ICDConnectUSBDevice) opened the device
  // under that connect's own info; the asking info stands for no device.
  const bool connectedElsewhere = m_lastOpened && m_lastOpened != info;
  if (result != noErr || connectedElsewhere) forget(info);
  if (result == noErr && !connectedElsewhere) m_lastOpened = info;
  return result;
}

ICAError ScriptedClient::openUSB(std::uint32_t locationID, ScannerObjectInfo** device) {
  m_lastOpened = nullptr;
  ICAError result = connectUSB(locationID);
  // Taken from the last opened device because a nested connect may have replaced the info created
  // for this request.
  if (device) *device = result == noErr ? m_lastOpened : nullptr;
  return result;
}

ICAError ScriptedClient::openFireWire(std::uint64_t guid, ScannerObjectInfo** device) {
  if (device) *device = nullptr;
  // Only the variant that takes a path is tried; a module that fills just the plain FireWire entry
  // gets paramErr.
  if (!table().scannerOpenFireWireDeviceWithIORegPath) return paramErr;
  ScannerObjectInfo* info = newDeviceInfo();
  ICAError result = table().scannerOpenFireWireDeviceWithIORegPath(guid, "", info);
  if (result != noErr)
    forget(info);
  else if (device)
    *device = info;
  return result;
}

ICAError ScriptedClient::openTCPIP(const core::Dict& parameters, ScannerObjectInfo** device) {
  if (device) *device = nullptr;
  if (!table().scannerOpenTCPIPDevice) return paramErr;
  ScannerObjectInfo* info = newDeviceInfo();
  ICAError result = table().scannerOpenTCPIPDevice(&parameters, info);
  if (result != noErr)
    forget(info);
  else if (device)
    *device = info;
  return result;
}

ICAError ScriptedClient::close(ScannerObjectInfo* device) {
  if (!table().scannerCloseDevice) return paramErr;
  ICAError result = table().scannerCloseDevice(device);
  // The info goes even if the callback reports an error, and only after it, since the module still
  // receives the pointer.
  if (device) forget(device);
  return result;
}

ICAError ScriptedClient::openSession(const ScannerObjectInfo* device) {
  ICD_ScannerOpenSessionPB block;
  block.object = ObjectOf(device);
  // The callback's return value is the result; the error field in the block's header is not read.
  return table().scannerOpenSession ? table().scannerOpenSession(device, &block) : paramErr;
}

ICAError ScriptedClient::closeSession(const ScannerObjectInfo* device) {
  ICD_ScannerCloseSessionPB block;
  block.object = ObjectOf(device);
  return table().scannerCloseSession ? table().scannerCloseSession(device, &block) : paramErr;
}

ICAError ScriptedClient::periodic(ScannerObjectInfo* device) {
  return table().scannerPeriodicTask ? table().scannerPeriodicTask(device) : paramErr;
}

ICAError ScriptedClient::cleanup(ScannerObjectInfo* device) {
  return table().scannerCleanup ? table().scannerCleanup(device) : paramErr;
}

ICAError ScriptedClient::status(const ScannerObjectInfo* device) {
  ICD_ScannerStatusPB block;
  block.object = ObjectOf(device);
  return table().scannerStatus ? table().scannerStatus(device, &block) : paramErr;
}

ICAError ScriptedClient::getParameters(const ScannerObjectInfo* device, core::Dict& out,
                                       bool withDictionary) {
  ICD_ScannerGetParametersPB block;
  block.object = ObjectOf(device);
  // Without the dictionary the module receives a null theDict and `out` is not passed on.
  block.theDict = withDictionary ? &out : nullptr;
  return table().scannerGetParameters ? table().scannerGetParameters(device, &block) : paramErr;
}

ICAError ScriptedClient::setParameters(const ScannerObjectInfo* device, const core::Dict* parameters) {
  ICD_ScannerSetParametersPB block;
  block.object = ObjectOf(device);
  block.theDict = parameters;
  return table().scannerSetParameters ? table().scannerSetParameters(device, &block) : paramErr;
}

ICAError ScriptedClient::addProperties(ScannerObjectInfo* device, core::Dict& out) {
  return table().scannerAddPropertiesToCFDictionary ? table().scannerAddPropertiesToCFDictionary(device, &out)
                                                    : paramErr;
}

ICAError ScriptedClient::getObjectInfo(const ScannerObjectInfo* device, std::uint32_t index,
                                       ScannerObjectInfo& out) {
  return table().scannerGetObjectInfo ? table().scannerGetObjectInfo(device, index, &out) : paramErr;
}

ICAError ScriptedClient::readFileData(const ScannerObjectInfo* object, std::uint8_t* buffer,
                                      std::uint32_t offset, std::uint32_t& length) {
  return table().scannerReadFileData ? table().scannerReadFileData(object, 0, buffer, offset, &length)
                                     : paramErr;
}

namespace {
// The completion type is a plain function pointer and cannot capture, so the flag has to live
// outside the call.
bool g_completed = false;
void Completed(ICDHeader*) { g_completed = true; }
}  // namespace

ICAError ScriptedClient::sendMessage(const ScannerObjectInfo* object, ICD_ScannerSendMessagePB& block,
                                     bool* completed) {
  if (!table().scannerSendMessage) return paramErr;
  // Reset for each message so an earlier completion does not count. A completion that comes after
  // the callback has returned is not reported to this caller.
  g_completed = false;
  block.object = ObjectOf(object);
  ICAError result = table().scannerSendMessage(object, &block, Completed);
  if (completed) *completed = g_completed;
  return result;
}

ICAError ScriptedClient::start(const ScannerObjectInfo* device) {
  ICD_ScannerStartPB block;
  block.object = ObjectOf(device);
  return table().scannerStart ? table().scannerStart(device, &block) : paramErr;
}

// Records every notification, but only a waiting one uses up a reply. With 0 and -128 queued, the
// first two waiting calls return 0 and -128 and a third returns noErr; calls that do not wait
// leave the queue as it is.
ICAError ScriptedClient::receive(const core::Dict& notification, bool waitForReply) {
  m_notifications.push_back(notification);
  if (!waitForReply || m_replies.empty()) return noErr;
  ICAError reply = m_replies.front();
  m_replies.pop_front();
  return reply;
}

}  // namespace ica
