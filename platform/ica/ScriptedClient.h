// The Image Capture client as a test drives it: opens, sessions, parameters, messages, scans, replies.
#pragma once

#include "ica/ICADevices.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace ica {

// The framework's client: each request goes to the module's callback table on the caller's thread,
// the way the framework's loop thread would call it.
class ScriptedClient {
 public:
  // Becomes the framework's client for its lifetime.
  ScriptedClient();
  ~ScriptedClient();
  ScriptedClient(const ScriptedClient&) = delete;
  ScriptedClient& operator=(const ScriptedClient&) = delete;

  // Opens a device; `device` gets the object info the framework keeps for it (null on failure).
  ICAError openUSB(std::uint32_t locationID, ScannerObjectInfo** device = nullptr);
  ICAError openFireWire(std::uint64_t guid, ScannerObjectInfo** device = nullptr);
  ICAError openTCPIP(const core::Dict& parameters, ScannerObjectInfo** device = nullptr);
  // Closes a device (null passes no object info) and forgets its object info.
  ICAError close(ScannerObjectInfo* device);

  ICAError openSession(const ScannerObjectInfo* device);
  ICAError closeSession(const ScannerObjectInfo* device);
  ICAError periodic(ScannerObjectInfo* device);
  ICAError cleanup(ScannerObjectInfo* device);
  ICAError status(const ScannerObjectInfo* device);
  // The selected unit's settings as the module reports them.
  ICAError getParameters(const ScannerObjectInfo* device, core::Dict& out, bool withDictionary = true);
  ICAError setParameters(const ScannerObjectInfo* device, const core::Dict* parameters);
  ICAError addProperties(ScannerObjectInfo* device, core::Dict& out);
  ICAError getObjectInfo(const ScannerObjectInfo* device, std::uint32_t index, ScannerObjectInfo& out);
  ICAError readFileData(const ScannerObjectInfo* object, std::uint8_t* buffer, std::uint32_t offset,
                        std::uint32_t& length);
  // Sends a message; `completed` tells whether the module called the completion procedure.
  ICAError sendMessage(const ScannerObjectInfo* object, ICD_ScannerSendMessagePB& block,
                       bool* completed = nullptr);
  ICAError start(const ScannerObjectInfo* device);

  // The reply to the next notification that waits for one; 0 once the queue is used up.
  void queueReply(ICAError reply) { m_replies.push_back(reply); }
  // Every notification received, oldest first.
  const std::vector<core::Dict>& notifications() const { return m_notifications; }
  // The devices open through this client, in open order.
  std::vector<ScannerObjectInfo*> devices() const;

  // Framework side (called by the framework calls of the module).
  ICAError connectUSB(std::uint32_t locationID);
  ICAError receive(const core::Dict& notification, bool waitForReply);
  ICAObject newObject();

 private:
  ScannerObjectInfo* newDeviceInfo();
  void forget(ScannerObjectInfo* device);

  std::deque<std::unique_ptr<ScannerObjectInfo>> m_devices;
  ScannerObjectInfo* m_lastOpened = nullptr;
  std::deque<ICAError> m_replies;
  std::vector<core::Dict> m_notifications;
  ICAObject m_nextObject = 0x1001;
};

// Installs a script the loop runs once on its thread; the loop returns after it (tests, the demo).
void SetClientScript(std::function<int()> script);
// Interval of the periodic task in seconds of the process clock (0: none).
void SetPeriodicInterval(double seconds);

}  // namespace ica
